// Waiting on the network headless through lumetra's driver: advance until
// idle, and the words it has for a line that does not read.

#include <gtest/gtest.h>

#include <string>

#include "LumetraSupport.h"

namespace {

class OrderLines : public lumetratest::LumetraFolder {
protected:
    OrderLines() : LumetraFolder("lumetra-order") {}
};

TEST_F(OrderLines, AWaitThatDoesNotReadSaysHowTheLineGoes) {
    const struct {
        const char* lines;
        const char* problem;
    } cases[] = {
        {"advance until now\n", "advance until takes idle: advance until idle [SECONDS]"},
        {"advance until idle soon\n", "SECONDS must be a number from 0 to 3600, not \"soon\""},
        {"advance 1 2\n", "advance takes SECONDS alone, or until idle [SECONDS]"},
    };
    for (const auto& c : cases) {
        const testprog::ProgramRun run = lumetra({"--drive", script(c.lines).string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << c.lines;
        EXPECT_NE(run.err.find(std::string("lumetra: ") + c.problem + "\n"), std::string::npos) << run.err;
    }
    // With nothing in flight the wait ends at once.
    const testprog::ProgramRun idle = lumetra({"--drive", script("advance until idle 0\n").string()});
    EXPECT_EQ(idle.status, 0) << idle.err;
}

}  // namespace
