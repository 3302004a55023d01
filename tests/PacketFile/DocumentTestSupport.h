#pragma once

// Fixtures of the document-file tests: a fake image service (a fixed
// 1500-byte encoding, decodes counted), stand-ins for the document classes
// and their module, a writer that writes a list of objects and a reader
// that collects what is read.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PacketFile/akPFDocumentFile.h"
#include "PacketFile/ioBufferedStream.h"
#include "PacketTestSupport.h"
#include "Support/akBroadcaster.h"
#include "Support/akCallInfo.h"
#include "Support/akRESImageIO.h"
#include "Support/akTxnManager.h"

namespace document_test {

using packet_test::Bytes;

// A size without pixels: all the document file looks at.
class TestImage : public vnImage::Image {
public:
    TestImage(unsigned int typeCode, int width, int height) : Image(typeCode, width, height) {}
    int sizeofPixel() const override { return vnImage::pixelSize(getTypeCode()); }
    std::size_t numBytesUsed() const override { return sizeof(*this); }
    vn::Reference<Image> cloneType() const override { return new TestImage(getTypeCode(), 0, 0); }
    vn::Reference<Image> clone() const override {
        return new TestImage(getTypeCode(), getWidth(), getHeight());
    }
    void resize(int width, int height) override { setSize(width, height); }
    const void* rawData() const override { return nullptr; }
    void* rawData() override { return nullptr; }
};

inline vn::Reference<vnImage::Image> image(int width, int height, unsigned int type = vnImage::kPixelByte4) {
    return vn::Reference<vnImage::Image>(new TestImage(type, width, height));
}

// Encodes every image as the same 1500 bytes; decodes only those bytes.
class FakeImageIO : public akRES::ImageIO {
public:
    static Bytes encoding() {
        Bytes b(1500);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 7 + 3);
        return b;
    }

    void writeImageToMemory(const vn::Reference<vnImage::Image>& picture, unsigned char*& bytes,
                            int& size) override {
        (void)picture;
        ++encodes;
        Bytes b = emptyEncoding ? Bytes() : encoding();
        size = static_cast<int>(b.size());
        bytes = b.empty() ? nullptr : new unsigned char[b.size()];
        std::copy(b.begin(), b.end(), bytes);
    }

    vn::Reference<vnImage::Image> readImageFromMemory(const unsigned char* bytes, int size) override {
        ++decodes;
        if (Bytes(bytes, bytes + size) != encoding()) return vn::Reference<vnImage::Image>();
        return image(64, 64);
    }

    int encodes = 0;
    int decodes = 0;
    bool emptyEncoding = false;
};

// The running application as far as the document file needs it: a message
// bus and the image service in the current call context, and a fixed clock.
class Services {
public:
    static constexpr std::int64_t kSaveTime = 1700000000;

    Services() {
        info.add(&bus);
        info.add<akRES::ImageIO>(&images);
        sCurrent = &info;
        akSupport::CallInfo::setProvider(&current);
        akPF::Header::setClock([]() -> std::int64_t { return kSaveTime; });
    }
    ~Services() {
        akPF::Header::setClock(nullptr);
        akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
        sCurrent = nullptr;
    }

    akSupport::Broadcaster bus;
    FakeImageIO images;
    akSupport::CallInfo info;

private:
    static const akSupport::CallInfo& current() { return *sCurrent; }
    static inline akSupport::CallInfo* sCurrent = nullptr;
};

// --- stand-ins for the document classes -----------------------------------------

class ModuleReadInterface;

// Writes the Int 7 (its value).
class Node : public akTXN::Object {
public:
    Node(akTXN::Manager& manager, int v) : akTXN::Object(manager), value(v) {}
    explicit Node(akPF::ReadInterface& in) : akTXN::Object(*in.txnManager()) {}
    void readPacket(akPF::ReadInterface& in) { value = in.context->readInt(); }
    void writePacket(akPF::WriteInterface& out) const { out.context->writeInt(value); }

