/*
 * Exercises the buffers under the packet file's streams, from one buffer's transfers up to
 * numbers, lines and formatted text read and written through a stream. RecordingBuffer stands at
 * the bottom where the sizes of transfers or a status set by hand matter; the other tests run over
 * real files, a memory stream or a device that is full. Most tests walk a table of cases and build
 * their buffers anew for each, so no status or position carries over. A failure is expected to
 * show as a short count and a status that stays readable afterwards.
 */
#include <gtest/gtest.h>

#include <functional>

#include "PacketFile/ioBuffer.h"
#include "PacketFile/ioBufferedStream.h"
#include "PacketTestSupport.h"

using namespace packet_test;

namespace {

// An output buffer of 8 bytes whose byte source records each transfer.
class RecordingBuffer : public ioBuffer {
public:
    RecordingBuffer() : ioBuffer(false, 8) {}
    int kind() const override { return 3; }
    void close() override {}
    std::int32_t readRaw(unsigned char*, std::int32_t) override { return 0; }
    // Copies the bytes, so the record does not depend on memory that belongs to the caller and may
    // be filled again for the next transfer.
    void writeRaw(const unsigned char* memory, std::int32_t size) override {
        transfers.push_back(Bytes(memory, memory + size));
    }
    std::vector<Bytes> transfers;
};

struct TransferCase {
    const char* name;
    std::vector<int> writes;  // counts written in turn, then a flush when flushAtEnd
    bool flushAtEnd;
    std::vector<int> transfers;  // sizes handed to the byte source
    int heldAfter;
};

// A full buffer is handed on only when another byte arrives: after 8 bytes nothing has moved, and
// the ninth sends the 8 and stays behind alone. An empty flush must not produce a transfer of size
// 0.
TEST(BufferChainTest, OutputTransfersHappenOnlyWhenTheBufferOverflowsOrIsFlushed) {
    const TransferCase cases[] = {
        {"exactly the capacity stays in the buffer", {8}, false, {}, 8},
        {"one byte more transfers the full buffer", {8, 1}, false, {8}, 1},
        {"an empty flush transfers nothing", {}, true, {}, 0},
        {"a flush transfers what is held", {3}, true, {3}, 0},
        {"a long write goes through in buffer loads", {20}, true, {8, 8, 4}, 0},
    };
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingBuffer buffer;
        int progressCalls = 0;
        // A lambda without captures can still reach a static local, so the pointer carries this
        // case's counter into the progress function. It is set again for each case because
        // progressCalls is a new variable each time.
        static int* sCalls;
        sCalls = &progressCalls;
        buffer.setProgress([](std::int64_t) { ++*sCalls; });
        Bytes all;
        for (int n : c.writes) {
            Bytes chunk(n);
            // The values run on from one write to the next: {8, 1} writes 0 to 7 and then 8. A
            // byte lost, repeated or out of order therefore shows in the comparison with all.
            for (int i = 0; i < n; ++i) chunk[i] = static_cast<unsigned char>(all.size() + i);
            all.insert(all.end(), chunk.begin(), chunk.end());
            buffer.write(chunk.data(), n);
        }
        if (c.flushAtEnd) buffer.flush();
        std::vector<int> sizes;
        Bytes moved;
        for (const Bytes& t : buffer.transfers) {
            sizes.push_back(static_cast<int>(t.size()));
            moved.insert(moved.end(), t.begin(), t.end());
        }
        EXPECT_EQ(sizes, c.transfers);
        // Bytes still held have not reached the byte source, so moved is compared with the front
        // of all. For {8, 1} that is 8 of 9 bytes; total() likewise counts 8, and position() the
        // one left.
        EXPECT_EQ(moved, slice(all, 0, moved.size()));
        EXPECT_EQ(buffer.position(), c.heldAfter);
        EXPECT_EQ(buffer.total(), static_cast<std::int64_t>(moved.size()));
        EXPECT_EQ(progressCalls, static_cast<int>(sizes.size()));
    }
}

