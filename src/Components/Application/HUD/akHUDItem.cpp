/*
 * Holds the working rules of the item tree: layout on demand, change marking, coordinate mapping,
 * point search and iteration. Setting an anchor marks an axis dirty and the view changed; sizes
 * and placements are worked out when someone asks, and a result that differs invalidates the
 * children. Marks climb to the root and spread down the visible items, and markChanged raises a
 * global counter by which cached boxes and cameras tell that they are old. Mappings and point
 * walks read width, height and placement as fields, so layout has to run before them.
 */
#include "Application/HUD/akHUDItem.h"

#include "Application/HUD/akHUDManager.h"
#include "Application/HUD/akHUDTrace.h"
#include "Geom/vnGeomMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace akHUD {

namespace {

constexpr int kLayoutChannel = 19;

}  // namespace

ReferenceCount::~ReferenceCount() = default;
Item::~Item() = default;
View2d::~View2d() = default;
Object3d::~Object3d() = default;
ItemIterator::TraversalCallbacks::~TraversalCallbacks() = default;

// The child is linked before marking, so the walk in markChanged reaches it and flags it
// kParentChanged if it is visible.
void View2d::addChild(View2d* child) {
    child->parent = this;
    children.push_back(vn::Reference<View2d>(child));
    markChanged(this);
}

EmbeddedView3d::EmbeddedView3d() {
    kind = kView3d;
    scene.view = this;
}
EmbeddedView3d::~EmbeddedView3d() = default;

// The scene's root object has no parent and finds its way up through scene. Objects below it climb
// by parent, so for the climb it does not matter whether they were added before or after this
// call.
void EmbeddedView3d::setSceneRoot(Object3d* object) {
    scene.root = object;
    if (object) {
        object->scene = &scene;
        object->parent = nullptr;
    }
}

void Object3d::addChild(Object3d* child) {
    child->parent = this;
    child->scene = scene;
    children.push_back(vn::Reference<Object3d>(child));
    markChanged(this);
}

EmbeddedView2d::EmbeddedView2d() { kind = kBridge; }
EmbeddedView2d::~EmbeddedView2d() = default;

// With parent null the shown view counts as a clip root, so its mappings end at its own texture,
// while embeddingObject keeps the climb to the outer tree.
void EmbeddedView2d::setView(View2d* root) {
    view = root;
    if (root) {
        root->embeddingObject = this;
        root->parent = nullptr;
    }
}

// Crosses the borders where the parent fields stop: from a view to the bridge showing it, and from
// a scene's root object to its 3D view. Null means nothing lies above. ItemIterator climbs with
// this, so it must stay the inverse of childrenOf.
Item* parentOf(const Item* item) {
    Item* mutableItem = const_cast<Item*>(item);
    if (const View2d* view = asView(mutableItem)) {
        if (view->parent) return view->parent;
        return view->embeddingObject;
    }
    if (const Object3d* object = asObject(mutableItem)) {
        if (object->parent) return object->parent;
        return object->scene ? object->scene->view : nullptr;
    }
    return nullptr;
}

bool isVisible(Item* item) { return item->visible; }

// Change marking ---------------------------------------------------------------

namespace {

// The display lives on the main thread.
unsigned long gTreeChanges = 0;

}  // namespace

unsigned long treeChangeCount() { return gTreeChanges; }
void noteTreeChange() { ++gTreeChanges; }

// Stops at the first ancestor that has the bit, relying on those above it having it too. Repeated
// changes under one parent thus cost a single step.
void markAncestors(unsigned bit, Item* item) {
    for (Item* up = parentOf(item); up; up = parentOf(up)) {
        if (up->changeFlags & bit) break;
        up->changeFlags |= bit;
    }
}

void markChanged(Item* item) {
    noteTreeChange();
    if (item->manager) item->manager->setNeedsUpdate();
    item->changeFlags |= kChanged;
    markAncestors(kChildChanged, item);
    // The walk skips hidden items with all below them, and yields nothing if item is hidden
    // itself.
    for (ItemIterator it(item, false, isVisible); !it.atEnd(); it.advance())
        if (it.current() != item) it.current()->changeFlags |= kParentChanged;
}

