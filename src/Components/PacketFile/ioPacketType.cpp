/*
 * Keeps packet types by name, numbers those that take part in a file's type table, and supplies
 * the built-in string and end-of-file types. prepare fills the registry once, writeTable lists the
 * numbered types, and readTable matches such a list against the registry, after which typeAt
 * resolves the file's indexes. Numbers follow the order of registration, so changing that order
 * changes the table.
 */
#include "PacketFile/ioPacketType.h"

#include <cstdlib>
#include <cstring>

#include "PacketFile/ioBufferedStream.h"
#include "PacketFile/ioContext.h"

ioPacketType::ioPacketType(const char* name) : mName(name ? name : "") {}

ioPacketType::~ioPacketType() = default;

// The fallback for a type without a reader, such as one readTable creates for an unknown name: the
// packet is cancelled rather than interpreted.
void ioPacketType::read(ioClientReadContext& client) {
    if (client.context) client.context->cancelPacket();
}

void ioPacketType::unusedDefinition(ioClientReadContext&, void*) {}

void ioPacketType::unresolvedReference(ioClientReadContext&, void*, int) {}

ioPacketEOF::ioPacketEOF() : ioPacketType("packetFile_EOF") {}

void ioPacketEOF::read(ioClientReadContext&) {}

void ioPacketEOF::write(ioWriteContext& context) { context.beginPacket(this, nullptr); }

ioPacketString::ioPacketString() : ioPacketType("packetFile_string") {}

void ioPacketString::read(ioClientReadContext& client) {
    if (!client.context) return;
    const char* text = client.context->readCString();
    char* copy = nullptr;
    if (text) {
        std::size_t n = std::strlen(text);
        // The context's text lasts only until the next string read, while later references need
        // the string, so it is copied. The copy stays owned by this type; n + 1 includes the
        // terminator.
        mCopies.emplace_back(new char[n + 1]);
        copy = mCopies.back().get();
        std::memcpy(copy, text, n + 1);
    }
    client.context->defineObject(copy);
}

ioSimplePacketType::ioSimplePacketType(const char* name, ioReadCallback* callback)
    : ioPacketType(name), mCallback(callback) {}

// The type owns its callback, so one callback must not be shared between types.
ioSimplePacketType::~ioSimplePacketType() { delete mCallback; }

void ioSimplePacketType::read(ioClientReadContext& client) {
    if (mCallback)
        mCallback->read(client);
    else
        ioPacketType::read(client);
}

// ---------------------------------------------------------------------------

ioPacketRegistry::ioPacketRegistry(bool namedOnly) : mNamedOnly(namedOnly) {}

ioPacketRegistry::~ioPacketRegistry() = default;

void ioPacketRegistry::addType(ioPacketType* type, bool indexed) {
    if (!type) return;
    // The set lets a type be added repeatedly, first by name and later with an index, while being
    // owned once.
    if (mOwnedSet.insert(type).second) mOwned.emplace_back(type);
    if (indexed) {
        // An index, once given, is never reassigned here.
        if (type->index() != -1) return;
        type->setIndex(static_cast<std::int32_t>(mIndexed.size()));
        mIndexed.push_back(type);
    }
    mByName[type->name()] = type;
}

ioPacketType* ioPacketRegistry::find(const char* name) const {
    if (!name) return nullptr;
    auto it = mByName.find(name);
    return it == mByName.end() ? nullptr : it->second;
}

ioPacketType* ioPacketRegistry::typeAt(int index) const {
    if (index < 0 || index >= static_cast<int>(mIndexed.size())) return nullptr;
    return mIndexed[static_cast<std::size_t>(index)];
}

void ioPacketRegistry::prepare() {
    if (mBuiltinsAdded) return;
    // Set before the types are added, so a nested or repeated call does nothing.
    mBuiltinsAdded = true;
    // With mNamedOnly the built-ins get no index here and can receive one from a file's table;
    // otherwise they are numbered before anything registerTypes adds.
    addType(new ioPacketString, !mNamedOnly);
    addType(new ioPacketEOF, !mNamedOnly);
    registerTypes();
}

void ioPacketRegistry::writeTable(ioBufferedStreamOutput& stream, bool withNames) {
    if (withNames)
        for (ioPacketType* type : mIndexed) stream.printf("%4d %s\n", type->index(), type->name());
    // Written even without names, since readTable stops only at this line or on an error.
    stream.puts("@\n");
}

namespace {

// "%d %s" with the name's width limited: false on anything else.
bool parseTableLine(const char* line, int& index, std::string& name) {
    // strtol skips the padding of "%4d": "   3 abc" gives index 3 and name "abc". The upper limit
    // protects the cast to int where long is wider.
    char* end = nullptr;
    long value = std::strtol(line, &end, 10);
    if (end == line || value < 0 || value > INT32_MAX) return false;
    const char* p = end;
    if (*p != ' ' && *p != '\t') return false;
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
    std::size_t length = static_cast<std::size_t>(p - start);
    if (length == 0 || length > static_cast<std::size_t>(ioPacketRegistry::kMaxNameLength)) return false;
    index = static_cast<int>(value);
    name.assign(start, length);
    return true;
}

}  // namespace

int ioPacketRegistry::readTable(ioBufferedStreamInput& stream) {
    // A line of at most 89 characters; one that fills the buffer without its
    // line feed is too long for a table line.
    constexpr int kLine = 90;
    char line[kLine];
    bool first = true;
    int previous = -1;
    for (;;) {
        stream.readLine(line, kLine);
        if (line[0] == '@') return stream.status() == ioStreamGood ? 0 : 1;
        if (stream.status() != ioStreamGood) return 1;
        std::size_t length = std::strlen(line);
        if (length == kLine - 1 && line[length - 1] != '\n') return 4;
        int index = 0;
        std::string name;
        if (!parseTableLine(line, index, name)) return 4;
        // Indexes must rise by one: 4 followed by 6 is bad data.
        if (!first && index != previous + 1) return 4;
        ioPacketType* type = find(name.c_str());
        if (!type) {
            type = new ioPacketType(name.c_str());
            addType(type, false);
        }
        // A type without an index gets the next free one. With three types already numbered, a new
        // name listed as 0 receives 3, and the table is rejected.
        addType(type, true);
        // The file's index must be the one the type holds, or its packets
        // would be read as another type's.
        if (type->index() != index) return 4;
        first = false;
        previous = index;
    }
}
