// Saving and opening a document of 100,000 small objects through the whole
// road (header, layers, type-tagged or plain packets, the atomic save with
// its sync, the registry and the objects-read signal), with both layers,
// checksum framing only and no layer, typed and untyped. Beside it, the
// peer: the same number of bytes written, synced and read back with plain
// write and read calls on a file in the same folder.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/vnOSStream.h"
#include "PacketFile/akPFDocumentFile.h"
#include "PacketFile/ioBufferedStream.h"
#include "Support/akBroadcaster.h"
#include "Support/akCallInfo.h"
#include "Support/akRESImageIO.h"
#include "Support/akTxnManager.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kObjects = 100000;

vn::Reference<vnImage::Image> thumbnail() {
    vn::Reference<vnImage::Image> image = vnImage::createImage(vnImage::kPixelByte4);
    image->resize(64, 64);
    return image;
}

// Stands for the host's PNG service: a fixed block of 1500 bytes.
class FixedImageIO : public akRES::ImageIO {
public:
    // Hands over a block allocated with new[] and keeps no pointer to it, so releasing it falls to
    // the caller. No encoding takes place, which keeps image work out of the measured save.
    void writeImageToMemory(const vn::Reference<vnImage::Image>&, unsigned char*& bytes, int& size) override {
        size = 1500;
        bytes = new unsigned char[1500];
        // The cast keeps the low byte, so the pattern wraps: i = 36 gives 255 and i = 37 gives
        // 262, stored as 6.
        for (int i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    // Ignores the bytes and returns a new 64 x 64 image, so opening pays for no decoding either.
    vn::Reference<vnImage::Image> readImageFromMemory(const unsigned char*, int) override {
        return thumbnail();
    }
};

// A small document object: a number, a position, a reference to the object
// written before it and a short array.
class Item : public akTXN::Object {
public:
    Item(akTXN::Manager& manager, int i, Item* before) : akTXN::Object(manager), id(i), previous(before) {
        for (int k = 0; k < 3; ++k) position[k] = 0.25 * (i + k);
    }
    // Only the manager is taken from the input here; id, previous and position keep their defaults
    // until readPacket fills them.
    explicit Item(akPF::ReadInterface& in) : akTXN::Object(*in.txnManager()) {}
    // The calls must mirror writePacket in order and kind: number, reference, array start, three
    // doubles. A change to one side needs the same change in the other.
    void readPacket(akPF::ReadInterface& in) {
        ioReadContext& c = *in.context;
        id = c.readInt();
        // An item refers only to the one created just before it, and ItemWriter writes in creation
        // order, so the packet referred to comes earlier in the file.
        previous = static_cast<Item*>(c.readObject());
        c.beginArray();
        c.readDoubleArray(position, 3);
    }
    void writePacket(akPF::WriteInterface& out) const {
        ioWriteContext& c = *out.context;
        c.writeInt(id);
        c.writeReference(previous, false);
        c.beginArray();
        c.writeDoubleArray(position, 3);
    }

    int id = 0;
    // Not owned: the items vector of the writer or reader holds the object. The first item of the
    // chain has null here.
    Item* previous = nullptr;
    double position[3] = {0, 0, 0};
};

void registerItems(akPF::RegisterPacketsMsg& message) { message.registry()->add<Item>("item"); }

// The wrapper is looked up once by type and reused for the whole list, so the lookup is not paid
// per object. Items go out in vector order, which keeps each reference pointing backwards.
class ItemWriter : public akPF::Writer {
public:
    void writeObjects(akPF::WriteInterface& out) override {
        akPF::PacketRegistry::Wrapper* wrapper = out.registry()->wrapperFor(vn::TypeInfo::of<Item>());
        for (const auto& item : items) wrapper->writeObject(item.get(), out);
    }
    std::vector<std::unique_ptr<Item>> items;
};

// Subscribes in two steps: the constructor connects to the registration message, and that message
// gives access to the registry whose objectsRead signal then delivers the objects. It must
// therefore exist before readDocumentFile is called.
class ItemReader : public akPF::Reader {
public:
    explicit ItemReader(akSupport::Broadcaster& bus) {
        vnRTB::connectMember(bus.getSignal<akPF::RegisterPacketsMsg>(1),
                             new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, ItemReader>(
                                 this, &ItemReader::onRegister),
                             client);
    }
    void onRegister(akPF::RegisterPacketsMsg& message) {
        // The same message type serves saving and opening; when saving there are no objects to
        // collect.
        if (message.isWriting()) return;
        vnRTB::connectMember(
            message.registry()->objectsRead,
            new vnRTB::Function2ArgsMember<vn::TypeInfo, void*, ItemReader>(this, &ItemReader::onObjectRead),
            client);
    }
    // Takes ownership of the object. The cast from void* checks nothing and holds because Item is
    // the one type this benchmark registers.
    void onObjectRead(vn::TypeInfo, void* object) { items.emplace_back(static_cast<Item*>(object)); }
    std::vector<std::unique_ptr<Item>> items;
};

// The provider is a plain function and can capture nothing, so the benchmark's local CallInfo is
// reached through this pointer. It has to be set before currentInfo is called, since that
// dereferences it unchecked.
akSupport::CallInfo* gInfo = nullptr;
const akSupport::CallInfo& currentInfo() { return *gInfo; }

// A header filled for saving, with the layer flags as given.
akPF::Header headerWith(bool compressed, bool checksummed) {
    akPF::Header filled;
    filled.init(thumbnail());
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    {
        // The inner scope finishes the buffered output before the memory stream is closed and its
        // blocks are gathered.
        ioBufferedStreamOutput out;
        out.attach(&memory);
        filled.write(out);
        out.close();
    }
    memory.close();
    std::vector<unsigned char> bytes;
    for (const auto& block : memory.getBlocks())
        bytes.insert(bytes.end(), block->getData(), block->getData() + block->getSize());
    // The two layer flags are the last two bytes of the written header, compression first; a bool
    // stores as 0 or 1.
    bytes[bytes.size() - 2] = compressed;
    bytes[bytes.size() - 1] = checksummed;
    vnOS::MemoryIOStream patched;
    patched.openForWrite();
    patched.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr);
    patched.openForRead();
    ioBufferedStreamInput in;
    in.attach(&patched);
    akPF::Header header;
    // Guards the patch above: if the header layout changes and the flags move, the run aborts
    // instead of timing the wrong layers.
    if (!header.read(in) || header.isCompressed() != compressed || header.isChecksummed() != checksummed)
        std::abort();
    return header;
}

// The peer: size bytes written, synced and read back with plain calls.
double rawRoundTrip(const std::string& path, const std::vector<char>& data) {
    auto t0 = Clock::now();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    for (std::size_t at = 0; at < data.size();) {
        // At most 256 KiB per call, so 600,000 bytes go as 262,144, 262,144 and 75,712. A call may
        // take fewer, hence the advance by n and not by the amount asked for.
        ssize_t n = ::write(fd, data.data() + at, std::min<std::size_t>(262144, data.size() - at));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    std::vector<char> back(data.size());
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    for (std::size_t at = 0; at < back.size();) {
        ssize_t n = ::read(fd, back.data() + at, std::min<std::size_t>(262144, back.size() - at));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(back.data());
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_Document100kObjects(benchmark::State& state) {
    const int layers = static_cast<int>(state.range(0));  // 0 both, 1 checksum only, 2 none
    const bool typed = state.range(1) != 0;
    const char* names[] = {"LZW+checksum", "checksum", "no layer"};
    state.SetLabel(std::string(names[layers]) + (typed ? ", typed" : ", untyped"));

    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vnDocumentBench.XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string path = folder + "/bench.plyx";

    akSupport::Broadcaster bus;
    FixedImageIO images;
    akSupport::CallInfo info;
    info.add(&bus);
    info.add<akRES::ImageIO>(&images);
    gInfo = &info;
    // The save and open calls receive neither the bus nor the image service as arguments, so the
    // provider is installed before the header is built or a file is touched.
    akSupport::CallInfo::setProvider(&currentInfo);
    vnRTB::connectGlobal(bus.getSignal<akPF::RegisterPacketsMsg>(0),
                         new vnRTB::FunctionArgGlobal<akPF::RegisterPacketsMsg&>(&registerItems));

    akTXN::Manager manager;
    ItemWriter writer;
    // back() is evaluated before the new item joins the vector, so it still names the previous
    // one; item 0 gets null.
    for (int i = 0; i < kObjects; ++i)
        writer.items.emplace_back(new Item(manager, i, i ? writer.items.back().get() : nullptr));
    // Layers 0 gives both flags, 1 the checksum alone and 2 neither.
    const akPF::Header header = headerWith(layers == 0, layers <= 1);

    double save = 0, open = 0, peer = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!akPF::saveDocumentFile(vnString::IString(path.c_str()), header, writer, typed))
            state.SkipWithError("save failed");
        auto t1 = Clock::now();
        {
            // Constructed after t1, so connecting the reader counts as part of opening.
            ItemReader reader(bus);
            ioBufferedStreamInput in;
            in.open(vnString::IString(path.c_str()));
            akPF::Header back;
            // The count is checked too, so a file that opens but delivers fewer objects is not
            // reported as a good run.
            if (!akPF::readDocumentFile(in, back, &manager) || reader.items.size() != kObjects)
                state.SkipWithError("open failed");
            in.close();
            // Taken before the scope ends, so destroying the 100,000 items read is left out of the
            // opening time.
            open += std::chrono::duration<double>(Clock::now() - t1).count();
        }
        save += std::chrono::duration<double>(t1 - t0).count();
        bytes = std::filesystem::file_size(path);
        // The filler vector is built before rawRoundTrip starts its clock. It has the size of the
        // file just saved, so the peer moves as many bytes as this layer setting produced.
        peer += rawRoundTrip(folder + "/raw", std::vector<char>(bytes, 'x'));
    }
    // The times are sums over the iterations while mb is one file, hence the factor n: 5 MB, 3
    // iterations and 0.5 s in total give 30 MB/s.
    const double n = static_cast<double>(state.iterations());
    const double mb = static_cast<double>(bytes) / 1e6;
    state.counters["file_MB"] = mb;
    state.counters["save_MBps"] = mb * n / save;
    state.counters["open_MBps"] = mb * n / open;
    state.counters["save_objps"] = kObjects * n / save;
    state.counters["open_objps"] = kObjects * n / open;
    state.counters["raw_MBps"] = mb * n / peer;
    // Peer time over own time, so higher is better: 0.1 s against 0.4 s gives 0.25, a quarter of
    // the raw speed.
    state.counters["ours_per_raw"] = peer / (save + open);

    // Puts back an empty provider while info, bus and images still exist, so that none is
    // reachable through it after this function returns.
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    std::filesystem::remove_all(folder);
}
// Six runs, each layer setting typed and untyped. The time the framework prints covers the whole
// loop body, the raw peer included; only the counters separate them.
BENCHMARK(BM_Document100kObjects)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