// When the parent's width was worked out from this view's, the parent is invalidated first, and so
// on upwards to the first view that does not feed its parent.
void invalidateWidth(View2d* view) {
    view->widthDirty = true;
    if (view->widthFeedsParent && view->parent) invalidateWidth(view->parent);
    markChanged(view);
}

void invalidateHeight(View2d* view) {
    view->heightDirty = true;
    if (view->heightFeedsParent && view->parent) invalidateHeight(view->parent);
    markChanged(view);
}

namespace {

void storeAnchor(View2d* view, Anchor& slot, const Anchor& anchor, bool horizontal) {
    if (slot == anchor) return;
    slot = anchor;
    if (horizontal)
        invalidateWidth(view);
    else
        invalidateHeight(view);
}

// One axis of a view, so that width and height share one layout.
struct Axis {
    bool View2d::*dirty;
    // Set while the view works out its preferred size; a child measured meanwhile is known to feed
    // it.
    bool View2d::*computing;
    bool View2d::*feedsParent;
    Anchor View2d::*low;
    Anchor View2d::*high;
    bool View2d::*center;
    double View2d::*size;
    int translation;  // row 2 column of the placement
    double (Item::*preferred)();
    void (*invalidate)(View2d*);
    void (*invalidateOther)(View2d*);
};

const Axis kWidthAxis{&View2d::widthDirty,
                      &View2d::widthComputing,
                      &View2d::widthFeedsParent,
                      &View2d::left,
                      &View2d::right,
                      &View2d::centerHorizontally,
                      &View2d::width,
                      0,
                      &Item::preferredWidth,
                      &invalidateWidth,
                      &invalidateHeight};
// Top is the low side, so y grows downwards in views; the mappings to windows, where y grows
// upwards, have to flip it.
const Axis kHeightAxis{&View2d::heightDirty,
                       &View2d::heightComputing,
                       &View2d::heightFeedsParent,
                       &View2d::top,
                       &View2d::bottom,
                       &View2d::centerVertically,
                       &View2d::height,
                       1,
                       &Item::preferredHeight,
                       &invalidateHeight,
                       &invalidateWidth};

double getAxisSize(View2d* view, const Axis& axis);

void layoutAxis(View2d* view, const Axis& axis) {
    if (!(view->*axis.dirty)) return;
    // Cleared before anything is asked, so a parent whose preferred size asks for this view gets
    // the stored size back instead of recursing without end. An invalidation that arrives
    // meanwhile sets the flag again and is not lost.
    view->*axis.dirty = false;
    const double parentSize = view->parent ? getAxisSize(view->parent, axis) : 0;

    view->*axis.computing = true;
    double size = (view->*axis.preferred)();
    view->*axis.computing = false;

    const Anchor& low = view->*axis.low;
    const Anchor& high = view->*axis.high;
    // A negative preferred size means no preference, and two anchors then stretch the view: in a
    // parent of 400, low at factor 0 offset 10 and high at factor 1 offset -10 give 390 - 10 =
    // 380.
    if (size < 0 && low.enabled && high.enabled)
        size = (high.factor * parentSize + high.offset) - (low.factor * parentSize + low.offset);

    // Without centering or an anchor the old position stands. Centering wins over the low anchor,
    // and low over high. In a parent of 400, a view of 100 is centered at 150, or lies at 400 - 10
    // - 100 = 290 with only a high anchor at factor 1 offset -10.
    double position = view->placement.m[2][axis.translation];
    if (view->*axis.center)
        position = (parentSize - size) * 0.5;
    else if (low.enabled)
        position = low.factor * parentSize + low.offset;
    else if (high.enabled)
        position = high.factor * parentSize + high.offset - size;

    // Compared before storing. An unchanged result ends the cascade here, which also lets views
    // and children that depend on each other settle.
    const bool same = size == view->*axis.size && position == view->placement.m[2][axis.translation];
    view->*axis.size = size;
    view->placement.m[2][axis.translation] = position;
    if (same) return;
    // A child may be removed by its own invalidation's observers: walk a copy.
    const vn::vector<vn::Reference<View2d>> children = view->children;
    for (const vn::Reference<View2d>& child : children) {
        // A child that feeds this view makes it dirty again; the next layout repeats the
        // computation and stops if the values hold.
        axis.invalidate(child.get());
        if (child->coupleAxes) axis.invalidateOther(child.get());
    }
}

double getAxisSize(View2d* view, const Axis& axis) {
    // Records the dependency at the moment it shows: the parent is working out its size and asks
    // for this one. invalidateWidth and invalidateHeight read it later to climb.
    if (view->parent && view->parent->*axis.computing) view->*axis.feedsParent = true;
    layoutAxis(view, axis);
    return view->*axis.size;
}

}  // namespace

