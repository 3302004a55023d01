#pragma once

// Images in packet files: one "vn.st.image" packet that defines the image
// as its object, then parcels of at most 1,024 pixel values that refer to
// it. The older "vn.st.bitmap" form is read, never written.
//
// Parcels whose reference names no image, or whose range falls outside the
// image's storage, are skipped and reported through the packet layer's
// message function.

#include <vector>

#include "Base/vnImage.h"
#include "PacketFile/ioContext.h"
#include "PacketFile/ioPacketType.h"

namespace vnImage {

// Values per parcel.
inline constexpr int kImageParcelValues = 1024;

namespace packetFile {

// The reading state of one file. Every image read stays alive as long as
// the interface (and as long as anyone else holds it).
class ReadInterface : public ioClientReadContext {
public:
    explicit ReadInterface(ioReadContext* readContext);
    ~ReadInterface() override;

    void readImage(ioClientReadContext& client);
    void readImageParcel(ioClientReadContext& client);
    void readBitmap(ioClientReadContext& client);
    void readBitmapParcel(ioClientReadContext& client);

    const std::vector<vn::Reference<Image>>& getImages() const { return mImages; }

private:
    ioReadContext& reader(ioClientReadContext& client) const;
    Image* resolve(ioReadContext& c);

    std::vector<vn::Reference<Image>> mImages;
};

// Writes the image packet and its parcels; nothing for a null image.
void writeImage(ioWriteContext& context, const Image* image);

}  // namespace packetFile

// Writes count values as parcels of the named type referring to object.
void ioWriteLargeArray(ioWriteContext& context, const char* typeName, const void* object, int count,
                       const char* values);
void ioWriteLargeArray(ioWriteContext& context, const char* typeName, const void* object, int count,
                       const short* values);
void ioWriteLargeArray(ioWriteContext& context, const char* typeName, const void* object, int count,
                       const int* values);
void ioWriteLargeArray(ioWriteContext& context, const char* typeName, const void* object, int count,
                       const float* values);

// The packet type of the family: calls its member of the read interface, or
// skips the packet when there is none (the write side).
class imagePacket : public ioPacketType {
public:
    using Callback = void (packetFile::ReadInterface::*)(ioClientReadContext&);

    imagePacket(const char* name, packetFile::ReadInterface* readInterface, Callback callback)
        : ioPacketType(name), mInterface(readInterface), mCallback(callback) {}
    void read(ioClientReadContext& client) override;

private:
    packetFile::ReadInterface* mInterface;
    Callback mCallback;
};

// Adds "vn.st.image", "vn.st.image.parcel", "vn.st.bitmap" and
// "vn.st.bitmap.parcel", in that order; the interface is null when writing.
void registerImagePacketTypes(ioPacketRegistry& registry, packetFile::ReadInterface* readInterface);

}  // namespace vnImage
