/*
 * Gives the graphics tests a place for resources to live and a way to count signals. A test that
 * makes image keys declares a TempCache first and keeps it to the end, since the manager is
 * reachable only during its life. Images come from byte4Image and become keys through uniqueKey.
 */
#pragma once

// A resource cache in a temporary folder, published as the process-wide
// one while it lives, and a listener that counts a material's signals.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Base/vnImage.h"
#include "Base/vnRTB.h"
#include "Graphics/akMATMaterial.h"
#include "Support/vnKRCache.h"

namespace graphics_test {

class TempCache {
public:
    // mPath is declared before mCache, so the folder exists when the manager is given its path.
    TempCache() : mPath(makeFolder()), mCache(vnString::IString(mPath.c_str())) {
        // The function captures this, so the object must stay where it was built.
        vnKRCache::Manager::setInstanceFunction([this]() -> vnKRCache::Manager& { return mCache; });
    }
    ~TempCache() {
        // Withdrawn first, because the function refers to mCache, which is destroyed after this
        // body.
        vnKRCache::Manager::setInstanceFunction(nullptr);
        std::system(("rm -rf '" + mPath + "'").c_str());
    }
    vnKRCache::Manager& cache() { return mCache; }

private:
    static std::string makeFolder() {
        char name[] = "/tmp/graphics-test-XXXXXX";
        return mkdtemp(name) ? std::string(name) : std::string("/tmp");
    }
    std::string mPath;
    vnKRCache::Manager mCache;
};

struct Listener {
    explicit Listener(akMAT::Material& material) {
        vnRTB::connectMember(
            material.changed,
            new vnRTB::FunctionArgMember<const akMAT::Material*, Listener>(this, &Listener::onChanged),
            client);
    }
    void onChanged(const akMAT::Material*) { ++count; }
    int count = 0;
    vnRTB::Client client;
};

// A four-byte image whose pixel i is given by colour(i).
template <class F>
vn::Reference<vnImage::Image> byte4Image(int w, int h, F colour) {
    // Rows follow each other without gaps: pixel (x, y) is at y * w + x.
    vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
    image->resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->pixels()[y * w + x] = colour(x, y);
    return vn::Reference<vnImage::Image>(image.get());
}

inline akRES::ImageKey uniqueKey(const vn::Reference<vnImage::Image>& image) {
    return vnKRCache::Key<akRES::UniqueImageKeyData>::create(image);
}

}  // namespace graphics_test
