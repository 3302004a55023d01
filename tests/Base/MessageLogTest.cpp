/*
 * Tests message output from the channels down to the buffered text stream beneath them.
 * MessageChannel filters by level, adds indentation at the start of lines and writes to a file or
 * a standard stream. MessageLog spreads a message over its first two channels, and DebugChannel
 * prints to channel 0 when enabled. These tests write to temporary files and read them back.
 * OStream is tested on its own with RecordingStream, a target that notes the size of each write
 * and can fail or accept only a part.
 */
#include "Base/vnOSMessageLog.h"
#include "Base/vnOSStream.h"
#include "Base/vnString.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace message_log_test {
namespace {

using vnOS::DebugChannel;
using vnOS::MessageChannel;
using vnOS::MessageLog;
using vnOS::OStream;

// A folder of its own for each test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the X characters in place, so the name must be a writable array and not
        // a pointer to a literal. If it fails, path stays empty and the destructor removes
        // nothing.
        char pattern[] = "/tmp/vnMessageLogTest.XXXXXX";
        char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path = made ? made : "";
    }
    ~TempFolder() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    std::string file(const char* name) const { return path + "/" + name; }
    std::string path;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

vnString::IString wide(const std::string& narrow) { return vnString::IString(narrow.c_str()); }

// Puts channel 0 on a file for the test and back without stream afterwards.
class ConsoleOnFile {
public:
    explicit ConsoleOnFile(const std::string& file) : path(file) {
        EXPECT_TRUE(console().open(wide(path), false));
    }
    ~ConsoleOnFile() {
        // Channel 0 belongs to the one MessageLog instance and outlives the test, so level and
        // indentation have to be put back for the tests that follow.
        console().setLevel(0);
        while (console().getIndent() > 0) console().unindent();
        // A failing open is what detaches the file: the channel closes its own stream first and
        // then has no new one to use.
        EXPECT_FALSE(console().open(vnString::IString(L"/nonexistent-folder/x"), false));
    }
    static MessageChannel& console() { return MessageLog::instance()[0]; }
    std::string text() const { return readFile(path); }
    std::string path;
};

// A channel of its own, writing to a fresh file.
class MessageChannelOnFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ch.open(wide(path), false)); }

    // The order of these members matters. path is built from tmp, and ch is destroyed first, which
    // closes the file before its folder is removed.
    TempFolder tmp;
    std::string path = tmp.file("log.txt");
    MessageChannel ch;
};

TEST_F(MessageChannelOnFile, IndentsLineByLine) {
    // indent and unindent return the indentation that was in force before the call and change it
    // by 4. At 0 unindent changes nothing and returns 0.
    EXPECT_EQ(ch.indent(), 0);
    ch.print(0, "a\nb");
    EXPECT_EQ(readFile(path), "    a\n    b");  // flushed after each message
    // The b before it had no line feed, so its line is still open and c follows without a prefix.
    // The prefix is written only when text begins a new line.
    ch.print(0, "c\n");
    EXPECT_EQ(readFile(path), "    a\n    bc\n");
    EXPECT_EQ(ch.indent(), 4);
    // Line feeds inside arguments get no prefix; an empty line of the format does.
    ch.print(0, "%s|%d\n\n", "x\ny", 5);
    EXPECT_EQ(readFile(path), "    a\n    bc\n        x\ny|5\n        \n");
    EXPECT_EQ(ch.unindent(), 8);
    EXPECT_EQ(ch.unindent(), 4);
    EXPECT_EQ(ch.unindent(), 0);
    EXPECT_EQ(ch.getIndent(), 0);
    ch.print(0, "end");
    EXPECT_EQ(readFile(path), "    a\n    bc\n        x\ny|5\n        \nend");
}

TEST_F(MessageChannelOnFile, LevelsFilterMessages) {
    EXPECT_EQ(ch.getLevel(), 0);
    for (int level = 0; level <= 3; ++level) ch.print(level, "%d", level);
    EXPECT_EQ(readFile(path), "0");
    // A message passes when its level is not above the channel's. The first round let only 0
    // through, and the second adds 0, 1 and 2.
    ch.setLevel(2);
    for (int level = 0; level <= 3; ++level) ch.print(level, "%d", level);
    EXPECT_EQ(readFile(path), "0012");
}

TEST_F(MessageChannelOnFile, WideArgumentsArriveAsUtf8) {
    // The %ls argument is converted from wide characters, while the bytes of the %s argument pass
    // through as they are.
    ch.print(0, "%ls|%s", L"K\u00fcche-\u03a9", "\u00e9");
    EXPECT_EQ(readFile(path), "K\u00fcche-\u03a9|\u00e9");
}

