/*
 * Keeps a tree of layers and a stack of open transactions. A superlayer owns its sublayers through
 * shared pointers while each sublayer points back with a raw pointer, so inserting, removing and
 * destroying must keep both sides in step. Most setters store their value at once and then note
 * the duration of the innermost open transaction. Frames, hit tests and conversions all rest on
 * toSuperlayer, so they agree on where a layer lies.
 */
#include "Platform/UI/vnUILayer.h"

#include <utility>

#include "Platform/UI/vnUIView.h"
#include "Platform/vnPlatformRunLoop.h"

namespace vnPlatform {

namespace {

struct OpenTransaction {
    double duration = 0;
    std::function<void()> completion;
};

// One process-wide stack, the innermost transaction last. The run loop is borrowed and must
// outlive its use here.
struct TransactionState {
    std::vector<OpenTransaction> open;
    RunLoop* loop = nullptr;
};

TransactionState& state() {
    static TransactionState s;
    return s;
}

}  // namespace

// Others may still hold a sublayer, so its back pointer is cleared before it can dangle.
Layer::~Layer() {
    for (const Ptr& sub : mSublayers) sub->mSuperlayer = nullptr;
}

void Layer::changed() { mLastDuration = Transaction::animationDuration(); }

void Layer::setPosition(Point p) {
    mPosition = p;
    changed();
}

// The view hears of a new size only after the bounds are stored, and not at all when just the
// origin moves.
void Layer::setBounds(const Rect& r) {
    const Size old = mBounds.size;
    mBounds = r;
    changed();
    if (mView && old != r.size) mView->boundsSizeChanged(old);
}

void Layer::setAnchorPoint(Point p) {
    mAnchor = p;
    changed();
}

void Layer::setTransform(const Affine& t) {
    mTransform = t;
    changed();
}

void Layer::setOpacity(float o) {
    mOpacity = std::clamp(o, 0.0f, 1.0f);
    changed();
}

void Layer::setHidden(bool h) {
    mHidden = h;
    changed();
}

void Layer::setBackgroundColor(Color c) {
    mBackground = c;
    changed();
}

void Layer::setContentsImage(std::string name) {
    mContents = std::move(name);
    changed();
}

// Moves the anchor to zero, transforms about it, then moves it to the position. Bounds of 100 by
// 50 at the origin with a centre anchor, no transform and position (200, 100) put local (0, 0) at
// (150, 75).
Affine Layer::toSuperlayer() const {
    const double ax = mBounds.origin.x + mAnchor.x * mBounds.size.width;
    const double ay = mBounds.origin.y + mAnchor.y * mBounds.size.height;
    return Affine::translation(-ax, -ay).then(mTransform).then(Affine::translation(mPosition.x, mPosition.y));
}

Affine Layer::toRoot() const {
    Affine t = toSuperlayer();
    // Stops below the root: adding the root's own placement would lead out of its coordinates.
    for (const Layer* up = mSuperlayer; up && up->mSuperlayer; up = up->mSuperlayer)
        t = t.then(up->toSuperlayer());
    return t;
}

// Boxes all four transformed corners, since a rotation can make any of them the extreme: 100 by 50
// turned a quarter gives a box of 50 by 100.
Rect Layer::frame() const {
    const Affine t = toSuperlayer();
    const Rect& b = mBounds;
    const Point corners[4] = {t.apply({b.minX(), b.minY()}), t.apply({b.maxX(), b.minY()}),
                              t.apply({b.minX(), b.maxY()}), t.apply({b.maxX(), b.maxY()})};
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Point& c : corners) {
        x0 = std::min(x0, c.x);
        x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y);
        y1 = std::max(y1, c.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// The bounds origin is kept, so a scrolled layer stays scrolled. Frame (10, 20, 100, 50) with a
// centre anchor gives position (60, 45), set before setBounds so that the view's size callback
// already sees it.
void Layer::setFrame(const Rect& r) {
    Rect b = mBounds;
    b.size = r.size;
    mPosition = {r.origin.x + mAnchor.x * r.size.width, r.origin.y + mAnchor.y * r.size.height};
    setBounds(b);
}

void Layer::addSublayer(Ptr layer) { insertSublayer(std::move(layer), mSublayers.size() + 1); }

void Layer::insertSublayer(Ptr layer, std::size_t index) {
    if (!layer) return;
    // A layer above this one would hold itself.
    for (const Layer* up = this; up; up = up->mSuperlayer)
        if (up == layer.get()) return;
    // Held here while it leaves its old place, which may be this one.
    Ptr keep = std::move(layer);
    keep->removeFromSuperlayer();
    // Clamped only after the removal, which may have shortened this very list: moving the first of
    // three layers to index 3 ends at 2, the new back of the vector.
    index = std::min(index, mSublayers.size());
    mSublayers.insert(mSublayers.begin() + std::ptrdiff_t(index), keep);
    keep->mSuperlayer = this;
}

void Layer::removeFromSuperlayer() {
    Layer* up = mSuperlayer;
    if (!up) return;
    // Cleared before the erase, while this layer is sure to exist.
    mSuperlayer = nullptr;
    auto& list = up->mSublayers;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == this) {
            // Erasing may drop the last owner of this layer: nothing of it is
            // touched after.
            list.erase(it);
            return;
        }
    }
}

Layer* Layer::hitTest(Point p) {
    if (mHidden || mOpacity < 0.01f) return nullptr;
    const Point local = convertFromSuperlayer(p);
    const bool inside = mBounds.contains(local);
    if (mMasks && !inside) return nullptr;
    // Front to back, so the last sublayer wins. Without masking, sublayers reaching outside these
    // bounds can still be hit.
    for (auto it = mSublayers.rbegin(); it != mSublayers.rend(); ++it)
        if (Layer* hit = (*it)->hitTest(local)) return hit;
    return inside ? this : nullptr;
}

void Transaction::begin() { state().open.push_back({}); }

void Transaction::commit() {
    TransactionState& s = state();
    if (s.open.empty()) return;
    // Taken out and popped before it runs, so a completion called right here may open transactions
    // of its own. Each commit handles just the innermost transaction's completion, without waiting
    // for outer ones.
    std::function<void()> completion = std::move(s.open.back().completion);
    s.open.pop_back();
    if (!completion) return;
    if (s.loop)
        s.loop->post(std::move(completion));
    else
        completion();
}

void Transaction::setAnimationDuration(double seconds) {
    if (!state().open.empty()) state().open.back().duration = seconds;
}

// A nested transaction starts at 0 and does not inherit: inside an outer 0.3, changes record 0
// until the inner duration is set.
double Transaction::animationDuration() {
    const TransactionState& s = state();
    return s.open.empty() ? 0.0 : s.open.back().duration;
}

void Transaction::setCompletionBlock(std::function<void()> block) {
    if (!state().open.empty()) state().open.back().completion = std::move(block);
}

void Transaction::setRunLoop(RunLoop* loop) { state().loop = loop; }
RunLoop* Transaction::runLoop() { return state().loop; }

void Transaction::animate(double seconds, const std::function<void()>& block,
                          std::function<void()> completion) {
    // The duration is set before the block because setters record it as they run.
    begin();
    setAnimationDuration(seconds);
    setCompletionBlock(std::move(completion));
    if (block) block();
    commit();
}

}  // namespace vnPlatform
