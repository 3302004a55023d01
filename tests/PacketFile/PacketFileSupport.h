/*
 * Turns a function that makes write calls into the bytes of a packet file, and turns such bytes
 * back into a state, a form and a log. writePacketFile works on a memory stream, while
 * readPacketFile goes through a real file in a temporary folder; both hand their packet types to a
 * ListRegistry. On the reading side each type is a ScriptedType that forwards to the test's own
 * function. The remaining helpers build the expected file header, collect reported messages and
 * damage files for fuzzing.
 */
#pragma once

// Writing and reading whole packet files in memory for the tests.

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "PacketFile/ioBufferedStream.h"
#include "PacketFile/ioPacketFile.h"
#include "PacketFile/ioPacketType.h"
#include "PacketTestSupport.h"

namespace packet_test {

// A type whose packets a test reads with a function.
class ScriptedType : public ioPacketType {
public:
    ScriptedType(const char* name, std::function<void(ioReadContext&)> reader)
        : ioPacketType(name), mReader(std::move(reader)) {}
    // An empty function falls back to the base class's read, which is how a test registers a name
    // without a reader of its own.
    void read(ioClientReadContext& client) override {
        if (mReader)
            mReader(*client.context);
        else
            ioPacketType::read(client);
    }

private:
    std::function<void(ioReadContext&)> mReader;
};

// A registry whose client types are given up front.
class ListRegistry : public ioPacketRegistry {
public:
    ListRegistry(bool namedOnly, std::vector<ioPacketType*> types)
        : ioPacketRegistry(namedOnly), mTypes(std::move(types)) {}
    // Hands the pointers to the base registry and then empties the list, so the destructor below
    // deletes types only if this was never called. Without the clear, both would hold the same
    // pointers.
    void registerTypes() override {
        for (ioPacketType* t : mTypes) add(t);
        mTypes.clear();
    }
    ~ListRegistry() override {
        for (ioPacketType* t : mTypes) delete t;
    }

private:
    std::vector<ioPacketType*> mTypes;
};

struct Written {
    Bytes bytes;
    std::int32_t state;
};

inline Written writePacketFile(ioWriteMethod method, const std::vector<std::string>& names,
                               const std::function<void(ioWriteContext&)>& body, bool endFile = true) {
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    ioBufferedStreamOutput out;
    out.attach(&memory);
    std::vector<ioPacketType*> types;
    for (const std::string& n : names) types.push_back(new ioPacketType(n.c_str()));
    ListRegistry registry(false, types);
    Written w;
    // The order from here on matters: the state is taken before the context is deleted, the
    // context goes before its stream is closed, and the bytes are collected last, once the stream
    // is closed.
    ioWriteContext* context = ioCreateWriteContext(&out, method, &registry);
    context->beginFile();
    body(*context);
    if (endFile) context->endFile();
    w.state = context->state();
    delete context;
    out.close();
    w.bytes = contents(memory);
    return w;
}

struct ReadBack {
    std::int32_t state = -1;  // -1: no reader for the header
    std::int32_t form = 0;
    std::vector<std::string> log;
};

using Readers = std::map<std::string, std::function<void(ioReadContext&, std::vector<std::string>&)>>;

// Returns the default ReadBack, with state -1 and form 0, when no reader is created for the
// header.
inline ReadBack readPacketFile(const Bytes& file, const Readers& readers) {
    ReadBack r;
    // Declared before the input stream, so the stream is destroyed before the folder is removed.
    TempFolder tmp;
    writeFile(tmp.file("packets"), file);
    ioBufferedStreamInput in;
    in.open(wide(tmp.file("packets")));
    std::vector<ioPacketType*> types;
    for (const auto& [name, fn] : readers) {
        // Copied to a plain variable because C++17 lambdas cannot capture a structured binding.
        auto f = fn;
        std::vector<std::string>* log = &r.log;
        // An empty reader is passed on as nullptr. Wrapped in the lambda it would look callable,
        // and ScriptedType would not fall back to the base read.
        types.push_back(new ScriptedType(
            name.c_str(),
            f ? std::function<void(ioReadContext&)>([f, log](ioReadContext& c) { f(c, *log); }) : nullptr));
    }
    ListRegistry registry(true, types);
    ioReadContext* context = ioCreateReadContext(&in, &registry);
    if (!context) return r;
    ioClientReadContext client;
    client.context = context;
    context->readPackets(client);
    r.state = context->state();
    r.form = context->form();
    delete context;
    return r;
}

// Captures what the packet layer reports while it lives.
class MessageCapture {
public:
    // The hook is a lambda without captures, so it reaches the lines through the static pointer.
    // Keep one capture alive at a time: a second takes over the pointer, and its destructor
    // removes the hook for both.
    MessageCapture() {
        sLines = &lines;
        ioContext::setMessageHook([](const char* text) { sLines->push_back(text); });
    }
    ~MessageCapture() {
        ioContext::setMessageHook(nullptr);
        sLines = nullptr;
    }
    std::vector<std::string> lines;

private:
    static inline std::vector<std::string>* sLines = nullptr;
};

// Byte order 1 goes with little-endian numbers and 0 with big-endian ones. The method digit is 0
// for text, 1 for binary, 2 for tagged text and 3 for tagged binary. Type numbers 0 and 1 are
// taken by the built-in names, so the first caller's name gets 2, as in "   2 thing".
inline std::string headerAndTable(int byteOrder, int method, const std::vector<std::string>& names) {
    std::string s = "^@\n1\n" + std::to_string(byteOrder) + " " + std::to_string(method) +
                    " 1\n1 2 4 8 4 8 4\n@\n   0 packetFile_string\n   1 packetFile_EOF\n";
    char line[100];
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::snprintf(line, sizeof line, "%4d %s\n", static_cast<int>(i + 2), names[i].c_str());
        s += line;
    }
    return s + "@\n";
}

// A damaged copy of a file: bits flipped, cut short, a byte changed and one
// added, the tail of another file spliced in, or a few bytes dropped.
inline Bytes mutate(const Bytes& seed, const Bytes& other, std::mt19937& gen) {
    // The seed must not be empty, because the draws below take a remainder by the file size.
    Bytes file = seed;
    switch (gen() % 5) {
        case 0:
            // Flips one to four bits; two draws can hit the same bit and cancel out, so the copy
            // may equal the seed.
            for (int k = 1 + static_cast<int>(gen() % 4); k > 0; --k)
                file[gen() % file.size()] ^= static_cast<unsigned char>(1u << (gen() % 8));
            break;
        case 1:
            file.resize(gen() % file.size());
            break;
        case 2: {
            std::size_t at = gen() % file.size();
            file[at] = static_cast<unsigned char>(gen());
            file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), static_cast<unsigned char>(gen()));
            break;
        }
        case 3: {
            // Keeps 0 to size - 1 leading bytes and appends at least one byte of the other file.
            std::size_t cut = gen() % file.size(), from = gen() % other.size();
            file.resize(cut);
            file.insert(file.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            break;
        }
        default: {
            std::size_t at = gen() % file.size();
            // Limited to what is left: in a file of 100 bytes with at = 97, a draw of 6 removes
            // only 3.
            std::size_t n = std::min<std::size_t>(1 + gen() % 8, file.size() - at);
            file.erase(file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(at + n));
            break;
        }
    }
    return file;
}

}  // namespace packet_test
