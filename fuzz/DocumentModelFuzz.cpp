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
#include "DocumentFuzzSupport.h"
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

using Application = docfuzz::Services;

Application& application() {
    static Application* app = new Application("document-fuzz");  // lives to the end: the hooks refer to it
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
