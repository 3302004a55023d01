#pragma once

// Image attributes: an image stored inside the document file, used as the
// texture of materials. The pixels are held immutably so undo states share
// them; everything else reaches them through the attribute's resource-cache
// key, whose key data names the attribute. Images compare by identifier.

#include "Base/vnImage.h"
#include "Base/vnOSSystem.h"
#include "Base/vnString.h"
#include "Document/Model/akDMDAttribute.h"
#include "Resources/akRESImageKeys.h"
#include "Support/akTxnSerialization.h"

namespace akDMD {

class Image : public Attribute {
public:
    using Holder = akTXN::ImmutableReference<vnImage::Image>;

    // No pixels, no key, a zero identifier, embedded.
    explicit Image(akDMD::Object* owner) : Attribute(owner) {}
    explicit Image(akPF::ReadInterface& in) : Attribute(in) {}
    // Removes the key's cache entry.
    ~Image() override;
    static Attribute* create(akDMD::Object* owner) { return new Image(owner); }

    // A counted copy of the key; empty until the attribute is read.
    akRES::ImageKey getKey() const { return mKey; }
    const vnOS::Uuid& getUuid() const { return mUuid; }
    bool isEmbedded() const { return mEmbedded; }
    const vnString::IString& getName() const { return mName; }
    // The pixels, or null.
    vn::Reference<vnImage::Image> getImage() const {
        return mImage ? mImage->value() : vn::Reference<vnImage::Image>();
    }

    void onTxnSerialize(akTXN::Serializer& s) override;
    // Drops the key's resource so the next access rebuilds it from the
    // restored pixels; tells no one else.
    void onTxnRestored() override;

    // The base group, then a group with the embedded flag, the image packet
    // and a reference to it (when embedded), the identifier and the name.
    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;

protected:
    bool doIsComparable() const override { return true; }
    // By identifier.
    int doCompare(const Attribute& other) const override;

    // Enters this attribute's key into the process-wide cache.
    void enterKey();

    vn::Reference<Holder> mImage;
    akRES::ImageKey mKey;
    vnOS::Uuid mUuid;
    bool mEmbedded = true;
    vnString::IString mName;
};

}  // namespace akDMD
