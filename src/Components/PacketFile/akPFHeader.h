#pragma once

// The header of a document file: a fixed signature, the save time, the
// encoded thumbnail, the project name, the version and the flags that say
// which stream layers the rest of the file passes through. It is read and
// written directly on the buffered stream, before any layer is on, so a
// document list can show thumbnails and names without reading documents.

#include <cstdint>

#include "Base/vnImage.h"
#include "Base/vnOSSystem.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"

class ioBufferedStreamInput;
class ioBufferedStreamOutput;

namespace akPF {

class Header {
public:
    // Seconds since 1970-01-01 00:00 UTC.
    using Clock = std::int64_t (*)();

    // Thumbnail byte counts above this are refused: a 1024 by 1024 PNG stays
    // well below it, and a damaged count must not size a huge block.
    static constexpr std::uint32_t kMaxThumbnailBytes = 16u << 20;
    static constexpr std::uint32_t kMaxNameBytes = 127;
    static constexpr int kMaxThumbnailSide = 1024;

    // Empty and invalid.
    Header();

    // Fills the header for saving from a four-byte image of at most 1024 by
    // 1024 pixels; false (header reset and invalid) for any other image. The
    // image service of the current call context encodes the thumbnail. Both
    // layer flags are set whatever rewrite says.
    bool init(const vn::Reference<vnImage::Image>& thumbnail, bool rewrite = false);
    // False, writing nothing, for a header that read would reject (no
    // thumbnail bytes, too many of them, a name outside 1 to 127 bytes);
    // otherwise true when the stream reports no error afterwards.
    bool write(ioBufferedStreamOutput& stream) const;
    // Resets the header and reads it; returns whether it is now valid.
    bool read(ioBufferedStreamInput& stream);

    bool isValid() const { return mValid; }
    bool isCompressed() const { return mCompressed; }
    bool isChecksummed() const { return mChecksummed; }
    const vn::vector<unsigned char>& thumbnailData() const { return mThumbnailData; }
    // The decoded thumbnail: decoded by the image service of the current
    // call context on the first call and kept; empty without bytes.
    vn::Reference<vnImage::Image> thumbnail();

    const vnOS::Uuid& signature() const { return mSignature; }
    std::int64_t saveTime() const { return mSaveTime; }
    const vnString::CString& projectName() const { return mProjectName; }
    int versionMajor() const { return mVersion[0]; }
    int versionMinor() const { return mVersion[1]; }
    int versionPatch() const { return mVersion[2]; }

    // The signature every document file starts with.
    static const vnOS::Uuid& documentSignature();
    // The clock init reads; null restores the C library's clock.
    static void setClock(Clock clock);

private:
    void reset();

    vnOS::Uuid mSignature;
    std::int64_t mSaveTime = 0;
    vn::Reference<vnImage::Image> mThumbnail;
    vn::vector<unsigned char> mThumbnailData;
    vnString::CString mProjectName;
    int mVersion[3] = {0, 0, 0};
    bool mCompressed = false;
    bool mChecksummed = false;
    bool mValid = false;
    bool mDecodeTried = false;  // a failed decode is not repeated either
};

// "plyx", the extension of document files.
const vnString::CString& documentExtension();

}  // namespace akPF
