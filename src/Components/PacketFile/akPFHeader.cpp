/*
 * Builds, stores and reloads the block that precedes a document's packets: signature, save time,
 * encoded thumbnail, project name, version and two layer flags. init() fills a header for saving,
 * write() and read() handle the same fields in the same order, and thumbnail() decodes the image
 * bytes on demand. The block itself passes through the plain stream, because the caller switches
 * on checksums and compression only after learning the flags from it. Numbers are stored with the
 * high byte first, whatever the machine's own order.
 */
#include "PacketFile/akPFHeader.h"

#include <algorithm>
#include <ctime>

#include "PacketFile/ioBufferedStream.h"
#include "Support/akCallInfo.h"
#include "Support/akRESImageIO.h"
#include "Support/akUnits.h"

namespace akPF {

namespace {

std::int64_t systemClock() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Shared by all headers; while it is null, init() takes the system time.
Header::Clock sClock = nullptr;

akRES::ImageIO* imageService() { return akSupport::CallInfo::current().get<akRES::ImageIO>(); }

// The high byte goes first: 0x01020304 is written as 1, 2, 3, 4.
void putWord(ioBufferedStreamOutput& stream, std::uint32_t word) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(word >> 24),
                                    static_cast<unsigned char>(word >> 16),
                                    static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)};
    stream.write(bytes, 4);
}

// Bytes that do not arrive stay zero, so a zero result may mean a failed read; callers have to
// check the stream status.
std::uint32_t getWord(ioBufferedStreamInput& stream) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    stream.read(bytes, 4);
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 |
           bytes[3];
}

}  // namespace

Header::Header() = default;

const vnOS::Uuid& Header::documentSignature() {
    static const vnOS::Uuid signature(0xCC7D4E1F, 0xF80D421F, 0xBE9B21A3, 0x7E5A0002);
    return signature;
}

void Header::setClock(Clock clock) { sClock = clock; }

void Header::reset() {
    mSignature = vnOS::Uuid();
    mSaveTime = 0;
    mThumbnail = nullptr;
    mProjectName = vnString::CString();
    mVersion[0] = mVersion[1] = mVersion[2] = 0;
    mCompressed = mChecksummed = mValid = false;
    mDecodeTried = false;
}

// Returns false for a null, oversized or differently typed image and leaves the header reset and
// not valid. If encoding yields no bytes it still returns true, but write() then refuses the
// header.
bool Header::init(const vn::Reference<vnImage::Image>& thumbnail, bool rewrite) {
    (void)rewrite;  // a rewrite is compressed and checksummed like a save
    // Hold the argument before the reset: it may be our own cached image.
    vn::Reference<vnImage::Image> image = thumbnail;
    reset();
    if (!image || image->getTypeCode() != vnImage::kPixelByte4 || image->getWidth() > kMaxThumbnailSide ||
        image->getHeight() > kMaxThumbnailSide)
        return false;
    mSignature = documentSignature();
    mSaveTime = sClock ? sClock() : systemClock();
    mThumbnail = image;

    // Starts as null so that the delete[] below is harmless when no image service is present.
    unsigned char* bytes = nullptr;
    int size = 0;
    if (akRES::ImageIO* service = imageService()) service->writeImageToMemory(image, bytes, size);
    mThumbnailData.clear();
    if (bytes && size > 0) {
        mThumbnailData.resize(size);
        std::copy(bytes, bytes + size, mThumbnailData.data());
    }
    delete[] bytes;

    mProjectName = akSupport::projectName();
    mVersion[0] = akSupport::versionMajor();
    mVersion[1] = akSupport::versionMinor();
    mVersion[2] = akSupport::versionPatch();
    mCompressed = mChecksummed = mValid = true;
    return true;
}