    int value = 0;
};

// Writes its value, a reference to its target, a sub-packet with the Float
// weight, and an array group with two Ints it leaves open.
class Link : public akTXN::Object {
public:
    Link(akTXN::Manager& manager, int v, Node* to) : akTXN::Object(manager), value(v), target(to) {}
    explicit Link(akPF::ReadInterface& in) : akTXN::Object(*in.txnManager()), mReading(&in) {}

    void readPacket(akPF::ReadInterface& in) {
        ioReadContext& c = *in.context;
        value = c.readInt();
        target = static_cast<Node*>(c.readObject());
        c.beginSubPacket();
        weight = c.readFloat();
        c.endSubPacket();
        c.beginArray();
        if (c.arrayHasData()) c.readIntArray(pair, 2);
    }
    void writePacket(akPF::WriteInterface& out) const {
        ioWriteContext& c = *out.context;
        c.writeInt(value);
        c.writeReference(target, false);
        c.beginSubPacket();
        c.writeFloat(weight);
        c.endSubPacket();
        c.beginArray();
        c.writeIntArray(pair, 2);
    }
    // Records what reference resolution told the packet types.
    void prepareAfterRead() {
        ioSimplePacketRegistry* types = mReading->registry()->packetTypes();
        linkFlags = types->find("link")->flags();
        nodeFlags = types->find("node")->flags();
        mReading = nullptr;
    }

    int value = 0;
    Node* target = nullptr;
    float weight = 1.5f;
    int pair[2] = {1, 2};
    int linkFlags = -1;
    int nodeFlags = -1;

private:
    akPF::ReadInterface* mReading = nullptr;
};

// The module's own client interfaces; counted so tests see them go.
class ModuleReadInterface : public akPF::BaseReadInterface {
public:
    using BaseReadInterface::BaseReadInterface;
};

class ModuleWriteInterface : public akPF::BaseWriteInterface {
public:
    explicit ModuleWriteInterface(akPF::WriteInterface& owner) : BaseWriteInterface(owner) { ++sLive; }
    ~ModuleWriteInterface() override { --sLive; }
    static inline int sLive = 0;
};

// The test module: registers node and link, in this order, and appends its
// client interface; hooked on the bus once per bus.
inline void registerModule(akPF::RegisterPacketsMsg& message) {
    message.registry()->add<Node>("node");
    message.registry()->add<Link>("link");
    if (message.isWriting())
        message.writeInterface()->clientInterfaces.push_back(
            new ModuleWriteInterface(*message.writeInterface()));
    else
        message.readInterface()->clientInterfaces.push_back(
            new ModuleReadInterface(*message.readInterface()));
}

inline void hookModule(akSupport::Broadcaster& bus,
                       void (*listener)(akPF::RegisterPacketsMsg&) = &registerModule, int key = 0) {
    vnRTB::connectGlobal(bus.getSignal<akPF::RegisterPacketsMsg>(key),
                         new vnRTB::FunctionArgGlobal<akPF::RegisterPacketsMsg&>(listener));
}

// Writes its objects, in order, under their most derived classes.
class ListWriter : public akPF::Writer {
public:
    void writeObjects(akPF::WriteInterface& out) override {
        ++calls;
        for (const akTXN::Object* object : objects) {
            akPF::PacketRegistry::Wrapper* wrapper = out.registry()->wrapperFor(*object);
            ASSERT_NE(wrapper, nullptr) << typeid(*object).name();
            wrapper->writeObject(dynamic_cast<const void*>(object), out);
        }
    }

    std::vector<const akTXN::Object*> objects;
    int calls = 0;
};