void setLeft(View2d* view, const Anchor& anchor) { storeAnchor(view, view->left, anchor, true); }
void setRight(View2d* view, const Anchor& anchor) { storeAnchor(view, view->right, anchor, true); }
void setTop(View2d* view, const Anchor& anchor) { storeAnchor(view, view->top, anchor, false); }
void setBottom(View2d* view, const Anchor& anchor) { storeAnchor(view, view->bottom, anchor, false); }

double getWidth(View2d* view) { return getAxisSize(view, kWidthAxis); }
double getHeight(View2d* view) { return getAxisSize(view, kHeightAxis); }

// Can mark children changed and raise the tree change count, so whoever caches against that count
// has to take it after this call.
void layout(View2d* view) {
    layoutAxis(view, kWidthAxis);
    layoutAxis(view, kHeightAxis);
}

vnLinear::Point2 getSize(View2d* view) { return {getWidth(view), getHeight(view)}; }

vnLinear::AffineMatrix2d getPlacement(View2d* view) {
    layout(view);
    return view->placement;
}

vnLinear::Box2 getBounds(View2d* view) {
    vnLinear::Box2 box(vnLinear::Point2(0, 0));
    box.extend(getSize(view));
    return box;
}

bool isClipRoot(const View2d* view) { return view->clips || !view->parent; }

// Mappings ------------------------------------------------------------------------

void getViewToViewport(View2d* view, vnLinear::AffineMatrix2d& m) {
    trace(kLayoutChannel, "Getting view to viewport transform for view = %s", view->name.c_str());
    layout(view);
    for (View2d* item = view; item; item = item->parent) {
        // The clip root's own placement is left out, since its viewport starts at its corner. For
        // a view at (10, 20) in a clip root 300 high, the view's origin maps to (10, 300 - 20) =
        // (10, 280).
        if (isClipRoot(item)) {
            vnLinear::AffineMatrix2d flip;
            flip.m[1][1] = -1;
            flip.m[2][1] = getHeight(item);
            m.postMultiply(flip);
            return;
        }
        m.postMultiply(getPlacement(item));
    }
}

bool getAbsoluteCamera(View2d* view, vnGeom::Camera& camera) {
    trace(kLayoutChannel, "Getting absolute mapping for %s", view->name.c_str());
    layout(view);
    View2d* s = view;
    while (!isClipRoot(s)) s = s->parent;
    if (traceEnabled(kLayoutChannel)) {
        trace(kLayoutChannel, "Size is %.02f %.02f", view->width, view->height);
        vnLinear::AffineMatrix2d m;
        getViewToViewport(view, m);
        vnLinear::Point2 origin;
        m.transformPoint(origin, vnLinear::Point2(0, 0));
        trace(kLayoutChannel, "Origin is mapped to %.02f %.02f", origin.x, origin.y);
        trace(kLayoutChannel, "First clipped parent is %s", s->name.c_str());
    }

    vnLinear::Box2 clip = getBounds(s);
    vnLinear::Point2 viewOrigin(0, 0);
    // Carries the clip box and the clip root's origin up, one parent's coordinates at a time,
    // until both are in the top view's.
    while (s->parent) {
        if (s->clips) clip = getBounds(s);
        const vnLinear::AffineMatrix2d placement = getPlacement(s);
        vnLinear::Box2 moved;
        vnLinear::Box2::transform(moved, clip, placement);
        clip = moved;
        vnLinear::Point2 origin;
        placement.transformPoint(origin, viewOrigin);
        viewOrigin = origin;
        s = s->parent;
    }

    trace(kLayoutChannel, "Using camera from %s", s->name.c_str());
    vnLinear::Point2 cameraOrigin = clip.isUnset() ? vnLinear::Point2(0, 0) : clip.min;
    const vnLinear::Point2 cameraSize = clip.size();
    const bool empty = cameraSize.x <= 0 || cameraSize.y <= 0;
    const vnLinear::Point2 bufferSize = getSize(s);
    // Views count y downwards and viewports upwards from the bottom: a clip at y 50, 100 high, in
    // a buffer 600 high starts at 600 - 50 - 100 = 450.
    cameraOrigin.y = bufferSize.y - cameraOrigin.y - cameraSize.y;
    trace(kLayoutChannel, "View origin = %.02f %.02f", viewOrigin.x, viewOrigin.y);
    trace(kLayoutChannel, "Camera origin = %.02f %.02f", cameraOrigin.x, cameraOrigin.y);
    trace(kLayoutChannel, "Camera size = %.02f %.02f", cameraSize.x, cameraSize.y);
    trace(kLayoutChannel, "Buffer size = %.02f %.02f", bufferSize.x, bufferSize.y);
    trace(kLayoutChannel, "Clip min %.02f %.02f max %.02f %.02f", clip.min.x, clip.min.y, clip.max.x,
          clip.max.y);

    vnGeom::Camera::Frustum frustum;
    frustum.setOrthographic(true);
    frustum.setNearFar(-1, 1, false);
    if (!empty) {
        const vnLinear::Point2 low = clip.min - viewOrigin;
        frustum.setWindow(low, low + cameraSize);
    }
    vnGeom::Camera::Viewport viewport;
    viewport.setOrigin(cameraOrigin);
    viewport.setSize(cameraSize);
    viewport.setDepthRange(0, 1);
    camera.setViewMatrix(vnLinear::AffineMatrix::Identity);
    camera.setFrustum(frustum);
    camera.setViewport(viewport);
    return empty;
}

