#pragma once

// The heads-up display's retained item tree: 2D views laid out in pixels by
// anchors, 3D objects placed by transforms, and the two bridges between them
// (a 2D view showing a 3D scene, a 3D object showing a 2D view as a texture).
// Concrete items override the virtual operations; this system ships none.
//
// View coordinates have y growing downwards from the top-left corner;
// viewports and window points have y growing upwards.

#include <functional>

#include "Application/EV/akEVEvent.h"
#include "Base/vnLinearGeometry.h"
#include "Base/vnLinearMatrix.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"
#include "Geom/vnGeomCamera.h"

namespace akGR {
class DrawData;
class DrawEmitter;
}  // namespace akGR
namespace vnGeom {
class CompactMesh;
}

namespace akHUD {

class Manager;
class View2d;
class Object3d;
class EmbeddedView2d;
class EmbeddedView3d;

// Items are held by counted references and deleted with their last one.
class ReferenceCount : public vn::ReferenceCount {
public:
    ReferenceCount() = default;
    ~ReferenceCount() override;
};

// Change flag bits.
enum ChangeFlags : unsigned {
    kChanged = 1u << 0,
    kChildChanged = 1u << 1,
    kParentChanged = 1u << 2,
    kRasterChanged = 1u << 4,  // tested with the first two; set by nobody here
};

// Counts the changes of every display tree: each change marking and each
// write of a flag below. What is worked out from a tree and kept (the hit
// test's view boxes) is good while the count stays as it was.
unsigned long treeChangeCount();
void noteTreeChange();

// A flag of an item whose writes count as changes of its tree, so that no
// writer can leave a kept result stale by forgetting to mark the item.
class TreeFlag {
public:
    constexpr TreeFlag(bool on) : mOn(on) {}
    TreeFlag(const TreeFlag&) = default;
    TreeFlag& operator=(const TreeFlag& other) { return *this = bool(other); }
    TreeFlag& operator=(bool on) {
        if (on != mOn) {
            mOn = on;
            noteTreeChange();
        }
        return *this;
    }
    operator bool() const { return mOn; }

private:
    bool mOn;
};

class Item : public ReferenceCount {
public:
    Item() = default;
    ~Item() override;

    virtual bool isModal() { return false; }
    virtual void onClickPress(akEV::Event&, int) {}
    virtual void onClickRelease(akEV::Event&, int) {}
    virtual void onDragPress(akEV::Event&, int) {}
    virtual void onDragMove(akEV::Event&, int) {}
    virtual void onDragRelease(akEV::Event&, int) {}
    // The result, not the accepted flag, answers.
    virtual bool onKeyPress(akEV::Event&) { return false; }
    virtual bool onKeyRelease(akEV::Event&) { return false; }
    virtual void onWheel(akEV::Event&) { accepted = false; }
    // Watcher items: every start, event and end of an interaction.
    virtual void onInteraction(akEV::InteractionType, akEV::Event&) {}
    virtual void onMotion(akEV::Event&) {}
    virtual void onHoverEnter(int) {}
    virtual void onHoverLeave(int) {}
    virtual void emitUnder(akGR::DrawEmitter&) {}
    virtual void emitItem(akGR::DrawEmitter&) {}
    virtual void emitOver(akGR::DrawEmitter&) {}
    // Pixels; negative for none.
    virtual double preferredWidth() { return -1; }
    virtual double preferredHeight() { return -1; }
    // On a view's parent, before the child's own emission.
    virtual void emitForChild(akGR::DrawEmitter&, View2d*) {}

    bool acceptsHits = true;
    TreeFlag visible = true;
    bool staysActive = false;
    bool hovered = false;
    int hoveredPart = -1;
    bool accepted = false;
    Manager* manager = nullptr;
    akGR::DrawData* drawData = nullptr;
    vnString::CString name;
    unsigned changeFlags = 0;

    // The class family, so that walks need no dynamic_cast.
    enum Kind : int { kPlain, kView, kView3d, kObject, kBridge };
    Kind kind = kPlain;
};

struct Anchor {
    double factor = 0;
    double offset = 0;
    bool enabled = false;

    bool operator==(const Anchor&) const = default;
};

class View2d : public Item {
public:
    View2d() { kind = kView; }
    ~View2d() override;

    // Appends child (taken from any earlier parent first is the caller's
    // job) and marks this view changed.
    void addChild(View2d* child);

