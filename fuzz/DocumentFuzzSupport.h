// The services of a running application for the targets that read saved
// documents: images are PNG as on Linux, an image attribute read enters its
// key into a resource cache as in the application, and the document and
// fabrication packet types are registered as the application registers them.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/History/akHSTPackets.h"
#include "Document/Model/akDMDClass.h"
#include "PacketFile/ioContext.h"
#include "Render/vnImagePNG.h"
#include "Support/akBroadcaster.h"
#include "Support/akCallInfo.h"
#include "Support/akRESImageIO.h"
#include "Support/vnKRCache.h"

namespace docfuzz {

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

// Made once per process and kept to its end: the packet hooks connect once
// per bus and refer to it. path is a scratch file of the target's own.
struct Services {
    akSupport::Broadcaster bus;
    PngImageIO images;
    akDMD::ClassRegistry classes;
    // Without a memory limit nothing is paged out, so no page file is written.
    vnKRCache::Manager cache{vnString::IString(temporaryFolder().c_str())};
    akSupport::CallInfo info;
    std::string path;

    static std::string temporaryFolder() {
        const char* tmp = std::getenv("TMPDIR");
        return tmp && *tmp ? tmp : "/tmp";
    }

    explicit Services(const char* name) {
        info.add(&bus);
        info.add<akRES::ImageIO>(&images);
        info.add(&cache);
        vnKRCache::Manager::setInstanceFunction([this]() -> vnKRCache::Manager& { return cache; });
        sInfo = &info;
        akSupport::CallInfo::setProvider([]() -> const akSupport::CallInfo& { return *sInfo; });
        ioContext::setMessageHook([](const char*) {});
        akHST::registerPacketsHook();
        akDMD::initModule();
        info.add(&classes);
        akDMD::RegisterClassesMsg message(&classes);
        bus.broadcast(message);
        path = temporaryFolder() + "/" + name + "-" + std::to_string(getpid()) + ".plyx";
    }
    static inline akSupport::CallInfo* sInfo = nullptr;
};

}  // namespace docfuzz