namespace {

// Maps local from v's parent's coordinates into v's; false when v clips
// and the point lies outside it, or its placement cannot be inverted.
bool stepInto(View2d* v, vnLinear::Point2& local) {
    // Laid out, the view's placement and size are its fields: the walk reads
    // them without the layout's calls, which cost more than the test.
    if (v->widthDirty || v->heightDirty) layout(v);
    // For a view placed at (10, 20), the parent's point (15, 25) becomes (5, 5).
    const vnLinear::AffineMatrix2d& placement = v->placement;
    if (placement.m[0][0] == 1 && placement.m[0][1] == 0 && placement.m[1][0] == 0 &&
        placement.m[1][1] == 1) {
        // The usual pure translation needs no inverse.
        local.x -= placement.m[2][0];
        local.y -= placement.m[2][1];
    } else {
        vnLinear::AffineMatrix2d inverse;
        if (!inverse.setInverse(placement)) return false;
        vnLinear::Point2 mapped;
        inverse.transformPoint(mapped, local);
        local = mapped;
    }
    if (isClipRoot(v)) {
        // An empty view holds no point (an unset box would hold all).
        const double tolerance = 1e-12;
        // Edges count as inside, with a little slack for rounding in the mapped point. The negated
        // form also turns away coordinates that are not a number.
        if (!(local.x >= -tolerance && local.x <= v->width + tolerance && local.y >= -tolerance &&
              local.y <= v->height + tolerance))
            return false;
    }
    return true;
}

// The walk of findViewsAt below view, whose parent's coordinates local is in.
bool walkViewsAt(View2d* view, vnLinear::Point2 local, const ViewVisitor& visit) {
    if (!view->visible || !stepInto(view, local)) return false;
    // Every view below shares this one's chain, so a point outside it is
    // outside them all.
    for (size_t i = view->children.size(); i-- > 0;)
        if (walkViewsAt(view->children[i].get(), local, visit)) return true;
    // A view is asked after its children. The visitor's true stops the whole walk, and false sends
    // it on to views further back.
    return visit(view, local);
}

}  // namespace

bool containsPoint(View2d* view, const vnLinear::Point2& window, vnLinear::Point2& local) {
    // The chain top down, without allocating for ordinary depths.
    View2d* inlineChain[32];
    vn::vector<View2d*> deepChain;
    size_t depth = 0;
    for (View2d* v = view; v; v = v->parent) ++depth;
    View2d** chain = inlineChain;
    if (depth > 32) {
        deepChain.resize(depth);
        chain = deepChain.data();
    }
    size_t at = 0;
    for (View2d* v = view; v; v = v->parent) chain[at++] = v;
    local = window;
    local.y = getHeight(chain[depth - 1]) - local.y;
    for (size_t i = depth; i-- > 0;)
        if (!stepInto(chain[i], local)) return false;
    return true;
}