    vnRTB::SignalArg<View2d*> removed;
    EmbeddedView2d* embeddingObject = nullptr;
    View2d* parent = nullptr;
    vn::vector<vn::Reference<View2d>> children;
    Anchor left, right, top, bottom;
    bool centerHorizontally = false;
    bool centerVertically = false;
    bool widthFeedsParent = false;
    bool heightFeedsParent = false;
    bool coupleAxes = false;
    bool widthDirty = true;
    bool heightDirty = true;
    bool widthComputing = false;
    bool heightComputing = false;
    vnLinear::AffineMatrix2d placement;
    double width = 0;
    double height = 0;
    TreeFlag clips = false;
};

struct EmbeddedScene {
    EmbeddedView3d* view = nullptr;
    vn::Reference<Object3d> root;
    vnGeom::Camera camera;
};

class EmbeddedView3d : public View2d {
public:
    EmbeddedView3d();
    ~EmbeddedView3d() override;

    // Makes object the scene's root.
    void setSceneRoot(Object3d* object);

    EmbeddedScene scene;
};

class Object3d : public Item {
public:
    Object3d() { kind = kObject; }
    ~Object3d() override;

    void addChild(Object3d* child);

    EmbeddedScene* scene = nullptr;
    Object3d* parent = nullptr;
    vnLinear::AffineMatrix transform;
    vn::vector<vn::Reference<Object3d>> children;
};

class EmbeddedView2d : public Object3d {
public:
    EmbeddedView2d();
    ~EmbeddedView2d() override;

    void setView(View2d* view);

    vn::Reference<View2d> view;
    // A quad with "uvs".
    vn::Reference<vnGeom::CompactMesh> mesh;
};

inline View2d* asView(Item* item) {
    return item && (item->kind == Item::kView || item->kind == Item::kView3d) ? static_cast<View2d*>(item)
                                                                              : nullptr;
}
inline EmbeddedView3d* asView3d(Item* item) {
    return item && item->kind == Item::kView3d ? static_cast<EmbeddedView3d*>(item) : nullptr;
}
inline Object3d* asObject(Item* item) {
    return item && (item->kind == Item::kObject || item->kind == Item::kBridge) ? static_cast<Object3d*>(item)
                                                                                : nullptr;
}
inline EmbeddedView2d* asBridge(Item* item) {
    return item && item->kind == Item::kBridge ? static_cast<EmbeddedView2d*>(item) : nullptr;
}

// The item above item: a root view's embedding object, a scene root's
// embedded 3D view, otherwise its parent; null at the top.
Item* parentOf(const Item* item);

void markChanged(Item* item);
void markAncestors(unsigned bit, Item* item);

void setLeft(View2d* view, const Anchor& anchor);
void setRight(View2d* view, const Anchor& anchor);
void setTop(View2d* view, const Anchor& anchor);
void setBottom(View2d* view, const Anchor& anchor);
void invalidateWidth(View2d* view);
void invalidateHeight(View2d* view);

double getWidth(View2d* view);
double getHeight(View2d* view);
vnLinear::Point2 getSize(View2d* view);
vnLinear::AffineMatrix2d getPlacement(View2d* view);
vnLinear::Box2 getBounds(View2d* view);
void layout(View2d* view);

bool isClipRoot(const View2d* view);
// Composes m with the mapping of view coordinates into the viewport of the
// view's clip root (y up).
void getViewToViewport(View2d* view, vnLinear::AffineMatrix2d& m);
// The orthographic camera that draws the view; true when its area is empty.
bool getAbsoluteCamera(View2d* view, vnGeom::Camera& camera);
// Whether a window point lies inside every clip root from the top down to
// view; local is the point in the view's coordinates.
bool containsPoint(View2d* view, const vnLinear::Point2& window, vnLinear::Point2& local);
// Answers true to end a walk.
using ViewVisitor = std::function<bool(View2d* view, const vnLinear::Point2& local)>;
// The visible views of root's 2D tree that hold a window point (as
// containsPoint says), last drawn first, each with the point in its own
// coordinates, until visit answers true; whether one did. Subtrees outside a
// clipping view are passed over whole, so a large display costs little
// more than its views under the point.
bool findViewsAt(View2d* root, const vnLinear::Point2& window, const ViewVisitor& visit);

// findViewsAt with what it needs of each view kept in one flat list: the
// box of window points the view can hold, so that a walk over many views
// compares numbers in a row instead of following each view's chain. The
// list is made again at the first walk after the tree changed (layout,
// marking, visibility or clipping); a point near a box's edge, or a view
// whose chain does more than translate, is decided by containsPoint, so
// the views visited and their points are exactly findViewsAt's.
class ViewBoxes {
public:
    // Without needLocal the visitor's point is left at zero wherever the
    // box alone decides: a visitor that ignores it saves the walk of each
    // view's chain.
    bool findViewsAt(View2d* root, const vnLinear::Point2& window, const ViewVisitor& visit,
                     bool needLocal = true);
    // The next walk makes the list again.
    void clear() { mRoot = nullptr; }

private:
    struct Entry {
        // In the root's coordinates (y down): the box shrunk by the margin
        // of points decided exactly.
        double inner[4];
        View2d* view;
        // The view's visible children, last drawn first, in mChildren.
        unsigned firstChild, childCount;
        // Its index in mGrids, or kNoGrid.
        unsigned grid;
        // The box is the view's exact region; otherwise it only bounds it.
        bool exact;
    };
    // The children of a view side by side, so that a walk over many
    // compares boxes in a row.
    struct Child {
        // The box grown by the margin: points outside it are outside.
        double outer[4];
        unsigned entry;
    };
    // A view with many children sorts them into cells of a grid over
    // their grown boxes, so that a point meets only the children whose
    // boxes overlap its cell, still last drawn first.
    struct Grid {
        // The union of the children's grown boxes, and cells per unit.
        double x0, y0, x1, y1, perX, perY;
        int columns, rows;
        // The cells' lists in mCellStarts, cell by cell, then one past.
        unsigned firstStart;
    };
    static constexpr unsigned kNoGrid = ~0u;
    void rebuild(View2d* root);
    // The entry made for view, and its grown box in outer.
    unsigned add(View2d* view, double x0, double y0, double x1, double y1, double ox, double oy, bool exact,
                 double (&outer)[4]);
    // A grid for the children of entry when they are many and it pays.
    void addGrid(unsigned index);
    bool walk(unsigned index, const vnLinear::Point2& q, const vnLinear::Point2& window,
              const ViewVisitor& visit);

