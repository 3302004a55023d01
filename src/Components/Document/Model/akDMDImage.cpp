/*
 * Keeps an image as a document attribute and serves its pixels through the process-wide resource
 * cache. Reading a packet fills the fields and then enters a cache key whose data points back at
 * the attribute; the resource is built from the pixels the attribute holds at that moment. Undo
 * and redo replace the journaled fields and drop only the built resource, while destruction
 * removes the key's entry.
 */
#include "Document/Model/akDMDImage.h"

#include <cstdint>

#include "Base/vnHash.h"
#include "Document/Model/akDMDPacketInterface.h"
#include "PacketFile/akPFPacketRegistry.h"
#include "PacketFile/ioTypedValues.h"
#include "Render/vnImagePackets.h"

namespace akDMD {

namespace {

// Names one image attribute: every attribute has its own entry.
class DMDImageKeyData : public akRES::ImageKeyData {
public:
    explicit DMDImageKeyData(const Image* attribute) : imageAttribute(attribute) {}

    // Orders by address, so the order holds only within one run. The cast relies on being called
    // with key data of this same type.
    int compareSameType(const vnKRCache::KeyData& other) const override {
        const Image* o = static_cast<const DMDImageKeyData&>(other).imageAttribute;
        if (imageAttribute == o) return 0;
        return std::uintptr_t(imageAttribute) < std::uintptr_t(o) ? -1 : 1;
    }
    // Takes the low 32 bits of the address. Two attributes whose addresses differ only above those
    // bits hash alike, and compareSameType still tells them apart.
    std::uint32_t computeHash() const override {
        vn::HashBuilder h;
        h.add(typeHash());
        h.add(std::uint32_t(std::uintptr_t(imageAttribute)));
        return h.value();
    }
    // The document holds the pixels already: they stay out of the cache's limit.
    vn::Reference<vnKRCache::Resource> create() override {
        return vn::Reference<vnKRCache::Resource>(new akRES::ImageResource(imageAttribute->getImage(), true));
    }

    const Image* imageAttribute;
};

}  // namespace

// The key data holds a bare pointer to this attribute, so its entry must not outlive it.
Image::~Image() {
    if (mKey) mKey.remove();
}

void Image::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Attribute::onTxnSerialize(s);
    s.member(&mImage);
    s.member(&mUuid);
    s.member(&mEmbedded);
    s.member(&mName);
    s.endObject(this);
}

void Image::onTxnRestored() {
    if (mKey) mKey.clearResource();
}

int Image::doCompare(const Attribute& other) const {
    if (int base = Attribute::doCompare(other)) return base;
    const auto* o = dynamic_cast<const Image*>(&other);
    return o ? mUuid.compare(o->mUuid) : compareClasses(*this, other);
}

void Image::enterKey() {
    mKey = akRES::ImageKey(vnKRCache::Manager::instance(),
                           vn::Reference<akRES::ImageKeyData>(new DMDImageKeyData(this)));
}

void Image::writePacket(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    c.beginSubPacket();
    writePacketBase(out);
    c.endSubPacket();
    c.beginSubPacket();
    c.writeBool(mEmbedded);
    if (mEmbedded) {
        const vnImage::Image* pixels = mImage ? mImage->value().get() : nullptr;
        vnImage::packetFile::writeImage(c, pixels);
        c.writeReference(pixels, false);
    }
    ioWriteUuid(c, mUuid);
    ioWriteIString(c, mName);
    c.endSubPacket();
}

void Image::readPacket(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    readPacketBase(in);
    c.endSubPacket();
    c.beginSubPacket();
    mEmbedded = c.readBool();
    if (mEmbedded) {
        // The pointer read is untyped, so it is only compared by address with the images the
        // file's reader made, and is not dereferenced before one matches.
        void* read = c.readObject();
        // Only an image this file's image packets made is taken as one.
        vnImage::Image* pixels = nullptr;
        ReadInterface* own = ReadInterface::of(in);
        if (read && own && own->imageReader())
            for (const vn::Reference<vnImage::Image>& image : own->imageReader()->getImages())
                if (image.get() == read) pixels = image.get();
        if (pixels)
            mImage = vn::Reference<Holder>(
                Holder::create(ReadInterface::managerOf(in), vn::Reference<vnImage::Image>(pixels)));
        else
            mImage = nullptr;
    }
    ioReadUuid(c, mUuid);
    ioReadIString(c, mName);
    c.endSubPacket();
    // Comes last, when the pixels are in place for the resource.
    enterKey();
}

}  // namespace akDMD
