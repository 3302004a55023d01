/*
 * Turns colour stops into an image one pixel wide, blended linearly between neighbouring stops.
 * Ramp gathers the stops in a generator of its own, and getImageKey copies them with the height
 * into a fresh generator wrapped in a procedural image key. The compareSameType and hash methods
 * tell such generators apart by content, and generate writes the pixels. The stops at 0 and 1 from
 * the Ramp constructor must be there, because generate fills only the rows between stops.
 */
#include "Graphics/akMATRamp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include "Base/vnImplBase.h"

namespace akMAT {

namespace {

struct RampEntry {
    double position = 0;
    Color color{0, 0, 0, 1};
};

// Colour plays no part in the ordering, so inserting at a position already taken leaves the first
// colour in place. The end colours given to the constructor therefore cannot be replaced through
// addEntry.
struct ByPosition {
    bool operator()(const RampEntry& a, const RampEntry& b) const { return a.position < b.position; }
};

int compareNumbers(double a, double b) { return a < b ? -1 : b < a ? 1 : 0; }

// The ramp's entries and height. A generator in a cache key is never changed
// again: its entries and height are its identity there, so two ramps are two
// cache entries.
class RampGenerator : public akRES::ImageGenerator0 {
public:
    std::set<RampEntry, ByPosition> entries;
    int height = 0;

    int compareSameType(const akRES::ImageGenerator& other) const override {
        // The cast is unchecked: the caller must pass another RampGenerator.
        const auto& o = static_cast<const RampGenerator&>(other);
        if (height != o.height) return height < o.height ? -1 : 1;
        if (entries.size() != o.entries.size()) return entries.size() < o.entries.size() ? -1 : 1;
        for (auto a = entries.begin(), b = o.entries.begin(); a != entries.end(); ++a, ++b) {
            const double left[5] = {a->position, a->color.r, a->color.g, a->color.b, a->color.a};
            const double right[5] = {b->position, b->color.r, b->color.g, b->color.b, b->color.a};
            for (int i = 0; i < 5; ++i)
                if (int c = compareNumbers(left[i], right[i])) return c;
        }
        return 0;
    }

    // Must agree with compareSameType: generators that compare equal have to hash equal, so a
    // field added to one belongs in the other.
    std::uint32_t hash() const override {
        std::uint32_t h = 2166136261u ^ std::uint32_t(height);
        auto mix = [&](const void* data, std::size_t size) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 16777619u;
        };
        for (const RampEntry& e : entries) {
            const double position = e.position == 0 ? 0.0 : e.position;  // -0 hashes as 0
            mix(&position, sizeof position);
            // Adding zero turns -0 into 0, since the two compare equal but differ in their bytes.
            const float rgba[4] = {e.color.r + 0.0f, e.color.g + 0.0f, e.color.b + 0.0f, e.color.a + 0.0f};
            mix(rgba, sizeof rgba);
        }
        return h;
    }

    vn::Reference<vnImage::Image> generate(const vn::vector<akRES::ImageKey>&) override {
        const int n = height;
        if (n < 1) return vn::Reference<vnImage::Image>();
        vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
        image->resize(1, n);
        vnImage::Byte4* rows = image->pixels();
        // Entries at 0 and 1 always exist, so every row in [0, n) is written.
        auto byte = [](double value) {
            // Truncates rather than rounds, so 0.5 gives 127; the clamp keeps colours outside [0,
            // 1] from wrapping.
            return static_cast<unsigned char>(std::clamp(std::trunc(value * 255), 0.0, 255.0));
        };
        // Walks neighbouring pairs, with previous one stop behind current. The first step already
        // advances past begin(), so the set must not be empty.
        for (auto current = entries.begin(), previous = current++; current != entries.end();
             previous = current++) {
            // Each span ends at the truncated row where the next one starts, leaving no gap or
            // overlap. With n = 4 and stops at 0, 0.5 and 1, the spans are rows 0 to 1 and 2 to 3.
            const double start = std::trunc(n * previous->position);
            const double count = std::trunc(n * current->position) - start;
            for (double k = 0; k < count; ++k) {
                const double row = start + k;
                if (row < 0 || row >= n) continue;  // entries outside [0, 1]
                // One row takes the previous colour rather than dividing by zero.
                const double f = count > 1 ? k / (count - 1) : 0.0;
                // Dividing by count - 1 makes f reach 1 on the last row, so a span of four rows
                // uses 0, 1/3, 2/3 and 1 and shows both stop colours unmixed.
                const Color& p = previous->color;
                const Color& c = current->color;
                rows[std::size_t(row)] =
                    vnImage::Byte4{byte(f * c.r + (1 - f) * p.r), byte(f * c.g + (1 - f) * p.g),
                                   byte(f * c.b + (1 - f) * p.b), byte(f * c.a + (1 - f) * p.a)};
            }
        }
        return vn::Reference<vnImage::Image>(image.get());
    }
};

}  // namespace

class RampImpl : public vn::ImplBase {
public:
    vn::Reference<RampGenerator> generator{new RampGenerator};
};

Ramp::Ramp(const Color& atZero, const Color& atOne) : mImpl(new RampImpl) {
    addEntry(0.0, atZero);
    addEntry(1.0, atOne);
}

Ramp::~Ramp() {
    if (mOwnsImpl) delete mImpl;
}

void Ramp::addEntry(double position, const Color& color) {
    mImpl->generator->entries.insert(RampEntry{position, color});
}

akRES::ImageKey Ramp::getImageKey(int height) {
    if (mImageKey && mImageKey.shim()->resource) return mImageKey;
    mImpl->generator->height = height;
    // The key gets a copy: the ramp's own generator may still change.
    vn::Reference<RampGenerator> frozen(new RampGenerator);
    frozen->entries = mImpl->generator->entries;
    frozen->height = height;
    vn::Reference<akRES::ImageKeyData> data(
        new akRES::ProceduralImageKeyData(vn::Reference<akRES::ImageGenerator>(frozen.get())));
    mImageKey = akRES::ImageKey(vnKRCache::Manager::instance(), data);
    return mImageKey;
}

}  // namespace akMAT