bool findViewsAt(View2d* root, const vnLinear::Point2& window, const ViewVisitor& visit) {
    if (!root || !root->visible) return false;
    // Above root only the mapping and the clipping count: containsPoint's
    // walk of the parent's chain.
    vnLinear::Point2 local = window;
    if (!root->parent)
        local.y = getHeight(root) - local.y;
    else if (!containsPoint(root->parent, window, local))
        return false;
    return walkViewsAt(root, local, visit);
}

// View boxes ----------------------------------------------------------------------

namespace {

// Far beyond the rounding of a few sums of pixel positions, far below a
// pixel: a point closer than this to a box's edge is decided exactly.
constexpr double kEdgeMargin = 1e-6;

// Parents come before children, since laying out a parent may make its children dirty. Hidden
// subtrees are left alone, as add gives hidden children no entries.
void layoutTree(View2d* view) {
    if (!view->visible) return;
    layout(view);
    for (const vn::Reference<View2d>& child : view->children) layoutTree(child.get());
}

bool isTranslation(const vnLinear::AffineMatrix2d& m) {
    return m.m[0][0] == 1 && m.m[0][1] == 0 && m.m[1][0] == 0 && m.m[1][1] == 1;
}

}  // namespace

void ViewBoxes::rebuild(View2d* root) {
    mEntries.clear();
    mChildren.clear();
    mGrids.clear();
    mCellStarts.clear();
    mCellChildren.clear();
    // Laid out first: layout marks what it moves, and the count is taken
    // after it.
    layoutTree(root);
    mRoot = root;
    mCount = treeChangeCount();
    const double inf = std::numeric_limits<double>::infinity();
    add(root, -inf, -inf, inf, inf, 0, 0, true, mRootOuter);
}

unsigned ViewBoxes::add(View2d* view, double x0, double y0, double x1, double y1, double ox, double oy,
                        bool exact, double (&outer)[4]) {
    if (exact && isTranslation(view->placement)) {
        ox += view->placement.m[2][0];
        oy += view->placement.m[2][1];
        // Only a clip root narrows the box. One 500 by 500 at (120, 60) under a box from (100, 50)
        // to (300, 150) gets (120, 60) to (300, 150). A view that does not clip keeps the box
        // above it, because its children may reach past its bounds.
        if (isClipRoot(view)) {
            x0 = std::max(x0, ox);
            y0 = std::max(y0, oy);
            x1 = std::min(x1, ox + view->width);
            y1 = std::min(y1, oy + view->height);
        }
    } else {
        // The box of the translated ancestors still bounds the view.
        exact = false;
    }
    // Two boxes frame the rounding error. For an edge at 100 the outer one ends at 100 + 1e-6 and
    // the inner at 100 - 1e-6: past the outer a point is out, within the inner of an exact entry
    // it is in, and between them walk asks containsPoint.
    const double m = kEdgeMargin;
    outer[0] = x0 - m;
    outer[1] = y0 - m;
    outer[2] = x1 + m;
    outer[3] = y1 + m;
    // Kept as an index, because the recursion below grows mEntries and could leave a reference
    // dangling.
    const unsigned index = unsigned(mEntries.size());
    mEntries.push_back(Entry{{x0 + m, y0 + m, x1 - m, y1 - m}, view, 0, 0, kNoGrid, exact});
    unsigned count = 0;
    for (const vn::Reference<View2d>& child : view->children) count += child->visible ? 1 : 0;
    // Reserves this view's children as one block before recursing, so that deeper children land
    // behind it: with 3 visible children at 0 to 2, the first grandchild gets 3.
    const unsigned first = unsigned(mChildren.size());
    mChildren.resize(first + count);
    unsigned k = first;
    for (size_t i = view->children.size(); i-- > 0;) {
        View2d* child = view->children[i].get();
        if (!child->visible) continue;
        double childOuter[4];
        const unsigned entry = add(child, x0, y0, x1, y1, ox, oy, exact, childOuter);
        Child& slot = mChildren[k++];
        std::copy(childOuter, childOuter + 4, slot.outer);
        slot.entry = entry;
    }
    mEntries[index].firstChild = first;
    mEntries[index].childCount = count;
    addGrid(index);
    return index;
}

