/*
 * Writes images to a packet stream and builds them again from it. An image goes out as one header
 * packet with its type, size and repeat flags, followed by parcels that each carry a reference to
 * it, an offset, a count and a run of values. On reading, the header handlers create the image,
 * keep it in mImages and define it as the packet's object; the parcel handlers look it up there
 * and fill in their run. A header therefore has to come before its parcels. Offsets and counts are
 * in stored values, not pixels or bytes.
 */
#include "Render/vnImagePackets.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace vnImage {

namespace {

// Bytes per stored value of a type code: the element of its parcel arrays.
int elementSize(unsigned int code) {
    // A four-byte pixel counts as four values of one byte and a half-float pixel as four of two,
    // so a parcel may begin or end in the middle of a pixel.
    switch (code) {
        case kPixelByte:
        case kPixelByte4:
            return 1;
        case kPixelHalf4:
            return 2;
        default:
            return 4;
    }
}

// The product is taken in 64 bits, and a side below 1 gives 0 rather than a negative size.
std::int64_t storageBytes(const Image& image) {
    if (image.getWidth() < 1 || image.getHeight() < 1) return 0;
    return std::int64_t(image.getWidth()) * image.getHeight() * image.sizeofPixel();
}

// Cuts the values into runs of at most kImageParcelValues. With a limit of P, 2P + 5 values give
// parcels at offsets 0, P and 2P, the last holding 5; a count of 0 writes nothing. The field order
// here is the one readImageParcel reads back.
template <class T, class Write>
void writeParcels(ioWriteContext& context, const char* typeName, const void* object, int count,
                  const T* values, Write write) {
    for (int offset = 0; offset < count; offset += kImageParcelValues) {
        const int n = std::min(kImageParcelValues, count - offset);
        context.beginPacket(typeName, nullptr);
        context.writeReference(object, false);
        context.writeInt(offset);
        context.writeInt(n);
        write(values + offset, n);
        context.endPacket();
    }
}

}  // namespace

// The overloads differ only in the array call they hand to writeParcels; count is the number of
// array elements.
void ioWriteLargeArray(ioWriteContext& context, const char* typeName, const void* object, int count,
                       const char* values) {
    writeParcels(context, typeName, object, count, values,
                 [&](const char* v, int n) { context.writeCharArray(v, n); });
}

void ioWriteLargeArray(ioWriteContext& context, const char* typeName, const void* object, int count,
                       const short* values) {
    writeParcels(context, typeName, object, count, values,
                 [&](const short* v, int n) { context.writeShortArray(v, n); });
}

void ioWriteLargeArray(ioWriteContext& context, const char* typeName, const void* object, int count,
                       const int* values) {
    writeParcels(context, typeName, object, count, values,
                 [&](const int* v, int n) { context.writeIntArray(v, n); });
}

void ioWriteLargeArray(ioWriteContext& context, const char* typeName, const void* object, int count,
                       const float* values) {
    writeParcels(context, typeName, object, count, values,
                 [&](const float* v, int n) { context.writeFloatArray(v, n); });
}

