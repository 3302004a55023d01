// Opening a saved document: any file gives either a sound document with its
// own transaction manager or false with nothing handed over, never a crash,
// a leak or undefined behaviour. Every link of what was read names a part
// the document holds, and stays so once the same file is merged into it.
// The document and fabrication packet types are registered as the
// application does; images are PNG as on Linux.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/History/akHSTPackets.h"
#include "Document/Model/akDMDClass.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "DocumentModel/LinkWalk.h"
#include "FuzzSupport.h"
#include "PacketFile/akPFHeader.h"
#include "PacketFile/ioContext.h"
#include "Render/vnImagePNG.h"
#include "Support/akBroadcaster.h"
#include "Support/akCallInfo.h"
#include "Support/akRESImageIO.h"
#include "Support/akTxnManager.h"

namespace {

class PngImageIO : public akRES::ImageIO {
public:
    void writeImageToMemory(const vn::Reference<vnImage::Image>& image, unsigned char*& bytes,
                            int& size) override {
        bytes = nullptr;
        size = 0;
        if (!image) return;
        const std::vector<unsigned char> png = vnImage::writePNG(*image);
        if (png.empty()) return;
        bytes = new unsigned char[png.size()];
        std::copy(png.begin(), png.end(), bytes);
        size = static_cast<int>(png.size());
    }
    vn::Reference<vnImage::Image> readImageFromMemory(const unsigned char* bytes, int size) override {
        if (!bytes || size <= 0) return vn::Reference<vnImage::Image>();
        return vnImage::readPNG(bytes, static_cast<std::size_t>(size));
    }
};

// The services of a running application, made once: the packet hooks
// connect once per bus.
struct Application {
    akSupport::Broadcaster bus;
    PngImageIO images;
    akDMD::ClassRegistry classes;
    akSupport::CallInfo info;
    std::string path;

    Application() {
        info.add(&bus);
        info.add<akRES::ImageIO>(&images);
        sInfo = &info;
        akSupport::CallInfo::setProvider([]() -> const akSupport::CallInfo& { return *sInfo; });
        ioContext::setMessageHook([](const char*) {});
        akHST::registerPacketsHook();
        akDMD::initModule();
        info.add(&classes);
        akDMD::RegisterClassesMsg message(&classes);
        bus.broadcast(message);
        const char* tmp = std::getenv("TMPDIR");
        path =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/document-fuzz-" + std::to_string(getpid()) + ".plyx";
    }
    static inline akSupport::CallInfo* sInfo = nullptr;
};

Application& application() {
    static Application* app = new Application;  // lives to the end: the hooks refer to it
    return *app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Application& app = application();
    std::FILE* file = std::fopen(app.path.c_str(), "wb");
    VN_FUZZ_CHECK(file != nullptr);
    VN_FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size);
    std::fclose(file);

    akTXN::Manager* manager = nullptr;
    akDMD::Document* document = nullptr;
    akPF::Header header;
    const bool read =
        akDMD::readNewDocument(&manager, &document, header, vnString::IString(app.path.c_str()));
    VN_FUZZ_CHECK(read == (manager != nullptr));
    VN_FUZZ_CHECK(read == (document != nullptr));
    if (read) {
        VN_FUZZ_CHECK(header.isValid());
        VN_FUZZ_CHECK(link_walk::Walk(*document).stray.empty());
        // Reading the file again into the document merges a second copy of
        // everything into it, following the links of both.
        akPF::Header again;
        akDMD::readObjectsInto(manager, document, again, vnString::IString(app.path.c_str()));
        VN_FUZZ_CHECK(link_walk::Walk(*document).stray.empty());
        document->destroyDocument();
        manager->clear();
        delete manager;
    }
    std::remove(app.path.c_str());
    return 0;
}