namespace {

// Below this many children a loop over their boxes costs less than a grid.
constexpr unsigned kGridChildren = 16;
constexpr double kMostCells = 256;  // along each axis

// The cell of a coordinate at or past the grid's start. Made of steps that
// keep order, so a coordinate inside a box lands between the cells of the
// box's ends.
int cellOf(double v, double start, double perUnit, int cells) {
    // The far end of the range lands one past the last cell: with 10 cells over 0 to 100, the
    // value 100 gives 10 and is put into cell 9. The low end has no clamp, so callers pass no
    // value below start.
    const int cell = int((v - start) * perUnit);
    return cell < cells ? cell : cells - 1;
}

}  // namespace

void ViewBoxes::addGrid(unsigned index) {
    const unsigned first = mEntries[index].firstChild, last = first + mEntries[index].childCount;
    if (last - first < kGridChildren) return;
    const double inf = std::numeric_limits<double>::infinity();
    double x0 = inf, y0 = inf, x1 = -inf, y1 = -inf;
    // A box that holds no point (empty, or not a number) takes no cell.
    auto holds = [](const double(&box)[4]) { return box[0] <= box[2] && box[1] <= box[3]; };
    for (unsigned k = first; k < last; ++k) {
        const double(&box)[4] = mChildren[k].outer;
        if (!holds(box)) continue;
        x0 = std::min(x0, box[0]);
        y0 = std::min(y0, box[1]);
        x1 = std::max(x1, box[2]);
        y1 = std::max(y1, box[3]);
    }
    // Unbounded or flat unions keep the plain loop.
    const double width = x1 - x0, height = y1 - y0;
    if (!(std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0)) return;
    // About one cell per child, in the union's proportions.
    const double count = double(last - first);
    // 100 children in a union 400 by 100 give sqrt(100 * 4) = 20 columns and 100 / 20 = 5 rows.
    const int columns = int(std::clamp(std::sqrt(count * (width / height)), 1.0, kMostCells));
    const int rows = int(std::clamp(count / columns, 1.0, kMostCells));
    const Grid grid{
        x0, y0, x1, y1, columns / width, rows / height, columns, rows, unsigned(mCellStarts.size())};
    if (!std::isfinite(grid.perX) || !std::isfinite(grid.perY)) return;

    struct Span {
        int c0, r0, c1, r1;
    };
    auto spanOf = [&](const double(&box)[4]) {
        return Span{cellOf(box[0], x0, grid.perX, columns), cellOf(box[1], y0, grid.perY, rows),
                    cellOf(box[2], x0, grid.perX, columns), cellOf(box[3], y0, grid.perY, rows)};
    };
    // Children whose boxes reach over many cells make the grid cost more
    // than the loop it replaces.
    const size_t cells = size_t(columns) * size_t(rows);
    // Totals the cells the boxes touch before anything is stored, so giving up leaves the entry at
    // kNoGrid and the lists untouched. With 100 children on 100 cells the limit is 8 * 100 + 100 =
    // 900.
    size_t total = 0;
    for (unsigned k = first; k < last; ++k)
        if (holds(mChildren[k].outer)) {
            const Span s = spanOf(mChildren[k].outer);
            total += size_t(s.c1 - s.c0 + 1) * size_t(s.r1 - s.r0 + 1);
        }
    if (total > 8 * size_t(count) + cells) return;

    // Counted per cell, then filled in the children's order.
    vn::vector<unsigned> fill(cells + 1, 0);
    // Each cell's count goes one slot further, so that the sums below turn counts 2, 0, 3 into
    // starts 0, 2, 2, 5.
    for (unsigned k = first; k < last; ++k)
        if (holds(mChildren[k].outer)) {
            const Span s = spanOf(mChildren[k].outer);
            for (int r = s.r0; r <= s.r1; ++r)
                for (int c = s.c0; c <= s.c1; ++c) ++fill[size_t(r) * columns + c + 1];
        }
    const unsigned base = unsigned(mCellChildren.size());
    for (size_t i = 0; i < cells; ++i) fill[i + 1] += fill[i];
    // Stores one more start than there are cells, so a cell's end is the next one's start, for the
    // last cell too. This has to happen before the loop below uses fill up as write positions.
    for (size_t i = 0; i <= cells; ++i) mCellStarts.push_back(base + fill[i]);
    mCellChildren.resize(base + total);
    // Going by k keeps each cell's children in the order of mChildren, so the grid asks views in
    // the same order as the plain loop.
    for (unsigned k = first; k < last; ++k)
        if (holds(mChildren[k].outer)) {
            const Span s = spanOf(mChildren[k].outer);
            for (int r = s.r0; r <= s.r1; ++r)
                for (int c = s.c0; c <= s.c1; ++c) mCellChildren[base + fill[size_t(r) * columns + c]++] = k;
        }
    mEntries[index].grid = unsigned(mGrids.size());
    mGrids.push_back(grid);
}

