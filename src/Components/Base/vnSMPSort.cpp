/*
 * Packs rectangles into one bin by sorting them, guessing a bin size and retrying with a larger
 * bin until nothing is left over. Each try cuts the bin into a binary tree of free areas and
 * writes positions into a sorted working copy. Once a try succeeds, the copy goes back to the
 * caller's order through the same index array that sorted it.
 */
#include "Base/vnSMPSort.h"

#include <cmath>
#include <vector>

namespace vnUtil {

std::int32_t nextPowerOfTwo(std::int32_t v) {
    if (v < 2) return 1;
    // Above 2^30 the shift below would overflow before reaching v.
    if (v > (1 << 30)) return 2147483647;
    std::int32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

void IndexArray::resize(std::int32_t n) {
    if (n < 0) n = 0;
    if (n != count) {
        delete[] data;
        data = n ? new std::int32_t[static_cast<std::size_t>(n)] : nullptr;
        count = n;
    }
    // Refilled even when the size is unchanged, because sorting permutes the indices.
    for (std::int32_t i = 0; i < n; ++i) data[i] = i;
}

namespace {

struct PackNode {
    IntRange2d range;
    std::int32_t first = -1;  // children by index: the node list grows while inserting
    std::int32_t second = -1;
    bool filled = false;
};

bool insert(std::vector<PackNode>& nodes, std::int32_t at, IntRange2d& rect) {
    for (;;) {
        if (nodes[at].first >= 0) {
            const std::int32_t second = nodes[at].second;
            if (insert(nodes, nodes[at].first, rect)) return true;
            at = second;
            continue;
        }
        // Copied, since push_back below may move the nodes.
        const IntRange2d leaf = nodes[at].range;
        if (nodes[at].filled || leaf.width < rect.width || leaf.height < rect.height) return false;
        if (leaf.width == rect.width && leaf.height == rect.height) {
            nodes[at].filled = true;
            rect.x = leaf.x;
            rect.y = leaf.y;
            return true;
        }
        PackNode a, b;
        a.range = b.range = leaf;
        const std::int32_t dw = leaf.width - rect.width, dh = leaf.height - rect.height;
        // Cuts along the side with more room left, so the first child matches rect in one
        // dimension and the next pass cuts the other. For a 4 x 3 rect in a 10 x 10 leaf, dw is 6
        // and dh is 7: the first cut leaves a 10 x 3 strip, the second a 4 x 3 leaf that fits
        // exactly.
        if (dh < dw) {
            a.range.width = rect.width;
            b.range.x += rect.width;
            b.range.width -= rect.width;
        } else {
            a.range.height = rect.height;
            b.range.y += rect.height;
            b.range.height -= rect.height;
        }
        const auto index = static_cast<std::int32_t>(nodes.size());
        nodes.push_back(a);
        nodes.push_back(b);
        nodes[at].first = index;
        nodes[at].second = index + 1;
        at = index;
    }
}

// The area of the rectangles that did not fit: the first failure and everything after it.
std::int64_t tryPack(std::vector<IntRange2d>& work, std::int32_t width, std::int32_t height) {
    std::vector<PackNode> nodes(1);
    nodes[0].range.width = width;
    nodes[0].range.height = height;
    std::int64_t missing = 0;
    bool failed = false;
    for (IntRange2d& r : work) {
        if (!failed && !insert(nodes, 0, r)) failed = true;
        if (failed) missing += std::int64_t(r.width) * r.height;
    }
    return missing;
}

std::int32_t rootOf(std::int64_t area) {
    return static_cast<std::int32_t>(std::sqrt(static_cast<double>(static_cast<float>(area))));
}

}  // namespace

void packRectangles(IntRange2d& bin, vn::vector<IntRange2d>& rects, bool powerOfTwo) {
    const std::int32_t n = rects.size();
    IndexArray order;
    order.resize(n);
    // Rectangles with the longest sides go first, while the free areas are still large.
    auto larger = [](const IntRange2d& a, const IntRange2d& b) {
        return std::max(a.width, a.height) > std::max(b.width, b.height);
    };
    SMPSort(order.data, order.data + n,
            Ordering::IndexedBinaryPredicate<IntRange2d, decltype(larger)>(rects.data(), larger));

    std::vector<IntRange2d> work;
    std::int64_t area = 0;
    std::int32_t maxW = 0, maxH = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        work.push_back(rects[order.data[i]]);
        area += std::int64_t(work.back().width) * work.back().height;
        maxW = std::max(maxW, work.back().width);
        maxH = std::max(maxH, work.back().height);
    }
    bin = IntRange2d();
    // Nothing with an area to place: the sizing below would divide by zero.
    if (area == 0 || maxW == 0 || maxH == 0) {
        for (IntRange2d& r : rects) r.x = r.y = 0;
        return;
    }
    auto raise = [&](std::int32_t v) { return powerOfTwo ? nextPowerOfTwo(v) : v; };
    const std::int32_t s = rootOf(area);
    std::int32_t width, height;
    if (maxW < s && maxH < s) {
        width = height = raise(s);
    } else {
        const std::int32_t w = raise(maxW), h = raise(maxH);
        if (h >= w) {
            height = h;
            // The width grows past the widest rectangle only if the area needs it: with maxW 3,
            // maxH 10 and area 60, unrounded, it becomes 6.
            width = w >= area / h ? w : raise(static_cast<std::int32_t>(area / h));
        } else {
            width = w;
            height = h >= area / w ? h : raise(static_cast<std::int32_t>(area / w));
        }
    }
    for (std::int64_t missing = tryPack(work, width, height); missing != 0;
         missing = tryPack(work, width, height)) {
        if (powerOfTwo) {
            // Doubling the shorter side keeps both sides powers of two.
            if (width < height)
                width *= 2;
            else
                height *= 2;
        } else {
            // The added 1 makes up for the truncated root. A 7 x 7 bin with an area of 10 missing
            // gives rootOf(59) = 7, so without it the same size would be tried forever.
            width = height = rootOf(missing + std::int64_t(width) * height) + 1;
        }
    }
    for (std::int32_t i = 0; i < n; ++i) rects[order.data[i]] = work[static_cast<std::size_t>(i)];
    bin.width = width;
    bin.height = height;
    if (!powerOfTwo) {
        // The bin shrinks to a square on the longer side of the box in use: a 6 x 10 box gives 10
        // x 10. A non-zero area guarantees that work[0] exists.
        IntRange2d box = work[0];
        for (const IntRange2d& r : work) box.extend(r);
        bin.width = bin.height = std::max(box.width, box.height);
    }
}

}  // namespace vnUtil
