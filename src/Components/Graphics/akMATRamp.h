#pragma once

// A colour ramp: a vertical gradient through colour entries, generated as a
// one-pixel-wide four-byte image through the resource cache. The background
// shader samples one. Not a material.

#include "Base/vnReference.h"
#include "Graphics/akMATMaterial.h"
#include "Resources/akRESImageKeys.h"

namespace akMAT {

class RampImpl;

class Ramp : public vn::ReferenceCount {
public:
    // Entries at 0 and 1.
    Ramp(const Color& atZero, const Color& atOne);
    ~Ramp() override;
    Ramp(const Ramp&) = delete;
    Ramp& operator=(const Ramp&) = delete;

    // A second entry at a position already present is not added. Entries are
    // added before the first image is asked for: a key already made keeps
    // the entries it was made with.
    void addEntry(double position, const Color& color);
    // The key of the ramp's image of height rows; the key made before while
    // its image is still cached.
    akRES::ImageKey getImageKey(int height);

private:
    akRES::ImageKey mImageKey;
    RampImpl* mImpl;
    bool mOwnsImpl = true;
};

}  // namespace akMAT