namespace {

bool inBox(const double (&box)[4], const vnLinear::Point2& q) {
    return q.x >= box[0] && q.x <= box[2] && q.y >= box[1] && q.y <= box[3];
}

}  // namespace

bool ViewBoxes::walk(unsigned index, const vnLinear::Point2& q, const vnLinear::Point2& window,
                     const ViewVisitor& visit) {
    // Entered only inside the grown box.
    const Entry& e = mEntries[index];
    View2d* view = e.view;
    const unsigned first = e.firstChild, last = e.firstChild + e.childCount;
    // An entry that is not exact has a box that merely bounds the view, so it is left to
    // containsPoint, as is a point close to an edge.
    const bool inside =
        e.exact && q.x > e.inner[0] && q.x < e.inner[2] && q.y > e.inner[1] && q.y < e.inner[3];
    vnLinear::Point2 local;
    if (!inside && !containsPoint(view, window, local)) return false;
    if (e.grid == kNoGrid) {
        for (unsigned k = first; k < last; ++k)
            if (inBox(mChildren[k].outer, q) && walk(mChildren[k].entry, q, window, visit)) return true;
    } else if (const Grid& g = mGrids[e.grid]; q.x >= g.x0 && q.x <= g.x1 && q.y >= g.y0 && q.y <= g.y1) {
        // Outside the union no child's box holds the point.
        const size_t cell = size_t(cellOf(q.y, g.y0, g.perY, g.rows)) * size_t(g.columns) +
                            size_t(cellOf(q.x, g.x0, g.perX, g.columns));
        const unsigned* at = mCellChildren.data() + mCellStarts[g.firstStart + cell];
        const unsigned* end = mCellChildren.data() + mCellStarts[g.firstStart + cell + 1];
        for (; at != end; ++at)
            if (inBox(mChildren[*at].outer, q) && walk(mChildren[*at].entry, q, window, visit)) return true;
    }
    // The quick test gives no local point, so it is worked out only on request; a visitor passed
    // with needLocal false must not rely on the point it gets.
    if (inside && mNeedLocal) containsPoint(view, window, local);
    return visit(view, local);
}

bool ViewBoxes::findViewsAt(View2d* root, const vnLinear::Point2& window, const ViewVisitor& visit,
                            bool needLocal) {
    // A visitor that walks again meets the list in use: it walks uncached.
    if (!root || root->parent || mWalking) return akHUD::findViewsAt(root, window, visit);
    if (root != mRoot || mCount != treeChangeCount()) rebuild(root);
    if (!root->visible) return false;
    const vnLinear::Point2 q(window.x, getHeight(root) - window.y);
    if (!inBox(mRootOuter, q)) return false;
    mWalking = true;
    mNeedLocal = needLocal;
    const bool stopped = walk(0, q, window, visit);
    mWalking = false;
    return stopped;
}

// Iteration -----------------------------------------------------------------------

ItemIterator::ItemIterator(Item* root, bool reverse, Predicate predicate,
                           vn::Reference<TraversalCallbacks> callbacks)
    : mRoot(root), mReverse(reverse), mPredicate(std::move(predicate)), mCallbacks(std::move(callbacks)) {
    // A root that fails the predicate makes an empty walk, without enter or leave.
    if (!root || !passes(root)) return;
    enter(root);
    // Reverse walks start at the far end. Past this point the callbacks follow forward walks only,
    // since the reverse branch of advance calls none.
    mCurrent = reverse ? lastDescendant(root) : root;
}

void ItemIterator::enter(Item* item) {
    if (mCallbacks) mCallbacks->enter(item);
}

void ItemIterator::leave(Item* item) {
    if (mCallbacks) mCallbacks->leave(item);
}

