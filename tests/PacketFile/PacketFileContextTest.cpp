/*
 * Writes small packet files as bytes, reads them back and compares the final state and the log the
 * readers kept. A case gives a write callback and readers keyed by packet name; writePacketFile
 * makes the bytes from the names and the callback, and readPacketFile runs the readers over them.
 * The case table must give the same result under all four write methods. The later tests then
 * damage tables, records and headers, mismatch type tags or leave references undefined, and check
 * how reading ends and what it reports.
 */
#include <gtest/gtest.h>

#include "PacketFileSupport.h"

namespace packet_file_context_test {
namespace {

using namespace packet_test;

// The file-level cases run once per entry with a single expected string, so an expectation must
// hold for text and binary, tagged or not.
const ioWriteMethod kMethods[] = {ioWriteText, ioWriteBinary, ioWriteTaggedText, ioWriteTaggedBinary};

// Only the addresses matter: they identify objects while writing and serve as the defined objects
// while reading. The values are not used.
int gA = 0, gB = 0;

// Folds state and log into one string so that a single comparison checks both. Each entry brings
// its own leading space, so an empty log gives "state 0:" with nothing after it.
std::string show(const ReadBack& r) {
    std::string s = "state " + std::to_string(r.state) + ":";
    for (const std::string& l : r.log) s += " " + l;
    return s;
}

// The first Int is the count of those that follow: 2, 6, 7 is logged as "2,6,7". The limit of 8
// bounds the loop if a damaged file yields a huge count.
void readInts(ioReadContext& c, std::vector<std::string>& log) {
    int n = c.readInt();
    std::string s = std::to_string(n);
    for (int i = 0; i < n && i < 8; ++i) s += "," + std::to_string(c.readInt());
    log.push_back(s);
}

// The names in readers also become the type table of the written file, so a packet name missing
// there is unregistered for the writer too. The read member holds the expected result of show().
struct ContextCase {
    const char* name;
    std::function<void(ioWriteContext&)> write;
    Readers readers;
    std::int32_t writeState;
    std::string read;
};

TEST(PacketFileContextTest, FileLevelCasesInEveryForm) {
    const ContextCase cases[] = {
        {"header and table only: no read call",
         [](ioWriteContext&) {},
         {{"p", [](ioReadContext&, std::vector<std::string>& log) { log.push_back("called"); }}},
         ioStateGood,
         "state 0:"},
        {"a nested packet is emitted first; both read in file order",
         [](ioWriteContext& c) {
             c.beginPacket("p", nullptr);
             c.writeInt(1);
             c.writeInt(10);
             // Begun while the outer packet is still open. A packet is emitted when it ends, so 20
             // reaches the file before 10.
             c.beginPacket("p", nullptr);
             c.writeInt(1);
             c.writeInt(20);
             c.endPacket();
             c.endPacket();
         },
         {{"p", readInts}},
         ioStateGood,
         "state 0: 1,20 1,10"},
        {"a reader that reads less lands on the next packet",
         [](ioWriteContext& c) {
             c.beginPacket("q", nullptr);
             c.writeInt(1);
             c.writeInt(5);
             c.beginSubPacket();
             // The closing brackets inside the string must not be taken for the end of a group,
             // sub-packet or packet when the unread rest is skipped in text form.
             c.writeCString("sub]>}");
             c.beginArray();
             c.writeInt(9);
             // The group begun above is still open here; ending the sub-packet has to end it as
             // well.
             c.endSubPacket();
             c.beginArray();
             const double d[3] = {1, 2, 3};
             c.writeDoubleArray(d, 3);
             c.endPacket();
             c.beginPacket("p", nullptr);
             c.writeInt(2);
             c.writeInt(6);
             c.writeInt(7);
             c.endPacket();
         },
         {{"p", readInts},
          {"q", [](ioReadContext& c,
                   std::vector<std::string>& log) { log.push_back(std::to_string(c.readInt())); }}},
         ioStateGood,
         "state 0: 1 2,6,7"},
        {"groups: empty and never written have no data",
         [](ioWriteContext& c) {
             c.beginPacket("p", nullptr);
             c.beginArray();
             // A second beginArray ends the group before it instead of nesting in it, so the first
             // group stays empty and the 3 belongs to the second.
             c.beginArray();
             c.writeInt(3);
             c.endPacket();
         },
         {{"p",
           [](ioReadContext& c, std::vector<std::string>& log) {
               c.beginArray();
               log.push_back(c.arrayHasData() ? "data" : "empty");
               c.beginArray();
               log.push_back(c.arrayHasData() ? "data" : "empty");
               log.push_back(std::to_string(c.readInt()));
               c.beginArray();  // never written
               log.push_back(c.arrayHasData() ? "data" : "empty");
               c.beginSubPacket();  // never written either
               c.endSubPacket();
           }}},
         ioStateGood,
         "state 0: empty data 3 empty"},
        {"ending the file with a packet open",
         [](ioWriteContext& c) {
             c.beginPacket("p", nullptr);
             c.writeInt(0);
         },
         // The open packet is never emitted; the end packet is.
         {{"p", readInts}},
         ioStateFailed,
         "state 0:"},
        {"an unregistered name writes nothing",
         [](ioWriteContext& c) {
             // The table holds only p, so this begin fails the writer, and the calls after it must
             // add nothing to the file.
             c.beginPacket("nobody", nullptr);
             c.writeInt(4);
             c.endPacket();
         },
         // A failed writer writes no end packet either.
         {{"p", readInts}},
         ioStateFailed,
         "state 4:"},
        {"skipping a group that holds a sub-packet with groups and escaped brackets",
         [](ioWriteContext& c) {
             c.beginPacket("p", nullptr);
             c.beginArray();
             c.writeInt(5);
             c.beginSubPacket();
             // Adds a backslash and a quote to the brackets, so skipping in text form has to
             // follow escapes as well as quotes.
             c.writeCString("]>[<\\\"");
             c.beginArray();
             c.writeInt(6);
             c.beginSubPacket();
             c.writeInt(7);
             c.endSubPacket();
             c.endSubPacket();
             c.beginArray();
             c.writeInt(8);
             c.endPacket();
         },
         {{"p",
           [](ioReadContext& c, std::vector<std::string>& log) {
               c.beginArray();
               log.push_back(c.arrayHasData() ? "data" : "empty");
               // Nothing of the first group was read, so this call must step over the 5 and the
               // nested sub-packets to reach the group with the 8.
               c.beginArray();
               log.push_back(std::to_string(c.readInt()));
           }}},
         ioStateGood,
         "state 0: data 8"},
        {"a string packet defines a copy that later packets refer to",
         [](ioWriteContext& c) {
             // The case lists no reader for this name, yet the packet is read and defines the text
             // under the reference of &gA, which the p packet then resolves.
             c.beginPacket("packetFile_string", &gA);
             c.writeCString("shared text");
             c.endPacket();
             c.beginPacket("p", nullptr);
             c.writeReference(&gA, false);
             c.endPacket();
         },
         {{"p",
           [](ioReadContext& c, std::vector<std::string>& log) {
               const char* text = static_cast<const char*>(c.readObject());
               log.push_back(text ? text : "(null)");
           }}},
         ioStateGood,
         "state 0: shared text"},
        {"a stop requested by a reader ends reading with state 6",
         [](ioWriteContext& c) {
             for (int i = 0; i < 3; ++i) {
                 c.beginPacket("p", nullptr);
                 c.writeInt(i);
                 c.endPacket();
             }
         },
         {{"p",
           [](ioReadContext& c, std::vector<std::string>& log) {
               log.push_back(std::to_string(c.readInt()));
               // The count covers packets finished before the current one, so it is 1 inside the
               // second packet. That packet is still logged, and the third is not read.
               if (c.packetsRead() == 1) c.requestStop();
           }}},
         ioStateGood,
         "state 6: 0 1"},
        {"references between packets, forward and back",
         [](ioWriteContext& c) {
             c.beginPacket("r", &gA);
             // &gB has no packet yet, so this reference points forward; the one in the second
             // packet points back.
             c.writeReference(&gB, false);
             c.endPacket();
             c.beginPacket("r", &gB);
             c.writeReference(&gA, false);
             c.endPacket();
         },
         {{"r",
           [](ioReadContext& c, std::vector<std::string>& log) {
               // Static because the slot for the forward reference is filled after the first
               // reader call has returned, when a local would be gone.
               static void* slots[2];
               // References are numbered from 1 in the order met here: &gA is 1 and &gB is 2,
               // giving slots 0 and 1.
               int which = c.packetReference() - 1;
               // A packet that carries a reference must have its object defined by its reader, or
               // the read fails.
               c.defineObject(which == 0 ? &gA : &gB);
               c.readObjectInto(&slots[which], 0);
               log.push_back(std::to_string(c.packetReference()));
               if (which == 1)
                   log.push_back(std::string(slots[0] == &gB ? "b" : "?") + (slots[1] == &gA ? "a" : "?"));
           }}},
         ioStateGood,
         "state 0: 1 2 ba"},
    };
    for (ioWriteMethod method : kMethods) {
        for (const ContextCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " / method " + std::to_string(method));
            std::vector<std::string> names;
            for (const auto& [name, fn] : c.readers) names.push_back(name);
            Written w = writePacketFile(method, names, c.write);
            EXPECT_EQ(w.state, c.writeState);
            EXPECT_EQ(show(readPacketFile(w.bytes, c.readers)), c.read);
        }
    }
}

TEST(PacketFileContextTest, DamagedFilesEndWithBadData) {
    auto write = [](ioWriteContext& c) {
        c.beginPacket("p", nullptr);
        c.writeInt(1);
        c.writeInt(5);
        c.endPacket();
    };
    for (ioWriteMethod method : kMethods) {
        SCOPED_TRACE(method);
        Written w = writePacketFile(method, {"p", "q"}, write);
        std::string file(w.bytes.begin(), w.bytes.end());
        // A table whose indexes go 2, 4.
        std::string gap = file;
        // With p at index 2 and q at 3, this leaves a hole at 3. The replacement is as long as the
        // original, so nothing behind it moves.
        gap.replace(gap.find("   3 q"), 6, "   4 q");
        EXPECT_EQ(readPacketFile(text(gap), {{"p", readInts}}).state, ioStateBadData);
        // No end-of-file packet.
        Written open = writePacketFile(method, {"p"}, write, false);
        // The last argument leaves out the end packet. The p packet was already delivered, so its
        // values stay in the log although the state is a failure.
        EXPECT_EQ(show(readPacketFile(open.bytes, {{"p", readInts}})), "state 4: 1,5");
    }
    // A negative payload length in a binary record.
    for (ioWriteMethod method : {ioWriteBinary, ioWriteTaggedBinary}) {
        Written w = writePacketFile(method, {"p"}, write);
        // Counts back from the end of the file: 12 bytes of end packet, then the p record of a
        // 12-byte head and two 4-byte Ints, 20 in all. The tagged form adds one byte per Int,
        // making 22.
        std::size_t record = w.bytes.size() - 12 - (method == ioWriteBinary ? 20 : 22);
        Bytes damaged = w.bytes;
        // The length is the last 4-byte field of the head, low byte first, so byte 11 carries its
        // sign bit.
        damaged[record + 11] = 0x80;
        EXPECT_EQ(show(readPacketFile(damaged, {{"p", readInts}})), "state 4:");
        // Starts again from the intact bytes so that only one field is damaged at a time. The
        // index becomes 127, while the table ends at 2.
        damaged = w.bytes;
        damaged[record] = 0x7F;  // a type index outside the table
        EXPECT_EQ(show(readPacketFile(damaged, {{"p", readInts}})), "state 4:");
    }
}

TEST(PacketFileContextTest, HeaderSizesAreCheckedForTheBinaryMethodsOnly) {
    // The odd method numbers are the binary ones, which is what method % 2 selects below.
    for (int method = 0; method <= 3; ++method) {
        SCOPED_TRACE(method);
        std::string file = headerAndTable(1, method, {});
        std::string sizes = "1 2 4 8 4 8 4\n";
        // Changes the fourth size from 8 to 4. Text stores numbers as characters, so a foreign
        // size does no harm there, but binary data could not be read with it.
        file.replace(file.find(sizes), sizes.size(), "1 2 4 4 4 8 4\n");
        // The end packet in either form. The length 12 is passed explicitly because a plain C
        // string would stop at the first zero byte.
        file += method % 2 ? std::string("\x01\0\0\0\0\0\0\0\0\0\0\0", 12) : std::string("{ 1 0 }\n");
        ReadBack r = readPacketFile(text(file), {});
        EXPECT_EQ(r.state, method % 2 ? -1 : ioStateGood);
    }
    // These three headers differ from one base in one place each: a 7 for a 1, ^A for ^@, and a
    // final 0 for a 1. Each must be refused with -1.
    EXPECT_EQ(readPacketFile(text("^@\n1\n1 7 1\n1 2 4 8 4 8 4\n@\n@\n"), {}).state, -1);
    EXPECT_EQ(readPacketFile(text("^A\n1\n1 1 1\n1 2 4 8 4 8 4\n@\n@\n"), {}).state, -1);
    EXPECT_EQ(readPacketFile(text("^@\n1\n1 1 0\n1 2 4 8 4 8 4\n@\n@\n"), {}).state, -1);
}

TEST(PacketFileContextTest, TypeMismatchesAreReportedAndFailTheRead) {
    struct Case {
        const char* name;
        ioWriteMethod method;
        std::function<void(ioWriteContext&)> write;
        std::vector<std::string> lines;
    };
    // The numbers in parentheses are the tag characters in hexadecimal ASCII: 64 is d, 69 is i,
    // and the 7a below is the z that writeZ puts.
    const std::vector<std::string> doubleForInt = {"Packet file type mismatch:\n", "   got: Double (64)\n",
                                                   "   expected: Int (69)\n",
                                                   "ioPacketFile: Fatal error.  Aborting.\n"};
    const std::vector<std::string> invalid = {"Packet file type mismatch:\n", "   got: (invalid type) (7a)\n",
                                              "   expected: Int (69)\n",
                                              "ioPacketFile: Fatal error.  Aborting.\n"};
    auto writeDouble = [](ioWriteContext& c) {
        c.beginPacket("p", nullptr);
        c.writeDouble(2.5);
        c.writeInt(4);
        c.endPacket();
        // This second packet is valid but must not reach the reader, since reading ends with the
        // packet that failed; the log therefore holds only two values.
        c.beginPacket("p", nullptr);
        c.writeInt(3);
        c.endPacket();
    };
    auto writeZ = [](ioWriteContext& c) {
        c.beginPacket("p", nullptr);
        // Puts a bare character where the reader looks for the tag of the next value.
        c.putChar('z');
        c.writeInt(4);
        c.endPacket();
    };
    const Case cases[] = {
        {"binary, Int read where Double written", ioWriteTaggedBinary, writeDouble, doubleForInt},
        {"text, Int read where Double written", ioWriteTaggedText, writeDouble, doubleForInt},
        {"binary, a z where a tag belongs", ioWriteTaggedBinary, writeZ, invalid},
        {"text, a z where a tag belongs", ioWriteTaggedText, writeZ, invalid},
    };
    int aborts = 0;
    // The lambda captures nothing, so it reaches the local counter through a static pointer.
    static int* sAborts;
    sAborts = &aborts;
    ioContext::setAbortFunction([] { ++*sAborts; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Written w = writePacketFile(c.method, {"p"}, c.write);
        // Created after writing, so it holds only the lines that reading reports.
        MessageCapture capture;
        ReadBack r = readPacketFile(w.bytes, {{"p", [](ioReadContext& ctx, std::vector<std::string>& log) {
                                                   log.push_back(std::to_string(ctx.readInt()));
                                                   // Still called after the mismatch: it must return 0
                                                   // and add no second report.
                                                   log.push_back(std::to_string(ctx.readInt()));
                                               }}});
        EXPECT_EQ(capture.lines, c.lines);
        // Values after the mismatch are zero, and reading ends with the packet.
        EXPECT_EQ(show(r), "state 4: 0 0");
    }
    // Must be unhooked before the test returns, as the hook writes to a local counter.
    ioContext::setAbortFunction(nullptr);
    // One abort for each of the four cases, though each reader reads twice.
    EXPECT_EQ(aborts, 4);
}

TEST(PacketFileContextTest, AnUndefinedPacketReferenceIsReportedAndFailsTheRead) {
    for (ioWriteMethod method : kMethods) {
        SCOPED_TRACE(method);
        Written w = writePacketFile(method, {"p"}, [](ioWriteContext& c) {
            c.beginPacket("p", &gA);
            c.writeInt(1);
            c.endPacket();
            c.beginPacket("p", &gB);
            c.writeInt(2);
            c.endPacket();
        });
        MessageCapture capture;
        ReadBack r = readPacketFile(w.bytes, {{"p", [](ioReadContext& c, std::vector<std::string>& log) {
                                                   // Reads its value but never calls defineObject. The
                                                   // check comes after the reader returns, so the 1 is
                                                   // logged before the read fails, and the second
                                                   // packet is not read.
                                                   log.push_back(std::to_string(c.readInt()));
                                               }}});
        EXPECT_EQ(capture.lines,
                  (std::vector<std::string>{
                      "ioPacketFile: A packet type: 'p'\n", "  had a reference associated with it but no \n",
                      "  definition was provided by the client code.\n", "  The undefined reference is: 1.\n",
                      "ioPacketFile: Fatal error.  Aborting.\n"}));
        EXPECT_EQ(show(r), "state 4: 1");
        // A type without a reader of its own skips its packets and demands nothing.
        MessageCapture quiet;
        EXPECT_EQ(show(readPacketFile(w.bytes, {{"p", nullptr}})), "state 0:");
        EXPECT_TRUE(quiet.lines.empty());
    }
}

}  // namespace
}  // namespace packet_file_context_test