// Statuses 1, 3, 4 and 6 below are taken over even when all is false. 2 and 5 come up only when it
// is true, and leave the upper buffer at 0 otherwise.
TEST(BufferChainTest, StatusTravelsUpByItsRules) {
    struct Case {
        std::int32_t below;
        bool all;
        std::int32_t expected;
    };
    const Case cases[] = {{0, true, 0},  {1, false, 1}, {2, false, 0}, {2, true, 2}, {3, false, 3},
                          {4, false, 4}, {5, false, 0}, {5, true, 5},  {6, false, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.below);
        RecordingBuffer top;
        auto* below = new RecordingBuffer;
        top.setNext(below);
        below->setStatus(c.below);
        top.takeStatusFromNext(c.all);
        EXPECT_EQ(top.status(), c.expected);
    }
}

TEST(BufferChainTest, DescriptorReadEndsWithEndOfFileAndAShortCount) {
    TempFolder tmp;
    std::string path = tmp.file("five");
    writeFile(path, text("hello"));
    ioBufferFD buffer(true);
    buffer.open(wide(path));
    ASSERT_TRUE(buffer.isOk());
    // Zeroed and larger than the 10 bytes asked for, so the text read is terminated when it is
    // made into a string.
    char got[16] = {};
    EXPECT_EQ(buffer.read(got, 10), 5);
    EXPECT_EQ(std::string(got), "hello");
    EXPECT_EQ(buffer.status(), ioBufferEndOfFile);
    EXPECT_EQ(buffer.read(got, 1), 0);
    buffer.close();
    EXPECT_EQ(buffer.descriptor(), -1);
}

TEST(BufferChainTest, DescriptorOpensUtf8PathsAndHonoursTruncate) {
    TempFolder tmp;
    std::string path = tmp.file("caf\xC3\xA9.bin");
    writeFile(path, text("0123456789"));
    // The order matters to the reading part further down: the last pass, without truncation,
    // leaves "ab23456789", ten bytes with '4' at offset 4. Ending on the truncating pass would
    // leave just "ab".
    for (bool truncate : {true, false}) {
        SCOPED_TRACE(truncate);
        writeFile(path, text("0123456789"));
        ioBufferFD out(false);
        out.setTruncate(truncate);
        out.open(wide(path));
        ASSERT_TRUE(out.isOk());
        out.write("ab", 2);
        out.flush();
        out.close();
        EXPECT_EQ(readFile(path), text(truncate ? "ab" : "ab23456789"));
    }
    ioBufferFD in(true);
    in.open(wide(path));
    ASSERT_TRUE(in.isOk());
    // With -1 in place of a SEEK_ constant the position goes to the end, so tell() gives the
    // file's size, 10.
    EXPECT_TRUE(in.seek(0, -1));
    EXPECT_EQ(in.tell(), 10);
    EXPECT_TRUE(in.seek(4, SEEK_SET));
    char c = 0;
    EXPECT_EQ(in.read(&c, 1), 1);
    EXPECT_EQ(c, '4');
    in.close();
}

struct StreamFailure {
    const char* name;
    std::function<std::int32_t(TempFolder&)> run;
    std::int32_t status;
};

// Each case returns the status it ended with. Running out of data has two outcomes: a file that
// ends inside a read reports end of file, a memory stream an input/output error, and both still
// return the bytes they had.
TEST(BufferChainTest, StreamFailuresEndAsTheirStatus) {
    const StreamFailure cases[] = {
        {"output in a missing folder cannot open",
         [](TempFolder& tmp) {
             ioBufferedStreamOutput out;
             out.open(wide(tmp.path + "/missing/file"));
             EXPECT_FALSE(out.isOpen());
             return out.status();
         },
         ioStreamCannotOpen},
        {"a missing input file cannot open",
         [](TempFolder& tmp) {
             ioBufferedStreamInput in;
             in.open(wide(tmp.file("absent")));
             return in.status();
         },
         ioStreamCannotOpen},
        {"a full device reports after the flush",
         [](TempFolder&) {
             ioBufferedStreamOutput out;
             out.setTruncate(false);
             // Writes to this device fail for lack of space. Three bytes fit in the buffer, so the
             // write itself succeeds and the failure appears once flush hands them on.
             out.open(wide("/dev/full"));
             EXPECT_EQ(out.status(), ioStreamGood);
             out.write("abc", 3);
             EXPECT_EQ(out.status(), ioStreamGood);
             out.flush();
             // Taken before the further write and the close, so the case checks what the flush
             // reported. Those two calls just have to return on a stream that has already failed.
             std::int32_t status = out.status();
             out.write("more", 4);
             out.close();
             return status;
         },
         ioStreamDeviceFull},
        {"reading past a memory stream is an input/output error",
         [](TempFolder&) {
             vnOS::MemoryIOStream memory;
             fill(memory, text("ab"));
             ioBufferedStreamInput in;
             in.attach(&memory);
             char got[4];
             EXPECT_EQ(in.read(got, 4), 2);
             return in.status();
         },
         ioStreamIOError},
        {"a stream buffer without a stream fails its first transfer",
         [](TempFolder&) {
             ioBufferTCP buffer(true);
             char c;
             EXPECT_EQ(buffer.read(&c, 1), 0);
             return buffer.status();
         },
         ioBufferIOError},
        {"attaching no stream fails",
         [](TempFolder&) {
             ioBufferedStreamOutput out;
             out.attach(nullptr);
             return out.status();
         },
         ioStreamIOError},
        {"a file ending inside a read is the end of file",
         [](TempFolder& tmp) {
             writeFile(tmp.file("f"), text("xyz"));
             ioBufferedStreamInput in;
             in.open(wide(tmp.file("f")));
             char got[8];
             EXPECT_EQ(in.read(got, 8), 3);
             return in.status();
         },
         ioStreamEndOfFile},
    };
    for (const StreamFailure& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        EXPECT_EQ(c.run(tmp), c.status);
    }
}