    vn::vector<Entry> mEntries;
    vn::vector<Child> mChildren;
    vn::vector<Grid> mGrids;
    // Per grid cell, where its list starts in mCellChildren.
    vn::vector<unsigned> mCellStarts;
    // Offsets of children from the entry's first, cell by cell.
    vn::vector<unsigned> mCellChildren;
    double mRootOuter[4] = {};
    View2d* mRoot = nullptr;
    unsigned long mCount = 0;
    bool mWalking = false;
    bool mNeedLocal = true;
};

// Walks the tree pre-order (forward) or last drawn first (reverse). The
// predicate hides an item with its subtree; callbacks see every item a
// forward walk enters and leaves.
class ItemIterator {
public:
    class TraversalCallbacks : public ReferenceCount {
    public:
        ~TraversalCallbacks() override;
        virtual void enter(Item* item) = 0;
        virtual void leave(Item* item) = 0;
    };
    using Predicate = std::function<bool(Item*)>;

    ItemIterator(Item* root, bool reverse, Predicate predicate = {},
                 vn::Reference<TraversalCallbacks> callbacks = {});

    Item* current() const { return mCurrent.get(); }
    bool atEnd() const { return !mCurrent; }
    void advance();
    ItemIterator& operator++() {
        advance();
        return *this;
    }

private:
    bool passes(Item* item) const { return !mPredicate || mPredicate(item); }
    void enter(Item* item);
    void leave(Item* item);
    // Children in order; the embedded scene root or view first only forward.
    void childrenOf(Item* item, vn::vector<Item*>& out) const;
    Item* nextSibling(Item* item) const;
    Item* previousSibling(Item* item) const;
    Item* lastDescendant(Item* item) const;
    // The children of parent, cached across steps, and item's index in them
    // (-1 when absent): a walk along one long child list stays linear.
    const vn::vector<Item*>& siblingsOf(Item* parent, Item* item, long& index) const;

    vn::Reference<Item> mCurrent;
    Item* mRoot;
    bool mReverse;
    Predicate mPredicate;
    vn::Reference<TraversalCallbacks> mCallbacks;
    mutable Item* mCachedParent = nullptr;
    mutable vn::vector<Item*> mSiblings;
    mutable long mHint = 0;
    vn::vector<Item*> mScratch;
};

// The visible predicate of drawing, hit testing and change marking.
bool isVisible(Item* item);

}  // namespace akHUD