// Collects the objects read; owns them until taken.
class CollectingReader : public akPF::Reader {
public:
    explicit CollectingReader(akSupport::Broadcaster& bus) {
        vnRTB::connectMember(bus.getSignal<akPF::RegisterPacketsMsg>(1),
                             new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, CollectingReader>(
                                 this, &CollectingReader::onRegister),
                             client);
    }
    ~CollectingReader() override {
        for (akTXN::Object* object : objects) delete object;
    }

    void onRegister(akPF::RegisterPacketsMsg& message) {
        if (message.isWriting()) return;
        mReading = message.readInterface();
        vnRTB::connectMember(message.registry()->objectsRead,
                             new vnRTB::Function2ArgsMember<vn::TypeInfo, void*, CollectingReader>(
                                 this, &CollectingReader::onObjectRead),
                             client);
    }

    void onObjectRead(vn::TypeInfo type, void* object) {
        ioReadContext& c = *mReading->context;
        definedWhenHeard.push_back(c.objectForReference(c.packetReference()) == object);
        if (onRead) onRead(type, object);
        if (type == vn::TypeInfo::of<Node>())
            objects.push_back(static_cast<Node*>(object));
        else if (type == vn::TypeInfo::of<Link>())
            objects.push_back(static_cast<Link*>(object));
        else if (adopt)
            objects.push_back(adopt(type, object));
        else
            ADD_FAILURE() << "an object of an unexpected class: " << type.name();
    }

    template <class T>
    std::vector<T*> all() const {
        std::vector<T*> out;
        for (akTXN::Object* o : objects)
            if (auto* t = dynamic_cast<T*>(o)) out.push_back(t);
        return out;
    }

    std::vector<akTXN::Object*> objects;
    std::vector<bool> definedWhenHeard;
    std::function<void(vn::TypeInfo, void*)> onRead;
    // Takes over objects of the classes a test adds.
    std::function<akTXN::Object*(vn::TypeInfo, void*)> adopt;

private:
    akPF::ReadInterface* mReading = nullptr;
};

// --- files in memory ---------------------------------------------------------------

// Everything written through a stream on a memory stream, after close.
inline Bytes writeToMemory(const std::function<void(ioBufferedStreamOutput&)>& body) {
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    ioBufferedStreamOutput out;
    out.attach(&memory);
    body(out);
    out.close();
    return packet_test::contents(memory);
}

inline bool readFromMemory(const Bytes& file, akPF::Header& header, akTXN::Manager* manager) {
    vnOS::MemoryIOStream memory;
    packet_test::fill(memory, file);
    ioBufferedStreamInput in;
    in.attach(&memory);
    bool result = akPF::readDocumentFile(in, header, manager);
    in.close();
    return result;
}

// A header filled by init, with the two flags as given (written, patched and
// read back, as a file that announces other layers would be).
inline akPF::Header headerWithFlags(bool compressed, bool checksummed) {
    akPF::Header header;
    EXPECT_TRUE(header.init(image(64, 64)));
    Bytes bytes = writeToMemory([&](ioBufferedStreamOutput& out) { EXPECT_TRUE(header.write(out)); });
    bytes[bytes.size() - 2] = compressed ? 1 : 0;
    bytes[bytes.size() - 1] = checksummed ? 1 : 0;
    akPF::Header patched;
    vnOS::MemoryIOStream memory;
    packet_test::fill(memory, bytes);
    ioBufferedStreamInput in;
    in.attach(&memory);
    EXPECT_TRUE(patched.read(in));
    return patched;
}

// A document file from header bytes and packet-file bytes, passed through
// the layers the flags name.
inline Bytes documentOf(const Bytes& headerBytes, const Bytes& packets, bool compressed, bool checksummed) {
    Bytes file = headerBytes;
    Bytes body = writeToMemory([&](ioBufferedStreamOutput& out) {
        if (checksummed) out.enableChecksum(true);
        if (compressed) out.enableCompression(true);
        out.write(packets.data(), static_cast<std::int32_t>(packets.size()));
    });
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

}  // namespace document_test
