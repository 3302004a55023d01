/*
 * Exercises printf-style formatting, the log and warning streams with their replaceable sink, the
 * assertion report and the error types. Each output test captures the standard streams, or
 * installs a sink that appends to the shared vector, and compares what arrived with exact text. An
 * installed sink stays in force until it is replaced, so the test that sets one must put the
 * default back, or later tests would capture nothing.
 */
#include "ExternalLibraries/Corvel/base/src/error.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using corvel::format;

// The function name and the spelling of the condition are both part of the expected reports below,
// so renaming or rewording either breaks those tests. The value 7 passes the first half and fails
// the second.
void failing_check(int x) { CORVEL_ASSERT(x > 1 && x != 7); }

TEST(CorvelFormat, ExactAroundTheLocalBufferSize) {
    // 31 characters fit the first pass; 32 and more take the second.
    const std::string s31(31, 'a'), s32(32, 'b'), s33(33, 'c'), s200(200, 'd');
    EXPECT_EQ(format("%s", s31.c_str()), s31);
    EXPECT_EQ(format("%s", s32.c_str()), s32);
    EXPECT_EQ(format("%s", s33.c_str()), s33);
    EXPECT_EQ(format("%s", s200.c_str()), s200);
    // A size that counted the terminating null would give 33.
    EXPECT_EQ(format("%s", s32.c_str()).size(), 32u);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    EXPECT_EQ(format(""), "");
#pragma GCC diagnostic pop
    // The argument list is walked twice for long texts.
    EXPECT_EQ(format("%d:%s:%.2f", 42, s32.c_str(), 1.5), "42:" + s32 + ":1.50");
    EXPECT_EQ(format("part is thin near %s", "[[0,0]]"), "part is thin near [[0,0]]");
}

// No newline is added to a text that lacks one, as "tail" shows, and %f prints 0.5 with six
// decimals.
TEST(CorvelLog, WritesExactlyTheFormattedText) {
    testing::internal::CaptureStdout();
    corvel::log_printf("warning: %s\n", "x");
    corvel::log_printf("FILTERED OUT %d PARTS with area < %f\n", 3, 0.5);
    corvel::report_printf("%s", "tail");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "warning: x\nFILTERED OUT 3 PARTS with area < 0.500000\ntail");
}

// What a program's sink received: (text, warning) in order.
std::vector<std::pair<std::string, bool>> sunk;
// The text is stored as a std::string, so an entry stays valid after the caller's buffer is gone.
void record(const char* text, bool warning) { sunk.emplace_back(text, warning); }

// A program's sink takes every print, progress and warning apart and a line
// at a time, and nothing reaches the standard streams.
TEST(CorvelLog, AnInstalledSinkTakesEveryPrint) {
    // The vector outlives the test, so a repeated run in one process would otherwise shift the
    // indexes below.
    sunk.clear();
    corvel::set_log_sink(&record);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    corvel::log_printf("filtering\n");
    // "relax" has no line end yet, so it is held until the next statement completes it as "relax
    // iter 1\n".
    corvel::log_stream() << "found " << 3 << " components\n"
                         << "relax";
    corvel::log_stream() << " iter 1" << std::endl;
    corvel::warn_stream() << "fill_holes: left a hole" << std::endl;
    // Only the report matters here; it becomes the fifth entry.
    try {
        failing_check(7);
    } catch (const corvel::data_error&) {}
    // The captures end and the sink is reset before the first check, because a failing ASSERT
    // returns at once and would leave them in place.
    const std::string out = testing::internal::GetCapturedStdout(),
                      err = testing::internal::GetCapturedStderr();
    corvel::set_log_sink(nullptr);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    ASSERT_EQ(sunk.size(), 5u);
    EXPECT_EQ(sunk[0], std::make_pair(std::string("filtering\n"), false));
    EXPECT_EQ(sunk[1], std::make_pair(std::string("found 3 components\n"), false));
    EXPECT_EQ(sunk[2], std::make_pair(std::string("relax iter 1\n"), false));
    EXPECT_EQ(sunk[3], std::make_pair(std::string("fill_holes: left a hole\n"), true));
    // The front of the report holds a path and a line number, so only the fixed part is searched
    // for.
    EXPECT_NE(sunk[4].first.find("assertion failed, condition = x > 1 && x != 7\n"), std::string::npos);
    // The default again: standard output.
    testing::internal::CaptureStdout();
    corvel::log_stream() << "back" << std::endl;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "back\n");
}

TEST(CorvelAssertion, ReportNamesFileFunctionLineAndCondition) {
    testing::internal::CaptureStdout();
    std::string what;
    try {
        failing_check(7);
        ADD_FAILURE() << "no throw";
    } catch (const corvel::data_error& e) {
        what = e.what();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, what + "\n");
    const std::string tail = ": assertion failed, condition = x > 1 && x != 7";
    ASSERT_GT(what.size(), tail.size());
    EXPECT_EQ(what.substr(what.size() - tail.size()), tail);
    // file:function:line in front.
    const std::string head = what.substr(0, what.size() - tail.size());
    EXPECT_NE(head.find("error_test.cpp:failing_check:"), std::string::npos) << head;
    // The last colon is used because the path itself may contain colons.
    const std::string line = head.substr(head.rfind(':') + 1);
    EXPECT_GT(std::stoi(line), 0);
    // std::stoi stops at the first non-digit, so "18x" would pass the check above but not this
    // round trip.
    EXPECT_EQ(line, std::to_string(std::stoi(line)));
}

// The call takes the function before the file, while the text puts the file first.
TEST(CorvelAssertion, DirectCallUsesTheGivenArguments) {
    testing::internal::CaptureStdout();
    try {
        corvel::assertion_failed("init", "src/tree", 38, "nonleaves.size() == leaves.size()-1");
    } catch (const corvel::data_error& e) {
        EXPECT_STREQ(e.what(),
                     "src/tree:init:38: assertion failed, condition = nonleaves.size() == leaves.size()-1");
    }
    testing::internal::GetCapturedStdout();
}

TEST(CorvelErrors, DegeneracyIsADataErrorAndAStdException) {
    try {
        throw corvel::degeneracy_error("lines are parallel");
    } catch (const corvel::data_error& e) {
        EXPECT_STREQ(e.what(), "lines are parallel");
    }
    try {
        throw corvel::degeneracy_error("lines are parallel");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "lines are parallel");
    }
    const corvel::data_error a("original");
    const corvel::data_error b = a;
    EXPECT_STREQ(b.what(), "original");
}

TEST(CorvelErrors, ExceptionalErrorMessage) {
    // The elements are called through the base type, after the temporary exceptions are gone, so
    // each error must hold its own text.
    std::vector<boost::shared_ptr<corvel::error_t>> errors;
    errors.emplace_back(new corvel::exceptional_error_t("slicing error", std::runtime_error("x")));
    errors.emplace_back(new corvel::exceptional_error_t("slicing error", corvel::data_error("bad")));
    EXPECT_EQ(errors[0]->message(), "slicing error: x");
    EXPECT_EQ(errors[1]->message(), "slicing error: bad");
}

}  // namespace