namespace packetFile {

void writeImage(ioWriteContext& context, const Image* image) {
    if (!image) return;
    const unsigned int code = image->getTypeCode();
    // Checked before the packet is begun, so a refused image leaves nothing in the stream.
    if (code > kLastStoredPixelType) {
        ioContext::message("vnImage: an image of pixel type %u is not written to files\n", code);
        return;
    }
    context.beginPacket("vn.st.image", image);
    context.writeInt(int(code));
    context.writeInt(image->getWidth());
    context.writeInt(image->getHeight());
    context.writeBool(image->repeatS);
    context.writeBool(image->repeatT);
    context.endPacket();

    const void* data = image->rawData();
    // An image without pixels is complete with its header alone; the reader still gets its size
    // and flags.
    if (!data) return;
    const std::int64_t bytes = storageBytes(*image);
    // A 10 × 10 half-float image has 800 bytes, which makes 400 values of two bytes.
    const int count = int(bytes / elementSize(code));
    switch (code) {
        case kPixelByte:
        case kPixelByte4:
            ioWriteLargeArray(context, "vn.st.image.parcel", image, count, static_cast<const char*>(data));
            break;
        // Unsigned pixels travel as int: the width is the same and the bits are not interpreted
        // here. Half floats go as short in the same way. readImageParcel has to pick the matching
        // array call for each code.
        case kPixelUInt:
        case kPixelInt4:
            ioWriteLargeArray(context, "vn.st.image.parcel", image, count, static_cast<const int*>(data));
            break;
        case kPixelHalf4:
            ioWriteLargeArray(context, "vn.st.image.parcel", image, count, static_cast<const short*>(data));
            break;
        default:
            ioWriteLargeArray(context, "vn.st.image.parcel", image, count, static_cast<const float*>(data));
            break;
    }
}

namespace {

// A size read from a file: not negative, and a byte count an int can hold.
bool sensibleSize(int width, int height, int pixelBytes) {
    // For pixels of 16 bytes the limit is 134,217,727 pixels: 11585 × 11585 passes and 11586 ×
    // 11586 is refused.
    if (width < 0 || height < 0) return false;
    if (pixelBytes <= 0) return true;
    // Divided, not multiplied: width × height × pixelBytes can pass 64 bits.
    return std::int64_t(width) * height <= INT_MAX / pixelBytes;
}

// The packet's object becomes null: its parcels find no image and are skipped.
void refuseImage(ioReadContext& c, const char* name, int width, int height) {
    c.defineObject(nullptr);
    ioContext::message("vnImage: refused a %s packet of %d x %d pixels\n", name, width, height);
}

}  // namespace

ReadInterface::ReadInterface(ioReadContext* readContext) { context = readContext; }

ReadInterface::~ReadInterface() = default;

// A context given to the constructor takes precedence; without one, the client's own is used.
ioReadContext& ReadInterface::reader(ioClientReadContext& client) const {
    return context ? *context : *client.context;
}

// The object read is an untyped pointer, so it is compared with the images made here and never
// cast. A null, or an object of some other kind, matches none and gives null.
Image* ReadInterface::resolve(ioReadContext& c) {
    void* object = c.readObject();
    for (const vn::Reference<Image>& image : mImages)
        if (image.get() == object) return image.get();
    return nullptr;
}

// The fields are read in the order writeImage wrote them, and before any check that may return.
void ReadInterface::readImage(ioClientReadContext& client) {
    ioReadContext& c = reader(client);
    const int code = c.readInt();
    const int width = c.readInt();
    const int height = c.readInt();
    const bool repeatS = c.readBool();
    const bool repeatT = c.readBool();
    if (code < 0 || unsigned(code) > kLastStoredPixelType) return;
    if (!sensibleSize(width, height, pixelSize(unsigned(code))))
        return refuseImage(c, "vn.st.image", width, height);
    vn::Reference<Image> image = createImage(unsigned(code));
    image->resize(width, height);
    image->repeatS = repeatS;
    image->repeatT = repeatT;
    // The list's reference keeps the image alive for the parcels that follow, and resolve finds
    // only what is in it.
    mImages.push_back(image);
    c.defineObject(image.get());
}

namespace {

// Whether [offset, offset + count) lies within the image's values.
bool inStorage(const Image& image, int offset, int count, int elementBytes) {
    // The range is counted in values: a 4 × 4 three-float image has 48, so offset 40 with count 8
    // fits and count 9 does not. The sum is made in 64 bits because two large ints from the file
    // could overflow an int.
    const std::int64_t values = storageBytes(image) / elementBytes;
    return image.rawData() && offset >= 0 && count >= 0 && std::int64_t(offset) + count <= values &&
           count <= kImageParcelValues;
}

void skipParcel(ioReadContext& c, const char* name, const char* reason) {
    c.cancelPacket();
    ioContext::message("vnImage: skipped a %s packet: %s\n", name, reason);
}

}  // namespace

void ReadInterface::readImageParcel(ioClientReadContext& client) {
    ioReadContext& c = reader(client);
    Image* image = resolve(c);
    if (!image) return skipParcel(c, "vn.st.image.parcel", "its reference names no image");
    const unsigned int code = image->getTypeCode();
    // elementSize answers 4 for a code it does not know, so such a code has to stop here.
    if (code > kPixelFloat4) return;
    const int offset = c.readInt();
    const int count = c.readInt();
    const int element = elementSize(code);
    // This must come before the read, which writes count values straight into the image's storage.
    if (!inStorage(*image, offset, count, element))
        return skipParcel(c, "vn.st.image.parcel", "its range lies outside the image");
    // The offset becomes bytes here: value 12 of a half-float image starts at byte 24.
    char* base = static_cast<char*>(image->rawData()) + std::size_t(offset) * std::size_t(element);
    switch (element) {
        case 1:
            c.readCharArray(base, count);
            break;
        case 2:
            c.readShortArray(reinterpret_cast<short*>(base), count);
            break;
        default:
            // The element size alone cannot tell integers from floats, so the type code decides,
            // matching the choice made in writeImage.
            if (code == kPixelUInt || code == kPixelInt4)
                c.readIntArray(reinterpret_cast<int*>(base), count);
            else
                c.readFloatArray(reinterpret_cast<float*>(base), count);
            break;
    }
}

void ReadInterface::readBitmap(ioClientReadContext& client) {
    ioReadContext& c = reader(client);
    const int kind = c.readInt();
    const int width = c.readInt();
    const int height = c.readInt();
    bool repeatS = false, repeatT = false;
    c.beginArray();
    // The repeat flags are optional in this packet; without them both stay false.
    if (c.arrayHasData()) {
        repeatS = c.readBool();
        repeatT = c.readBool();
    }
    vn::Reference<Image> image;
    // Here kind is the number of bytes per pixel, not a pixel type code. Any value but 4 or 1
    // leaves the image null, and the packet's object is then defined as null.
    if (kind == 4) image = createImage(kPixelByte4);
    if (kind == 1) image = createImage(kPixelByte);
    if (!image) {
        c.defineObject(nullptr);
        return;
    }
    if (!sensibleSize(width, height, image->sizeofPixel()))
        return refuseImage(c, "vn.st.bitmap", width, height);
    image->resize(width, height);
    image->repeatS = repeatS;
    image->repeatT = repeatT;
    mImages.push_back(image);
    c.defineObject(image.get());
}

void ReadInterface::readBitmapParcel(ioClientReadContext& client) {
    ioReadContext& c = reader(client);
    Image* image = resolve(c);
    if (!image) return skipParcel(c, "vn.st.bitmap.parcel", "its reference names no image");
    // Both header kinds share mImages, so the reference may name an image with wider values. Only
    // the byte types go on, which is why the element size below is 1 and the offset can be added
    // as bytes.
    if (image->getTypeCode() > kPixelByte4) return;
    const int offset = c.readInt();
    const int count = c.readInt();
    if (!inStorage(*image, offset, count, 1))
        return skipParcel(c, "vn.st.bitmap.parcel", "its range lies outside the image");
    c.readUCharArray(static_cast<unsigned char*>(image->rawData()) + offset, count);
}

}  // namespace packetFile

// Without an interface there is nothing to call the handler on, so the base class deals with the
// packet.
void imagePacket::read(ioClientReadContext& client) {
    if (mInterface)
        (mInterface->*mCallback)(client);
    else
        ioPacketType::read(client);
}

// All four types get the same interface, since a parcel can only find an image that a header
// handler put into that interface's list.
void registerImagePacketTypes(ioPacketRegistry& registry, packetFile::ReadInterface* readInterface) {
    using RI = packetFile::ReadInterface;
    registry.add(new imagePacket("vn.st.image", readInterface, &RI::readImage));
    registry.add(new imagePacket("vn.st.image.parcel", readInterface, &RI::readImageParcel));
    registry.add(new imagePacket("vn.st.bitmap", readInterface, &RI::readBitmap));
    registry.add(new imagePacket("vn.st.bitmap.parcel", readInterface, &RI::readBitmapParcel));
}

}  // namespace vnImage