void ItemIterator::childrenOf(Item* item, vn::vector<Item*>& out) const {
    out.clear();
    if (EmbeddedView3d* view3d = asView3d(item)) {
        // The embedded root comes before the ordinary children. Reverse walks leave it out and so
        // stay in the outer tree.
        if (!mReverse && view3d->scene.root) out.push_back(view3d->scene.root.get());
    } else if (EmbeddedView2d* view2d = asBridge(item)) {
        if (!mReverse && view2d->view) out.push_back(view2d->view.get());
    }
    if (View2d* view = asView(item)) {
        for (const vn::Reference<View2d>& child : view->children) out.push_back(child.get());
    } else if (Object3d* object = asObject(item)) {
        for (const vn::Reference<Object3d>& child : object->children) out.push_back(child.get());
    }
}

const vn::vector<Item*>& ItemIterator::siblingsOf(Item* parent, Item* item, long& index) const {
    // A list that changed length since it was cached is read again.
    size_t count = 0;
    if (View2d* view = asView(parent)) {
        count = view->children.size();
        if (EmbeddedView3d* view3d = asView3d(view); view3d && !mReverse && view3d->scene.root) ++count;
    } else if (Object3d* object = asObject(parent)) {
        count = object->children.size();
        if (EmbeddedView2d* bridge = asBridge(object); bridge && !mReverse && bridge->view) ++count;
    }
    if (parent != mCachedParent || long(count) != long(mSiblings.size())) {
        childrenOf(parent, mSiblings);
        mCachedParent = parent;
    }
    const long size = long(mSiblings.size());
    index = -1;
    // A forward walk tends to need the next place and a reverse one the previous, so those are
    // tried before the full search, which would make wide parents cost quadratic time.
    for (long guess : {mHint, mHint + 1, mHint - 1})
        if (guess >= 0 && guess < size && mSiblings[guess] == item) index = guess;
    if (index < 0)
        for (long k = 0; k < size; ++k)
            if (mSiblings[k] == item) {
                index = k;
                break;
            }
    if (index >= 0) mHint = index;
    return mSiblings;
}

Item* ItemIterator::nextSibling(Item* item) const {
    if (item == mRoot) return nullptr;
    Item* parent = parentOf(item);
    if (!parent) return nullptr;
    long index;
    const vn::vector<Item*>& siblings = siblingsOf(parent, item, index);
    if (index < 0) return nullptr;
    for (long k = index + 1; k < long(siblings.size()); ++k)
        if (passes(siblings[k])) return siblings[k];
    return nullptr;
}

Item* ItemIterator::previousSibling(Item* item) const {
    if (item == mRoot) return nullptr;
    Item* parent = parentOf(item);
    if (!parent) return nullptr;
    long index;
    const vn::vector<Item*>& siblings = siblingsOf(parent, item, index);
    for (long k = index - 1; k >= 0; --k)
        if (passes(siblings[k])) return siblings[k];
    return nullptr;
}

Item* ItemIterator::lastDescendant(Item* item) const {
    vn::vector<Item*> children;
    for (;;) {
        childrenOf(item, children);
        Item* last = nullptr;
        for (size_t i = children.size(); i-- > 0;)
            if (passes(children[i])) {
                last = children[i];
                break;
            }
        if (!last) return item;
        item = last;
    }
}

void ItemIterator::advance() {
    Item* item = mCurrent.get();
    if (!item) return;
    if (mReverse) {
        if (item == mRoot) {
            mCurrent = nullptr;
            return;
        }
        Item* previous = previousSibling(item);
        // Parents follow their children here: a root with A (a1, a2) and B gives B, a2, a1, A,
        // root, the forward order backwards.
        mCurrent = previous ? lastDescendant(previous) : parentOf(item);
        return;
    }
    childrenOf(item, mScratch);
    for (Item* child : mScratch)
        if (passes(child)) {
            enter(child);
            mCurrent = child;
            return;
        }
    // Climb until an item below the root has a next sibling.
    while (item != mRoot) {
        // An item is left once its subtree is done and before its sibling is entered: for A with
        // a1, then B, the calls are enter A, enter a1, leave a1, leave A, enter B.
        leave(item);
        if (Item* next = nextSibling(item)) {
            enter(next);
            mCurrent = next;
            return;
        }
        item = parentOf(item);
        if (!item) break;
    }
    leave(mRoot);
    mCurrent = nullptr;
}

}  // namespace akHUD