bool Header::write(ioBufferedStreamOutput& stream) const {
    const std::uint32_t n = static_cast<std::uint32_t>(mThumbnailData.size());
    const std::uint32_t l = static_cast<std::uint32_t>(mProjectName.length());
    // These are the bounds read() applies, checked before the first byte so that a refused header
    // leaves the stream untouched.
    if (n == 0 || n > kMaxThumbnailBytes || l == 0 || l > kMaxNameBytes) return false;

    unsigned char signature[16];
    mSignature.toBytes(signature);
    stream.write(signature, 16);
    const std::uint64_t time = static_cast<std::uint64_t>(mSaveTime);
    putWord(stream, static_cast<std::uint32_t>(time >> 32));
    putWord(stream, static_cast<std::uint32_t>(time));
    putWord(stream, n);
    stream.write(mThumbnailData.data(), static_cast<std::int32_t>(n));
    putWord(stream, l);
    stream.write(mProjectName.c_str(), static_cast<std::int32_t>(l));
    for (int v : mVersion) putWord(stream, static_cast<std::uint32_t>(v));
    stream.putChar(mCompressed ? 1 : 0);
    stream.putChar(mChecksummed ? 1 : 0);
    return stream.status() == ioStreamGood;
}

bool Header::read(ioBufferedStreamInput& stream) {
    reset();
    unsigned char bytes[16] = {};
    stream.read(bytes, 16);
    vnOS::Uuid signature;
    signature.fromBytes(bytes);
    // A foreign or truncated file stops here, before any length in it is used.
    if (stream.status() != ioStreamGood || signature != documentSignature()) return false;
    mSignature = signature;

    // Two statements fix the order of the reads; within one expression the compiler could take the
    // low half first.
    const std::uint64_t high = getWord(stream);
    const std::uint64_t low = getWord(stream);
    if (stream.status() != ioStreamGood) return false;
    mSaveTime = static_cast<std::int64_t>(high << 32 | low);

    const std::uint32_t n = getWord(stream);
    if (stream.status() != ioStreamGood || n == 0 || n > kMaxThumbnailBytes) return false;
    // Read in growing pieces: a damaged count in a short file fails at the
    // end of the file instead of sizing a block for bytes that are not there.
    mThumbnailData.clear();
    for (std::uint32_t have = 0; have < n;) {
        // The block starts at 65536 bytes and doubles up to n: for n = 200000 the sizes are 65536,
        // 131072 and 200000.
        const std::uint32_t next = std::min<std::uint32_t>(n, std::max<std::uint32_t>(65536, 2 * have));
        mThumbnailData.resize(static_cast<int>(next));
        stream.read(mThumbnailData.data() + have, static_cast<std::int32_t>(next - have));
        if (stream.status() != ioStreamGood) {
            mThumbnailData.clear();
            return false;
        }
        have = next;
    }

    const std::uint32_t l = getWord(stream);
    if (stream.status() != ioStreamGood || l == 0 || l > kMaxNameBytes) return false;
    // The extra zeroed byte ends the string even when the name has the full permitted length.
    char name[kMaxNameBytes + 1] = {};
    stream.read(name, static_cast<std::int32_t>(l));
    // A zero byte inside the name ends it.
    mProjectName = vnString::CString(name);

    for (int& v : mVersion) v = static_cast<int>(getWord(stream));
    mCompressed = stream.getChar() != 0;
    mChecksummed = stream.getChar() != 0;
    // This one status check covers the name, the version numbers and both flags.
    mValid = stream.status() == ioStreamGood;
    return mValid;
}

// Decodes at most once after a reset. A failed attempt is remembered, so later calls return null
// without trying again; after init() the caller's image is returned as it is.
vn::Reference<vnImage::Image> Header::thumbnail() {
    if (mThumbnail || mDecodeTried || mThumbnailData.empty()) return mThumbnail;
    mDecodeTried = true;
    if (akRES::ImageIO* service = imageService())
        mThumbnail = service->readImageFromMemory(mThumbnailData.data(), mThumbnailData.size());
    return mThumbnail;
}

// The text has no leading dot, so code that builds a file name from it must add one.
const vnString::CString& documentExtension() {
    static const vnString::CString extension("plyx");
    return extension;
}

}  // namespace akPF
