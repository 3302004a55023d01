#pragma once

// Fixtures shared by the packet-file tests: temporary folders, memory
// streams filled from bytes, and byte strings written as hex.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/vnOSStream.h"
#include "Base/vnString.h"

namespace packet_test {

using Bytes = std::vector<unsigned char>;

// A folder of its own for each test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/vnPacketFileTest.XXXXXX";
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

// n bytes from a seeded generator: data the LZW layer cannot shrink.
inline Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<unsigned char>(gen());
    return b;
}

// Words with line feeds: many repeated strings and probe collisions.
inline Bytes sampleText(std::size_t n) {
    static const char* kWords[] = {"packet ", "file ",  "stream ", "the ",   "of ",     "and ",
                                   "frame ",  "code\n", "table ",  "width ", "buffer ", "group\n"};
    std::mt19937 gen(7);
    Bytes b;
    while (b.size() < n) {
        const char* w = kWords[gen() % 12];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}

inline vnString::IString wide(const std::string& narrow) { return vnString::IString(narrow.c_str()); }

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// "1F 9D 90" → bytes; blanks and commas are ignored.
inline Bytes hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string toHex(const Bytes& bytes) {
    static const char* kDigits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes slice(const Bytes& b, std::size_t from, std::size_t count) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), from + count)));
}

// Everything written to a memory stream, in order (closes one being written).
inline Bytes contents(vnOS::MemoryIOStream& stream) {
    if (stream.isWriting()) stream.close();
    Bytes out;
    for (const auto& block : stream.getBlocks()) {
        const unsigned char* data = block->getData();
        out.insert(out.end(), data, data + block->getSize());
    }
    return out;
}

// A memory stream holding bytes, open for reading.
inline void fill(vnOS::MemoryIOStream& stream, const Bytes& bytes) {
    stream.openForWrite();
    if (!bytes.empty()) stream.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr);
    stream.openForRead();
}

// A small packet file of 194 bytes: header lines, a type table of four
// names and three packets in the type-tagged binary form.
inline Bytes smallPacketFile() {
    Bytes b = text("^@\n1\n1 3 1\n1 2 4 8 4 8 4\n@\n");
    Bytes table = text("   0 packetFile_string\n   1 packetFile_EOF\n   2 node\n   3 link\n@\n");
    b.insert(b.end(), table.begin(), table.end());
    Bytes packets =
        hex("02 00 00 00 01 00 00 00 11 00 00 00  72 49 01 00 00 00  2E 69 0A 00 00 00  69 07 00 00 00"
            "03 00 00 00 01 00 00 00 31 00 00 00  72 49 02 00 00 00  2E 69 2A 00 00 00  69 2A 00 00 00"
            "72 49 01 00 00 00  2E 69 0A 00 00 00  66 00 00 C0 3F  2C 69 0E 00 00 00"
            "35 01 00 00 00 02 00 00 00  01 00 00 00 00 00 00 00 00 00 00 00");
    b.insert(b.end(), packets.begin(), packets.end());
    return b;
}

}  // namespace packet_test
