/*
 * Writes one small packet file with each of four write methods, damages 10,000 copies per form and
 * checks that reading each copy returns a state from -1 to 7. writeSample supplies the body of the
 * undamaged files; readSample asks for the same values in the same order, then for more than was
 * written. readFromMemory joins the halves: it loads the damaged bytes into a memory stream,
 * registers readSample under both type names and runs the packet loop. The generator has a fixed
 * seed, so the form and run numbers in a failure lead back to the same bytes while the writer's
 * output is unchanged.
 */
#include <gtest/gtest.h>

#include <random>

#include "PacketFileSupport.h"

namespace packet_file_fuzz_test {
namespace {

using namespace packet_test;

// The first three identify the written packets; readSample defines the fourth for each packet it
// reads, so one address is defined repeatedly.
int gObjects[4];

// Writes a little of everything: references, strings with markers,
// nested sub-packets and groups, arrays of every width.
void writeSample(ioWriteContext& c) {
    for (int k = 0; k < 3; ++k) {
        c.beginPacket(k % 2 ? "b" : "a", &gObjects[k]);
        c.writeInt(k + 3);
        c.writeCString("x{y}[z]<w>\"q\\");
        // Packets 0 and 1 refer to an object whose packet comes later; packet 2 refers back to
        // packet 0, as (2 + 1) % 3 = 0.
        c.writeReference(&gObjects[(k + 1) % 3], false);
        c.beginSubPacket();
        c.writeDouble(0.25 * k);
        c.beginArray();
        const short s[3] = {1, -2, 3};
        c.writeShortArray(s, 3);
        c.beginSubPacket();
        c.writeInt64(-5ll << 40);
        c.endSubPacket();
        c.endSubPacket();
        c.beginArray();
        const bool b[2] = {true, false};
        c.writeBoolArray(b, 2);
        const float f[2] = {1.5f, -0.5f};
        c.writeFloatArray(f, 2);
        c.endPacket();
    }
}

// Reads what writeSample wrote, whatever the bytes say.
void readSample(ioReadContext& c, std::vector<std::string>&) {
    // Static, so the address given to readObjectInto stays valid after this function returns.
    static void* slot;
    c.defineObject(&gObjects[3]);
    int n = c.readInt();
    const char* s = c.readCString();
    // Walks to the terminator so that a sanitizer build would notice a string running out of its
    // buffer.
    if (s) (void)std::strlen(s);
    c.readObjectInto(&slot, n);
    c.beginSubPacket();
    c.readDouble();
    c.beginArray();
    short shorts[3];
    c.readShortArray(shorts, 3);
    c.beginSubPacket();
    c.readInt64();
    c.endSubPacket();
    c.endSubPacket();
    c.beginArray();
    bool b[2];
    c.readBoolArray(b, 2);
    float f[2];
    c.readFloatArray(f, 2);
    unsigned char extra[8];
    c.readUCharArray(extra, 8);  // past what was written
    c.readCString();
}

std::int32_t readFromMemory(const Bytes& file) {
    vnOS::MemoryIOStream memory;
    fill(memory, file);
    ioBufferedStreamInput in;
    in.attach(&memory);
    ListRegistry registry(true, {new ScriptedType("a",
                                                  [](ioReadContext& c) {
                                                      std::vector<std::string> log;
                                                      readSample(c, log);
                                                  }),
                                 new ScriptedType("b", [](ioReadContext& c) {
                                     std::vector<std::string> log;
                                     readSample(c, log);
                                 })});
    ioReadContext* context = ioCreateReadContext(&in, &registry);
    if (!context) return -1;
    ioClientReadContext client;
    client.context = context;
    context->readPackets(client);
    std::int32_t state = context->state();
    delete context;
    return state;
}

// Every read of a damaged file ends, with a state, inside the sanitizers.
TEST(PacketFileFuzzTest, MutatedFilesOfEveryFormEndWithAState) {
    const ioWriteMethod kMethods[] = {ioWriteText, ioWriteBinary, ioWriteTaggedText, ioWriteTaggedBinary};
    std::vector<Bytes> seeds;
    for (ioWriteMethod m : kMethods) seeds.push_back(writePacketFile(m, {"a", "b"}, writeSample).bytes);
    MessageCapture quiet;  // mismatch reports are expected here
    std::mt19937 gen(27);
    const int kPerForm = 10000;
    for (std::size_t form = 0; form < seeds.size(); ++form) {
        int clean = 0, failed = 0, rejected = 0;
        for (int run = 0; run < kPerForm; ++run) {
            // The spliced tail may come from another form's seed. In the check below, index 5 is
            // the byte-order digit, because "^@\n1\n" fills indexes 0 to 4.
            Bytes file = mutate(seeds[form], seeds[gen() % seeds.size()], gen);
            // Half the binary files claim the other byte order.
            if ((kMethods[form] % 2) && run % 2 && file.size() > 5 && file[5] == '1') file[5] = '0';
            std::int32_t state = readFromMemory(file);
            ASSERT_TRUE(state >= -1 && state <= 7) << "form " << form << " run " << run;
            (state == -1 ? rejected : state == 0 ? clean : failed)++;
        }
        // At least one damaged copy per form has to be noticed, or the runs would prove little.
        EXPECT_GT(failed, 0) << "form " << form;
        EXPECT_EQ(clean + failed + rejected, kPerForm);
        quiet.lines.clear();
    }
}

}  // namespace
}  // namespace packet_file_fuzz_test
