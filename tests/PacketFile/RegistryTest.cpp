/*
 * Checks the table that gives packet type names their index numbers in a file. A writer registry
 * gathers types through its registration signal, numbers them and writes one line for each; a
 * reader registry takes the numbers from such a table and binds them to types it knows by name.
 * Two helpers pass the table through an in-memory stream, so the tests work with plain strings.
 */
#include <gtest/gtest.h>

#include "PacketFile/ioBufferedStream.h"
#include "PacketFile/ioPacketType.h"
#include "PacketTestSupport.h"

using namespace packet_test;

namespace {

// Registers two client types through the registration signal.
struct Module {
    vnRTB::Client client;
    void registerTypes(ioSimplePacketRegistry& registry) {
        registry.add(new ioPacketType("node"));
        registry.add(new ioPacketType("link"));
    }
};

std::string writeTableOf(ioPacketRegistry& registry) {
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    ioBufferedStreamOutput out;
    out.attach(&memory);
    registry.writeTable(out, true);
    // The stream is buffered, so it is closed before the memory is looked at.
    out.close();
    Bytes b = contents(memory);
    return std::string(b.begin(), b.end());
}

int readTableFrom(ioPacketRegistry& registry, const std::string& table) {
    vnOS::MemoryIOStream memory;
    fill(memory, text(table));
    ioBufferedStreamInput in;
    in.attach(&memory);
    return registry.readTable(in);
}

TEST(RegistryTest, AWriterIndexesBuiltinsFirstThenItsClientTypes) {
    // Declared before the registry so that it outlives it: the connection holds a pointer to the
    // module, and prepare() calls back through it.
    Module module;
    ioSimplePacketRegistry registry(false);
    vnRTB::connectMember(
        registry.registration,
        new vnRTB::FunctionArgMember<ioSimplePacketRegistry&, Module>(&module, &Module::registerTypes),
        module.client);
    registry.prepare();
    registry.prepare();  // once only
    EXPECT_EQ(writeTableOf(registry),
              "   0 packetFile_string\n   1 packetFile_EOF\n   2 node\n   3 link\n@\n");
    EXPECT_EQ(registry.indexedCount(), 4);
    EXPECT_EQ(registry.typeAt(-1), nullptr);
    // Four types have the indexes 0 to 3, so 4 is the first past the end.
    EXPECT_EQ(registry.typeAt(4), nullptr);
    EXPECT_STREQ(registry.typeAt(3)->name(), "link");
    EXPECT_EQ(registry.find("node"), registry.typeAt(2));
    EXPECT_EQ(registry.find("absent"), nullptr);
    // A type that already has an index is not added again.
    registry.add(registry.typeAt(2));
    EXPECT_EQ(registry.indexedCount(), 4);
    EXPECT_EQ(registry.typeAt(2)->index(), 2);
}

TEST(RegistryTest, AReaderTakesItsIndexesFromTheTable) {
    ioSimplePacketRegistry registry(true);
    // Known by name only: the count stays 0 until the table gives this type its index 3.
    registry.addType(new ioPacketType("link"), false);
    registry.prepare();
    EXPECT_EQ(registry.indexedCount(), 0);
    EXPECT_EQ(
        readTableFrom(registry, "   0 packetFile_string\n   1 packetFile_EOF\n   2 other\n   3 link\n@\n"),
        0);
    ASSERT_EQ(registry.indexedCount(), 4);
    EXPECT_STREQ(registry.typeAt(0)->name(), "packetFile_string");
    // The table line must bind to the object added above, not to a new type of the same name.
    EXPECT_EQ(registry.typeAt(3), registry.find("link"));
    // A name nobody registered gets a plain type, whose packets are skipped.
    ASSERT_NE(registry.typeAt(2), nullptr);
    EXPECT_STREQ(registry.typeAt(2)->name(), "other");
}

TEST(RegistryTest, BadTablesFail) {
    struct Case {
        const char* name;
        std::string table;
        int result;
        // Entries accepted before a failure stay: the gap case stops at index 3 with 0 and 1 still
        // in place, hence 2.
        int indexedAfter;
    };
    std::string longName(80, 'n');
    // The longest name accepted; one character more fails with 4.
    std::string longest(79, 'n');
    // Appended in place: g++ 12 at -O2 reports a false -Warray-bounds on `std::string(200, '1') + "..."`.
    std::string farTooLong(200, '1');
    farTooLong += "\n@\n";
    const Case cases[] = {
        {"a gap fails at its line", "   0 a\n   1 b\n   3 c\n@\n", 4, 2},
        {"an index after 3 that is 5", "   0 a\n   1 b\n   2 c\n   3 d\n   5 e\n@\n", 4, 4},
        {"a name of 80 characters", "   0 " + longName + "\n@\n", 4, 0},
        {"a name of 79 characters", "   0 " + longest + "\n@\n", 0, 1},
        {"a line without a name", "   0\n@\n", 4, 0},
        {"a line without a number", "abc def\n@\n", 4, 0},
        {"a line far too long", farTooLong, 4, 0},
        {"a repeated name", "   0 a\n   1 a\n@\n", 4, 1},
        {"a table not starting at 0", "   5 a\n@\n", 4, 1},
        {"no closing line", "   0 a\n", 1, 1},
        {"an empty table", "@\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ioSimplePacketRegistry registry(true);
        // 0 is success, 4 a line that is refused, and 1 input that ends before the @ line.
        EXPECT_EQ(readTableFrom(registry, c.table), c.result);
        EXPECT_EQ(registry.indexedCount(), c.indexedAfter);
    }
}

}  // namespace