TEST(MessageChannel, WithoutStreamNothingHappens) {
    MessageChannel ch;
    EXPECT_FALSE(ch.hasStream());
    ch.print(0, "lost\n");
    // Without a stream indent has no effect, so the indentation stays at 0. formatSeconds gives an
    // empty text.
    EXPECT_EQ(ch.indent(), 0);
    EXPECT_EQ(ch.getIndent(), 0);
    EXPECT_EQ(ch.formatSeconds(5.0).length(), 0);
    EXPECT_FALSE(ch.open(vnString::IString(L"/nonexistent-folder/log.txt"), false));
    EXPECT_FALSE(ch.hasStream());
}

TEST(MessageChannel, OpenAppendsOrReplacesAndReopensCleanly) {
    TempFolder tmp;
    std::string path = tmp.file("reopen.txt");
    {
        MessageChannel ch;
        ASSERT_TRUE(ch.open(wide(path), false));
        ch.print(0, "one ");
        // The second argument chooses appending. With true "one " survives and "two" follows it;
        // with false the file is emptied as soon as it is opened, before anything is printed.
        ASSERT_TRUE(ch.open(wide(path), true));  // closes its own stream first
        ch.print(0, "two");
    }
    EXPECT_EQ(readFile(path), "one two");
    MessageChannel ch;
    ASSERT_TRUE(ch.open(wide(path), false));
    EXPECT_EQ(readFile(path), "");
}

TEST(MessageChannel, NoFlushKeepsTextBufferedUntilClose) {
    TempFolder tmp;
    std::string path = tmp.file("buffered.txt");
    {
        // The constructor argument turns off the flush after each message. The text reaches the
        // file only when the channel is destroyed at the end of the scope.
        MessageChannel ch(true);
        ASSERT_TRUE(ch.open(wide(path), false));
        ch.print(0, "held");
        EXPECT_EQ(readFile(path), "");
    }
    EXPECT_EQ(readFile(path), "held");
}

TEST(MessageChannel, OpeningStandardOutputTwiceKeepsItOpen) {
    {
        MessageChannel ch;
        // "-" stands for standard output. Opening again makes the channel give up its current
        // stream, which must not close one that the whole process uses.
        ASSERT_TRUE(ch.open(vnString::IString(L"-"), false));
        ASSERT_TRUE(ch.open(vnString::IString(L"-"), false));
    }  // the channel does not own standard output either
    // fcntl returns -1 for a closed descriptor, so any other result shows that it is still open.
    EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
    EXPECT_EQ(std::fflush(stdout), 0);
    EXPECT_EQ(fileno(stdout), STDOUT_FILENO);
}

// Standard error by its name is the process's own stream, wherever
// descriptor 2 goes now; the channel neither owns nor closes it.
TEST(MessageChannel, StandardErrorByNameIsTheProcesssOwnStream) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        MessageChannel ch;
        ASSERT_TRUE(ch.open(vnString::IString(L"/dev/stderr"), false));
        ch.print(0, "first\n");
        ASSERT_TRUE(ch.open(vnString::IString(L"/dev/stderr"), true));
        ch.indent();
        ch.print(0, "second\n");
    }
    // Written through stderr itself after the channel is gone. It must come after the channel's
    // text in the same capture, which shows that both used one stream.
    std::fputs("after\n", stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first\n    second\nafter\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(fcntl(STDERR_FILENO, F_GETFD), -1);
    EXPECT_EQ(fileno(stderr), STDERR_FILENO);
}

TEST_F(MessageChannelOnFile, FormatSeconds) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "0.000 seconds"},     {1.5, "1.500 seconds"},  {59.9996, "60.000 seconds"},
        {60.0, "01:00 minutes"},    {61.5, "01:01 minutes"}, {3725.0, "62:05 minutes"},
        {6000.0, "100:00 minutes"},
    };
    // Values below 60 are printed as seconds with three decimals, the others as minutes and whole
    // seconds, with the fraction cut off: 61.5 gives 01:01. The choice is made before rounding, so
    // 59.9996 reads "60.000 seconds". Minutes are not turned into hours: 3725 is 62 times 60 plus
    // 5.
    for (const auto& c : cases) EXPECT_STREQ(ch.formatSeconds(c.seconds).c_str(), c.text) << c.seconds;
    // One shared text: the next call overwrites it.
    const vnString::CString& first = ch.formatSeconds(1.0);
    ch.formatSeconds(2.0);
    EXPECT_STREQ(first.c_str(), "2.000 seconds");
}