// Leading white space is skipped, and the one character that ends the digits is consumed with
// them: "  -42x!" gives -42 and leaves "!". A number out of range stops at the nearest 32-bit
// limit, and a lone "-" or empty input gives 0.
TEST(BufferChainTest, ReadIntTakesASignedNumberAndConsumesItsEnd) {
    struct Case {
        const char* input;
        int value;
        std::string rest;
    };
    const Case cases[] = {
        {"  -42x!", -42, "!"},
        {"\n7 8", 7, "8"},
        {"\t12\r", 12, ""},
        {"-", 0, ""},
        {"99999999999999999999 z", INT32_MAX, "z"},
        {"-99999999999999999999 z", INT32_MIN, "z"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        vnOS::MemoryIOStream memory;
        fill(memory, text(c.input));
        ioBufferedStreamInput in;
        in.attach(&memory);
        EXPECT_EQ(in.readInt(), c.value);
        std::string rest;
        // The status is checked after each getChar and before its result is used, so the value
        // returned at the end of the input is not added to rest.
        for (int ch = in.getChar(); in.status() == ioStreamGood; ch = in.getChar())
            rest += static_cast<char>(ch);
        EXPECT_EQ(rest, c.rest);
    }
}

// The size includes the terminator: with 4, "cdef\n" arrives as "cde" and then "f\n". With 1 there
// is room for the terminator alone, so each call gives an empty line and consumes nothing.
TEST(BufferChainTest, ReadLineKeepsTheLineFeedAndTerminates) {
    struct Case {
        std::int32_t size;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {1, {"", "", ""}},
        {4, {"ab\n", "cde", "f\n", "g"}},
        {64, {"ab\n", "cdef\n", "g"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        vnOS::MemoryIOStream memory;
        fill(memory, text("ab\ncdef\ng"));
        ioBufferedStreamInput in;
        in.attach(&memory);
        std::vector<std::string> lines;
        char line[64];
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            // The filler makes a missing terminator visible, as the line would then run on into
            // 'Z's.
            std::memset(line, 'Z', sizeof line);
            in.readLine(line, c.size);
            lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines);
        in.readLine(line, 64);
        // After the calls of size 1 the input is still at its start, so the first line comes now.
        // The other sizes have read everything.
        EXPECT_STREQ(line, c.size == 1 ? "ab\n" : "");
    }
}

// A formatted text of 2000 characters loses what lies beyond 1023, and the next output follows
// directly. The cut is not an error: the status is still good after the close.
TEST(BufferChainTest, TextOutputCutsFormattedTextAt1023) {
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    ioBufferedStreamOutput out;
    out.attach(&memory);
    std::string big(2000, 'q');
    out.printf("%s", big.c_str());
    out.puts("|");
    out.printf("%4d %s\n", 3, "name");
    out.putChar('@');
    out.close();
    EXPECT_EQ(out.status(), ioStreamGood);
    Bytes all = contents(memory);
    std::string expected(1023, 'q');
    expected += "|   3 name\n@";
    EXPECT_EQ(all, text(expected));
}

}  // namespace