TEST(MessageLog, PrintGoesToTheFirstTwoChannelsByLevel) {
    TempFolder tmp;
    // Declared after tmp, so the console lets go of its file before the folder is deleted.
    ConsoleOnFile console(tmp.file("console.txt"));
    MessageChannel& second = MessageLog::instance()[1];
    std::string secondPath = tmp.file("second.txt");
    ASSERT_TRUE(second.open(wide(secondPath), false));
    // The console stays at level 0 and takes only "a". The second channel also takes "b", and "c"
    // at level 2 reaches neither.
    second.setLevel(1);

    MessageLog::print(0, "a");
    MessageLog::print(1, "b");
    MessageLog::print(2, "c");
    EXPECT_EQ(console.text(), "a");
    EXPECT_EQ(readFile(secondPath), "ab");

    // Channel 1 is shared with the other tests too, so it gets its level back and is left without
    // a stream.
    second.setLevel(0);
    EXPECT_FALSE(second.open(vnString::IString(L"/nonexistent-folder/x"), false));
}

TEST(MessageLog, IndentScopeIndentsTheConsoleWhenTheLevelAdmitsIt) {
    TempFolder tmp;
    ConsoleOnFile console(tmp.file("scope.txt"));
    {
        MessageLog::IndentScope scope(0);
        EXPECT_EQ(ConsoleOnFile::console().getIndent(), 4);
        {
            // Level 1 is above the console's level 0, so this scope doesn't indent. Its destructor
            // must then not unindent either, or the outer scope would lose its 4 columns.
            MessageLog::IndentScope notAdmitted(1);
            EXPECT_EQ(ConsoleOnFile::console().getIndent(), 4);
            MessageLog::print(0, "in\n");
        }
        EXPECT_EQ(ConsoleOnFile::console().getIndent(), 4);
    }
    EXPECT_EQ(ConsoleOnFile::console().getIndent(), 0);
    MessageLog::print(0, "out\n");
    EXPECT_EQ(console.text(), "    in\nout\n");
}

TEST(DebugChannel, PrintsToTheConsoleOnlyWhenEnabled) {
    // One byte and trivially copyable, so a debug channel can be copied freely. globalOverride is
    // static and therefore not part of a copy.
    static_assert(sizeof(DebugChannel) == 1);
    static_assert(std::is_trivially_copyable_v<DebugChannel>);
    TempFolder tmp;
    ConsoleOnFile console(tmp.file("debug.txt"));
    ConsoleOnFile::console().setLevel(-5);  // debug output ignores the level

    DebugChannel ch;
    EXPECT_FALSE(ch.isEnabled());
    ch.print("hidden %d", 1);
    ch.enable(true);
    ch.print("shown %d;", 2);
    ch.enable(false);
    // The override forces output from channels that are themselves disabled. It is static, so it
    // has to be reset or it would affect later tests.
    DebugChannel::globalOverride = true;
    EXPECT_TRUE(ch.isEnabled());
    ch.print("forced;");
    DebugChannel::globalOverride = false;
    ch.print("hidden again");
    EXPECT_EQ(console.text(), "shown 2;forced;");
}

// Text output stream ----------------------------------------------------------------

class RecordingStream : public vnOS::IOStream {
public:
    vnUtil::Error read(void*, std::uint32_t, std::uint32_t*) override { return vnUtil::Error(1); }
    vnUtil::Error write(const void* buffer, std::uint32_t length, std::uint32_t* count) override {
        // failFrom is the number of writes to accept before failing, and a negative value means no
        // failure. A failing call records nothing and leaves count alone.
        if (failFrom >= 0 && int(writes.size()) >= failFrom) return vnOS::fileError(vnOS::ErrIO);
        // Accepts half of the bytes, rounded down, but a single byte in full. Each call therefore
        // makes progress, and a caller that repeats the rest will finish.
        std::uint32_t n = partial && length > 1 ? length / 2 : length;
        writes.push_back(n);
        bytes.append(static_cast<const char*>(buffer), n);
        if (count) *count = n;
        return vnUtil::Error();
    }
    std::vector<std::uint32_t> writes;
    std::string bytes;
    int failFrom = -1;
    bool partial = false;
};

TEST(OStream, BuffersInFourKilobyteWrites) {
    RecordingStream target;
    std::string text(10000, 'x');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
    {
        OStream out(target);
        out.write(vnString::CString(text.c_str()));
        // The two full buffers go out during the write, and the remaining 1808 bytes wait for the
        // flush.
        EXPECT_EQ(target.writes, (std::vector<std::uint32_t>{4096, 4096}));
        out.flush();
        EXPECT_EQ(target.writes, (std::vector<std::uint32_t>{4096, 4096, 1808}));
        out.put('!');
        // A single character stays in the buffer, so there is no fourth write until the destructor
        // runs.
        EXPECT_EQ(target.writes.size(), 3u);
    }  // the destructor flushes
    EXPECT_EQ(target.writes.back(), 1u);
    EXPECT_EQ(target.bytes, text + "!");
}

TEST(OStream, FormatBufferGrowsWhenTheTextDoesNotFit) {
    RecordingStream target;
    OStream out(target);
    EXPECT_EQ(out.getFormatCapacity(), 0);
    // These lengths lie on either side of the limit: a buffer of 4096 takes 4094 characters, and
    // one more makes it grow to 8192. The text with 20002 characters is too long for 16384 and
    // needs 32768. The buffer itself is created by the first printf, which is why the capacity
    // starts at 0.
    std::string fits(4094, 'f'), tooLong(4095, 'g');
    out.printf("%s", fits.c_str());
    EXPECT_EQ(out.getFormatCapacity(), 4096);
    out.printf("%s", tooLong.c_str());
    EXPECT_EQ(out.getFormatCapacity(), 8192);
    std::string huge(20000, 'h');
    out.printf("<%s>", huge.c_str());
    EXPECT_EQ(out.getFormatCapacity(), 32768);
    out.printf(" %d %.2f", 42, 2.5);
    out.flush();
    EXPECT_EQ(target.bytes, fits + tooLong + "<" + huge + "> 42 2.50");
}

TEST(OStream, UnencodableArgumentIsDroppedWithoutGrowingTheBuffer) {
    RecordingStream target;
    OStream out(target);
    const wchar_t lone[] = {L'b', L'a', L'd', wchar_t(0xD800), 0};  // a lone surrogate has no UTF-8 form
    out.printf("<%ls>", lone);
    // The conversion fails however much room there is, so a larger buffer would not help and the
    // capacity stays at its first size. The whole message is dropped, including the "<" before the
    // argument.
    EXPECT_EQ(out.getFormatCapacity(), 4096);
    out.printf("ok");
    out.flush();
    EXPECT_EQ(target.bytes, "ok");
}

TEST(OStream, PartialWritesAreContinued) {
    RecordingStream target;
    target.partial = true;
    OStream out(target);
    out.printf("%s", "0123456789");
    out.flush();
    EXPECT_EQ(target.bytes, "0123456789");
    // Each write takes half of what is left: 5 of 10, 2 of 5, 1 of 3, 1 of 2 and then the last
    // one. flush repeats until the buffer is empty, and a short write is not an error.
    EXPECT_EQ(target.writes, (std::vector<std::uint32_t>{5, 2, 1, 1, 1}));
    EXPECT_EQ(out.getError().code, 0);
}

TEST(OStream, ErrorIsStickyAndDropsBytes) {
    RecordingStream target;
    // The first write succeeds and the second fails. Of the 5000 bytes 4096 reach the target, and
    // the remaining 904 are lost with the error.
    target.failFrom = 1;
    OStream out(target);
    std::string block(5000, 'z');
    out.write(vnString::CString(block.c_str()));  // first 4096 go out
    out.flush();                                  // the rest fails and is dropped
    EXPECT_EQ(out.getError().code, vnOS::ErrIO);
    target.failFrom = -1;  // even a healthy target gets nothing more
    out.printf("more");
    out.flush();
    EXPECT_EQ(target.bytes, std::string(4096, 'z'));
    EXPECT_EQ(out.getError().code, vnOS::ErrIO);
}

TEST(OStream, WritesTextIntoAMemoryStream) {
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    {
        // The inner scope ends before the memory stream is closed, because the destructor of out
        // still has to write its buffered rest into it.
        OStream out(memory);
        for (int i = 0; i < 1000; ++i) out.printf("line %d\n", i);
    }
    memory.close();
    std::string all;
    for (const auto& b : memory.getBlocks())
        all.append(reinterpret_cast<const char*>(b->getData()), std::size_t(b->getSize()));
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(all, expected);
    // Adding 4095 before the division rounds up to whole blocks. The text has 70 + 720 + 8100 =
    // 8890 bytes, which makes 3 blocks.
    EXPECT_EQ(memory.getBlocks().size(), int((expected.size() + 4095) / 4096));
}

}  // namespace
}  // namespace message_log_test
