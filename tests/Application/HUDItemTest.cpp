/*
 * Checks the layout, hit testing and traversal of a tree of HUD items, using small views whose
 * preferred sizes the tests set by hand. Widths and placements are computed when asked for and
 * kept until something invalidates them, so the layout tests alternate between changing a view,
 * invalidating it and asking again. The hit tests compare ViewBoxes, which keeps its results
 * between calls, with the plain findViewsAt walk over the same points. The iterator tests compare
 * the names visited, and the enter and leave calls, with written-out lists.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Application/HUD/akHUDItem.h"

namespace hud_item_test {
namespace {

using namespace akHUD;

// A view with a settable preferred size, counting how often it is asked.
class SizedView : public View2d {
public:
    // A size of -1 stands for no preference, which leaves the size to the anchors.
    explicit SizedView(const char* label, double w = -1, double h = -1) : prefW(w), prefH(h) { name = label; }
    double preferredWidth() override {
        ++widthAsks;
        return prefW;
    }
    double preferredHeight() override { return prefH; }

    // Writing prefW tells the layout nothing by itself, so a test that changes it after a layout
    // must call invalidateWidth before it asks for the width again.
    double prefW, prefH;
    int widthAsks = 0;
};

// A parent as wide as its first child, plus 10.
class WrappingView : public SizedView {
public:
    using SizedView::SizedView;
    // Asks for the child's width while its own is being computed, which is how the layout learns
    // that the child feeds its parent. A child 30 wide gives 40; without children there is no
    // preference.
    double preferredWidth() override { return children.empty() ? -1 : getWidth(children[0].get()) + 10; }
};

class RecordingCallbacks : public ItemIterator::TraversalCallbacks {
public:
    // Entries are a sign and the item's name, "+A" on entering A and "-A" on leaving it, so
    // nesting can be read straight from the log.
    void enter(Item* item) override { record('+', item); }
    void leave(Item* item) override { record('-', item); }
    void record(char sign, Item* item) {
        std::string entry(1, sign);
        entry += item->name.c_str();
        log.push_back(entry);
    }
    std::vector<std::string> log;
};

std::vector<std::string> walk(Item* root, bool reverse, ItemIterator::Predicate predicate = {},
                              vn::Reference<ItemIterator::TraversalCallbacks> callbacks = {}) {
    std::vector<std::string> names;
    // The moves are in the loop's initializer, which runs once, so the iterator has the predicate
    // and the callbacks for the whole walk.
    for (ItemIterator it(root, reverse, std::move(predicate), std::move(callbacks)); !it.atEnd();
         it.advance())
        names.push_back(it.current()->name.c_str());
    return names;
}

// R{A{a1, a2}, B{b1}}
struct Tree {
    Tree() {
        for (SizedView* v : {R.get(), A.get(), a1.get(), a2.get(), B.get(), b1.get()}) v->changeFlags = 0;
        R->addChild(A.get());
        A->addChild(a1.get());
        A->addChild(a2.get());
        R->addChild(B.get());
        B->addChild(b1.get());
        // Zeroed again after linking, so a test starts from an unmarked tree whatever addChild has
        // marked.
        for (SizedView* v : {R.get(), A.get(), a1.get(), a2.get(), B.get(), b1.get()}) v->changeFlags = 0;
    }
    vn::Reference<SizedView> R{new SizedView("R")}, A{new SizedView("A")}, a1{new SizedView("a1")},
        a2{new SizedView("a2")}, B{new SizedView("B")}, b1{new SizedView("b1")};
};

TEST(HUDLayout, AnchorsPlaceAndSizeAView) {
    // An anchor is a fraction of the parent's width, an offset and whether it is set. In a parent
    // 300 wide, {1, -20, true} lies at 280, so with a left anchor at 10 the width is 270. A
    // preferred width of 40 held at the right edge starts at 260, and a centred one of 100 starts
    // at (300 - 100) / 2 = 100.
    struct Case {
        const char* what;
        Anchor left, right;
        bool center;
        double preferred;
        double x, width;
    } cases[] = {
        {"right anchor only", {}, {1, 0, true}, false, 40, 260, 40},
        {"left anchor only", {0, 15, true}, {}, false, 40, 15, 40},
        {"both anchors, no preference", {0, 10, true}, {1, -20, true}, false, -1, 10, 270},
        {"preference beats both anchors", {0, 10, true}, {1, -20, true}, false, 50, 10, 50},
        {"centring beats anchors", {0, 10, true}, {1, -20, true}, true, 100, 100, 100},
        {"half-way anchors", {0.5, 0, true}, {1, 0, true}, false, -1, 150, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new pair for each case, so no anchor or kept width carries over from the case before.
        vn::Reference<SizedView> parent(new SizedView("parent", 300, 200));
        vn::Reference<SizedView> child(new SizedView("child", c.preferred, 20));
        parent->addChild(child.get());
        setLeft(child.get(), c.left);
        setRight(child.get(), c.right);
        child->centerHorizontally = c.center;
        EXPECT_DOUBLE_EQ(getWidth(child.get()), c.width);
        // m[2][0] is the x translation of the placement, that is, the left edge of the child
        // within its parent.
        EXPECT_DOUBLE_EQ(getPlacement(child.get()).m[2][0], c.x);
    }
}

TEST(HUDLayout, UnchangedViewKeepsItsLayoutAndChildren) {
    vn::Reference<SizedView> parent(new SizedView("parent", 300, 200));
    vn::Reference<SizedView> child(new SizedView("child", -1, 20));
    vn::Reference<SizedView> grandchild(new SizedView("grandchild", 5, 5));
    parent->addChild(child.get());
    child->addChild(grandchild.get());
    // Anchored to both edges and without a preference, the child is as wide as its parent, so a
    // change of the parent's width has to reach it.
    setLeft(child.get(), {0, 0, true});
    setRight(child.get(), {1, 0, true});
    // The first pass sizes parents while their children are being laid
    // out, which leaves the children dirty; the second settles.
    layout(grandchild.get());
    layout(grandchild.get());
    EXPECT_DOUBLE_EQ(child->width, 300);

    // The same anchor again: nothing is invalidated.
    child->changeFlags = grandchild->changeFlags = 0;
    setRight(child.get(), {1, 0, true});
    EXPECT_FALSE(child->widthDirty);
    EXPECT_EQ(child->changeFlags, 0u);

    // A parent re-laid to the same size does not mark the child.
    invalidateWidth(parent.get());
    // Cleared after the invalidation, which may itself mark the subtree, so that the later checks
    // on the grandchild see the marks of the real change.
    child->changeFlags = grandchild->changeFlags = 0;
    getWidth(parent.get());
    EXPECT_FALSE(child->widthDirty);

    // A real change re-lays the child and marks its subtree.
    parent->prefW = 400;
    invalidateWidth(parent.get());
    // Recomputing the parent finds 400 instead of 300, and that difference is what makes the child
    // dirty. The grandchild is marked too, although its own preference is still 5 wide.
    getWidth(parent.get());
    EXPECT_DOUBLE_EQ(getWidth(child.get()), 400);
    EXPECT_TRUE(grandchild->changeFlags & kParentChanged);
    EXPECT_TRUE(parent->changeFlags & kChildChanged);
}

TEST(HUDLayout, ChildSizingItsParentRelaysTheParentFirst) {
    vn::Reference<WrappingView> parent(new WrappingView("parent"));
    vn::Reference<SizedView> child(new SizedView("child", 30, 10));
    parent->addChild(child.get());
    // 30 + 10. Asking for the parent's width also sets widthFeedsParent on the child, and the next
    // step depends on that link.
    EXPECT_DOUBLE_EQ(getWidth(parent.get()), 40);
    EXPECT_TRUE(child->widthFeedsParent);

    child->prefW = 50;
    // The invalidation starts at the child and must climb to the parent; otherwise the parent
    // would go on answering 40 instead of 50 + 10 = 60.
    invalidateWidth(child.get());
    EXPECT_TRUE(parent->widthDirty);
    EXPECT_DOUBLE_EQ(getWidth(parent.get()), 60);
}

TEST(HUDLayout, ClipRootMappingsFlipY) {
    vn::Reference<SizedView> root(new SizedView("root", 300, 200));
    vn::Reference<SizedView> panel(new SizedView("panel", 100, 50));
    vn::Reference<SizedView> button(new SizedView("button", 20, 10));
    root->addChild(panel.get());
    panel->addChild(button.get());
    setLeft(panel.get(), {0, 40, true});
    setTop(panel.get(), {0, 30, true});
    setLeft(button.get(), {0, 5, true});
    setTop(button.get(), {0, 8, true});
    // The root counts as a clip root without this test setting its clips flag; the panel becomes
    // one only when a case below sets it.
    EXPECT_TRUE(isClipRoot(root.get()));
    EXPECT_FALSE(isClipRoot(panel.get()));

    // Local y runs down from the top of a view, viewport y up from the bottom of its clip root.
    // The button lies at (40 + 5, 30 + 8) in the root, so its origin maps to (45, 200 - 38) = (45,
    // 162). When the panel clips, the viewport is the panel's, 50 high, and the same origin maps
    // to (5, 50 - 8) = (5, 42).
    struct Case {
        const char* what;
        bool panelClips;
        SizedView* view;
        vnLinear::Point2 local, viewport;
    } cases[] = {
        {"root origin", false, root.get(), {0, 0}, {0, 200}},
        {"root corner", false, root.get(), {300, 200}, {300, 0}},
        {"button in the root's viewport", false, button.get(), {0, 0}, {45, 162}},
        {"button corner", false, button.get(), {20, 10}, {65, 152}},
        {"button in a clipping panel", true, button.get(), {0, 0}, {5, 42}},
        {"clipping panel itself", true, panel.get(), {0, 50}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag is written directly, with no invalidation, and the mapping asked for next has
        // to follow it.
        panel->clips = c.panelClips;
        vnLinear::AffineMatrix2d m;
        getViewToViewport(c.view, m);
        vnLinear::Point2 p;
        m.transformPoint(p, c.local);
        EXPECT_NEAR(p.x, c.viewport.x, 1e-9);
        EXPECT_NEAR(p.y, c.viewport.y, 1e-9);
    }
}

TEST(HUDLayout, WindowPointsMapIntoViewsAndClipRootsBoundThem) {
    vn::Reference<SizedView> root(new SizedView("root", 300, 200));
    vn::Reference<SizedView> panel(new SizedView("panel", 100, 50));
    // Larger than both the panel and the root, so a point that inner would contain can be turned
    // down by the clipping of its ancestors.
    vn::Reference<SizedView> inner(new SizedView("inner", 400, 400));
    root->addChild(panel.get());
    panel->addChild(inner.get());
    setLeft(panel.get(), {0, 40, true});
    setTop(panel.get(), {0, 30, true});
    panel->clips = true;

    // Window y runs upwards. For (45, 162) the distance from the top of the root is 200 - 162 =
    // 38, and taking off the panel's place at (40, 30) leaves (5, 8). At x = 141 the local x is
    // 101, just past the panel's width of 100.
    struct Case {
        vnLinear::Point2 window;
        bool inside;
        vnLinear::Point2 local;
    } cases[] = {
        {{45, 162}, true, {5, 8}},  // inside the panel
        {{40, 170}, true, {0, 0}},  // the panel's top-left corner: edges count
        {{140, 120}, true, {100, 50}},
        {{141, 120}, false, {}},  // right of the clipping panel, though inside inner
        {{10, 10}, false, {}},
        {{350, 100}, false, {}},  // outside the root
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.x << "," << c.window.y);
        vnLinear::Point2 local;
        EXPECT_EQ(containsPoint(inner.get(), c.window, local), c.inside);
        // The local point is compared only for hits; the cases that miss leave their expected
        // point at its default.
        if (c.inside) {
            EXPECT_NEAR(local.x, c.local.x, 1e-9);
            EXPECT_NEAR(local.y, c.local.y, 1e-9);
        }
    }
}

TEST(HUDLayout, AbsoluteCameraCoversTheClippingArea) {
    vn::Reference<SizedView> root(new SizedView("root", 300, 200));
    vn::Reference<SizedView> panel(new SizedView("panel", 100, 50));
    vn::Reference<SizedView> empty(new SizedView("empty", 0, 0));
    root->addChild(panel.get());
    root->addChild(empty.get());
    setLeft(panel.get(), {0, 40, true});
    setTop(panel.get(), {0, 30, true});
    panel->clips = true;
    empty->clips = true;

    vnGeom::Camera camera;
    // The result tells whether the area is empty: false for the panel of 100 by 50, true for the
    // view of 0 by 0 at the end.
    EXPECT_FALSE(getAbsoluteCamera(panel.get(), camera));
    const vnGeom::Camera::Viewport vp = camera.getViewport();
    EXPECT_DOUBLE_EQ(vp.x, 40);
    // The viewport's origin is its lower left corner: 200 high, less 30 above the panel and the
    // panel's own 50, gives 120.
    EXPECT_DOUBLE_EQ(vp.y, 200 - 30 - 50);
    EXPECT_DOUBLE_EQ(vp.width, 100);
    EXPECT_DOUBLE_EQ(vp.height, 50);
    vnLinear::Point2 low, high;
    camera.getFrustum().getWindow(low, high);
    // The window is in the panel's own units, from 0 to 100 across and up to 50, so one unit
    // covers one pixel of the viewport.
    EXPECT_DOUBLE_EQ(low.x, 0);
    EXPECT_DOUBLE_EQ(high.x, 100);
    EXPECT_DOUBLE_EQ(high.y, 50);
    EXPECT_TRUE(camera.getFrustum().isOrthographic());

    EXPECT_TRUE(getAbsoluteCamera(empty.get(), camera));
}

// The kept boxes visit the views findViewsAt visits, in its order, with the
// same points, over random points and points on the edges, and still do
// after changes that reach them by marking and by plain writes of the flags.
TEST(HUDLayout, KeptViewBoxesVisitWhatTheWalkVisits) {
    vn::Reference<SizedView> root(new SizedView("root", 200, 150));
    vn::Reference<SizedView> panel(new SizedView("panel", 100, 80));
    vn::Reference<SizedView> spill(new SizedView("spill", 40, 30));
    vn::Reference<SizedView> box(new SizedView("box", 60, 60));
    vn::Reference<SizedView> inner(new SizedView("inner", 20, 20));
    vn::Reference<SizedView> turned(new SizedView("turned", 50, 30));
    vn::Reference<SizedView> onTurned(new SizedView("onTurned", 30, 30));
    vn::Reference<SizedView> empty(new SizedView("empty", 0, 40));
    vn::Reference<SizedView> hidden(new SizedView("hidden", 200, 150));
    root->addChild(panel.get());
    panel->addChild(spill.get());  // reaches out of the clipping panel
    panel->addChild(box.get());
    box->addChild(inner.get());
    root->addChild(turned.get());
    turned->addChild(onTurned.get());
    root->addChild(empty.get());
    root->addChild(hidden.get());
    const struct {
        SizedView* view;
        double left, top;
        bool clips;
    } places[] = {{panel.get(), 20, 10, true},  {spill.get(), -10, 5, false},  {box.get(), 50, 40, true},
                  {inner.get(), 10, 10, false}, {turned.get(), 130, 60, true}, {onTurned.get(), 5, 5, false},
                  {empty.get(), 10, 100, true}, {hidden.get(), 0, 0, false}};
    for (const auto& p : places) {
        setLeft(p.view, {0, p.left, true});
        setTop(p.view, {0, p.top, true});
        p.view->clips = p.clips;
    }
    layout(turned.get());
    // Rotated after a layout, so the turn goes onto a computed placement. A turned view does not
    // fill its upright bounding box, so a test on that box alone would report points near the
    // corners that the walk rejects.
    turned->placement.rotate(0.5);
    hidden->visible = false;

    using Visit = std::pair<View2d*, vnLinear::Point2>;
    // The visitor returns false so that the search goes on and the full list of views under a
    // point is collected.
    auto record = [](std::vector<Visit>& out) {
        return [&out](View2d* view, const vnLinear::Point2& local) {
            out.push_back({view, local});
            return false;
        };
    };
    std::vector<vnLinear::Point2> points;
    // A fixed seed makes the points repeatable. They reach 20 beyond the root on each side, so
    // misses are compared as well.
    std::srand(5);
    for (int k = 0; k < 3000; ++k)
        points.push_back(
            vnLinear::Point2(-20 + 240.0 * std::rand() / RAND_MAX, -20 + 190.0 * std::rand() / RAND_MAX));
    // Whole pixels lie on the edges of every box.
    for (int x = -2; x <= 202; x += 2)
        for (int y = -2; y <= 152; y += 2) points.push_back(vnLinear::Point2(x, y));

    // One object serves all the changes. A new one for each change would be built from the current
    // tree and could not show that a kept box had gone stale.
    ViewBoxes boxes;
    // A failed ASSERT returns from this lambda only, so the loop below has to ask HasFatalFailure
    // before it goes on.
    auto compare = [&](int& visits) {
        visits = 0;
        for (const vnLinear::Point2& p : points) {
            std::vector<Visit> walked, kept, viewsOnly;
            findViewsAt(root.get(), p, record(walked));
            boxes.findViewsAt(root.get(), p, record(kept));
            // A visitor that needs no points meets the same views.
            boxes.findViewsAt(root.get(), p, record(viewsOnly), false);
            ASSERT_EQ(kept.size(), walked.size()) << p.x << "," << p.y;
            ASSERT_EQ(viewsOnly.size(), walked.size()) << p.x << "," << p.y;
            for (size_t i = 0; i < kept.size(); ++i) {
                ASSERT_EQ(kept[i].first, walked[i].first) << p.x << "," << p.y << " visit " << i;
                ASSERT_EQ(viewsOnly[i].first, walked[i].first) << p.x << "," << p.y << " visit " << i;
                // Bit for bit: both come from the same steps.
                ASSERT_EQ(kept[i].second.x, walked[i].second.x);
                ASSERT_EQ(kept[i].second.y, walked[i].second.y);
            }
            visits += int(kept.size());
        }
    };
    const struct {
        const char* change;
        // Plain function pointers, so the lambdas cannot capture and get the views they change as
        // arguments.
        void (*apply)(SizedView* root, SizedView* panel, SizedView* hidden, SizedView* box);
    } changes[] = {
        {"as built", [](SizedView*, SizedView*, SizedView*, SizedView*) {}},
        {"hidden shown", [](SizedView*, SizedView*, SizedView* h, SizedView*) { h->visible = true; }},
        {"hidden again", [](SizedView*, SizedView*, SizedView* h, SizedView*) { h->visible = false; }},
        {"panel no longer clips", [](SizedView*, SizedView* p, SizedView*, SizedView*) { p->clips = false; }},
        {"panel moved",
         [](SizedView*, SizedView* p, SizedView*, SizedView*) {
             setLeft(p, {0, 35, true});
         }},
        {"box resized",
         [](SizedView*, SizedView*, SizedView*, SizedView* b) {
             // Unlike the writes of visible and clips above, a new preference has to be followed
             // by an invalidation before the layout takes it up.
             b->prefW = 90;
             invalidateWidth(b);
         }},
        {"root narrowed",
         [](SizedView* r, SizedView*, SizedView*, SizedView*) {
             r->prefW = 120;
             invalidateWidth(r);
         }},
    };
    // No count of visits is negative, so the tree as built passes the comparison below.
    int before = -1;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        c.apply(root.get(), panel.get(), hidden.get(), box.get());
        int visits = 0;
        compare(visits);
        if (HasFatalFailure()) return;
        // Guards the test itself: a change that left the visits as they were would prove nothing
        // about the boxes noticing it. Each count is compared with that of the change just before.
        EXPECT_NE(visits, before) << "the change should show in the visits";
        before = visits;
    }
}

// A view with many children looks them up by cells; the views visited, their
// order and their points stay the walk's, for overlapping children, children
// that reach over every cell (not clipping, turned), empty, hidden and
// half-outside ones, and as changes take the view in and out of cells.
TEST(HUDLayout, KeptViewBoxesOfManyChildrenVisitWhatTheWalkVisits) {
    vn::Reference<SizedView> root(new SizedView("root", 300, 200));
    std::vector<vn::Reference<SizedView>> squares;
    for (int i = 0; i < 60; ++i) {
        // Sides run from 20 to 44, and square 50 gets no width at all. With columns 28 apart and
        // rows 33 apart, many neighbours overlap.
        const double side = 20 + (i * 3) % 25;
        vn::Reference<SizedView> square(new SizedView("square", i == 50 ? 0 : side, side));
        root->addChild(square.get());
        // Column i % 10 with a small shift. Square 23 starts at 3 * 28 + 7 - 5 = 86 and is 39
        // wide, so it ends at 125 and overlaps square 24, which starts at 110. Square 59 is pulled
        // 40 to the left, over its neighbours.
        setLeft(square.get(), {0, (i % 10) * 28.0 + (i * 7) % 11 - 5 - (i == 59 ? 40 : 0), true});
        setTop(square.get(), {0, (i / 10) * 33.0 + (i * 5) % 13 - 5, true});
        square->clips = i != 13 && i != 27;
        if (i % 4 == 0) {
            // Reaches out of its square, which clips it unless it does not.
            vn::Reference<SizedView> inner(new SizedView("inner", 30, 12));
            // The inner view runs from 8 to 38 across, so square 0, which is 20 wide, cuts off its
            // last 18.
            square->addChild(inner.get());
            setLeft(inner.get(), {0, 8, true});
            setTop(inner.get(), {0, 6, true});
        }
        squares.push_back(square);
    }
    layout(squares[41].get());
    squares[41]->placement.rotate(0.4);
    squares[8]->visible = false;

    using Visit = std::pair<View2d*, vnLinear::Point2>;
    auto record = [](std::vector<Visit>& out) {
        return [&out](View2d* view, const vnLinear::Point2& local) {
            out.push_back({view, local});
            return false;
        };
    };
    std::vector<vnLinear::Point2> points;
    std::srand(11);
    for (int k = 0; k < 4000; ++k)
        points.push_back(
            vnLinear::Point2(-20 + 340.0 * std::rand() / RAND_MAX, -20 + 240.0 * std::rand() / RAND_MAX));
    // Whole pixels lie on the edges of every box.
    for (int x = -2; x <= 302; ++x)
        for (int y = -2; y <= 202; y += 3) points.push_back(vnLinear::Point2(x, y));

    ViewBoxes boxes;
    const struct {
        const char* change;
        void (*apply)(std::vector<vn::Reference<SizedView>>& squares);
    } changes[] = {
        {"as built", [](std::vector<vn::Reference<SizedView>>&) {}},
        {"a square moved over others",
         [](std::vector<vn::Reference<SizedView>>& v) {
             // Takes square 22 from 51 to 150, so it has to leave the cells it was in and enter
             // others.
             setLeft(v[22].get(), {0, 150, true});
         }},
        {"a square no longer clips", [](std::vector<vn::Reference<SizedView>>& v) { v[35]->clips = false; }},
        {"too few shown for cells",
         [](std::vector<vn::Reference<SizedView>>& v) {
             // Leaves the 12 squares whose index is a multiple of 5, and one of those, square 50,
             // has no width.
             for (size_t i = 0; i < v.size(); i += 1) v[i]->visible = i % 5 == 0;
         }},
        {"all shown",
         [](std::vector<vn::Reference<SizedView>>& v) {
             // This includes square 8, which was hidden from the start.
             for (auto& square : v) square->visible = true;
         }},
    };
    // Adds up the visits over all changes. A point meets the root at most once, so an average
    // above one and a half visits a point needs hits on the squares as well.
    int total = 0;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        // The changes build on one another: square 22 stays where it was moved and square 35 stays
        // without clipping for the rounds that follow.
        c.apply(squares);
        for (const vnLinear::Point2& p : points) {
            std::vector<Visit> walked, kept, viewsOnly;
            findViewsAt(root.get(), p, record(walked));
            boxes.findViewsAt(root.get(), p, record(kept));
            // A visitor that needs no points meets the same views.
            boxes.findViewsAt(root.get(), p, record(viewsOnly), false);
            // These assertions stand in the test body itself, so a failure ends the test at once
            // and needs no check after the loop.
            ASSERT_EQ(kept.size(), walked.size()) << p.x << "," << p.y;
            ASSERT_EQ(viewsOnly.size(), walked.size()) << p.x << "," << p.y;
            for (size_t i = 0; i < kept.size(); ++i) {
                ASSERT_EQ(kept[i].first, walked[i].first) << p.x << "," << p.y << " visit " << i;
                ASSERT_EQ(viewsOnly[i].first, walked[i].first) << p.x << "," << p.y << " visit " << i;
                ASSERT_EQ(kept[i].second.x, walked[i].second.x);
                ASSERT_EQ(kept[i].second.y, walked[i].second.y);
            }
            total += int(kept.size());
        }
    }
    // Points inside squares, not only the root: the cells were consulted.
    EXPECT_GT(total, int(std::size(changes) * points.size()) * 3 / 2);
}

TEST(HUDIterator, VisitsForwardAndReverseWithMatchedCallbacks) {
    Tree t;
    EXPECT_EQ(walk(t.R.get(), false), (std::vector<std::string>{"R", "A", "a1", "a2", "B", "b1"}));
    // The exact mirror of the forward order: children come last to first, and a parent after its
    // children.
    EXPECT_EQ(walk(t.R.get(), true), (std::vector<std::string>{"b1", "B", "a2", "a1", "A", "R"}));

    vn::Reference<RecordingCallbacks> calls(new RecordingCallbacks);
    walk(t.R.get(), false, {}, calls);
    // An item is left only after its whole subtree, so "-A" follows "-a2" and "-R" closes the log.
    EXPECT_EQ(calls->log, (std::vector<std::string>{"+R", "+A", "+a1", "-a1", "+a2", "-a2", "-A", "+B", "+b1",
                                                    "-b1", "-B", "-R"}));

    // A hidden item hides its subtree, in both directions.
    t.A->visible = false;
    // a1 and a2 are still visible themselves; they drop out because the walk does not go below an
    // item the predicate rejects.
    EXPECT_EQ(walk(t.R.get(), false, isVisible), (std::vector<std::string>{"R", "B", "b1"}));
    EXPECT_EQ(walk(t.R.get(), true, isVisible), (std::vector<std::string>{"b1", "B", "R"}));
    // A subtree walk stays inside it.
    EXPECT_EQ(walk(t.B.get(), false), (std::vector<std::string>{"B", "b1"}));
    // With the starting item itself rejected the iterator is at its end from the outset.
    t.R->visible = false;
    EXPECT_TRUE(walk(t.R.get(), false, isVisible).empty());
}

TEST(HUDIterator, ForwardEntersEmbeddedScenesReverseDoesNot) {
    vn::Reference<SizedView> root(new SizedView("root"));
    vn::Reference<EmbeddedView3d> view3d(new EmbeddedView3d);
    view3d->name = "view3d";
    vn::Reference<Object3d> object(new Object3d);
    object->name = "object";
    vn::Reference<EmbeddedView2d> bridge(new EmbeddedView2d);
    bridge->name = "bridge";
    vn::Reference<SizedView> inner(new SizedView("inner"));
    vn::Reference<SizedView> after(new SizedView("after"));
    root->addChild(view3d.get());
    root->addChild(after.get());
    // Three kinds of link make up the chain: the scene root hangs under view3d, bridge is an
    // ordinary child of object, and inner is the view that bridge shows.
    view3d->setSceneRoot(object.get());
    object->addChild(bridge.get());
    bridge->setView(inner.get());

    vn::Reference<RecordingCallbacks> calls(new RecordingCallbacks);
    EXPECT_EQ(walk(root.get(), false, {}, calls),
              (std::vector<std::string>{"root", "view3d", "object", "bridge", "inner", "after"}));
    // Six items, each entered and left once. In reverse, view3d is visited like a leaf, so that
    // walk yields just three names.
    EXPECT_EQ(calls->log.size(), 12u);
    EXPECT_EQ(walk(root.get(), true), (std::vector<std::string>{"after", "view3d", "root"}));

    // Marking the innermost view reaches the top through the embedding.
    for (Item* item : std::vector<Item*>{root.get(), view3d.get(), object.get(), bridge.get(), inner.get()})
        item->changeFlags = 0;
    // The flags were zeroed just before, so the marks on object and root come from this call. It
    // climbs from inner through bridge, object and view3d, the same links that parentOf follows
    // across the embeddings.
    markChanged(inner.get());
    EXPECT_TRUE(root->changeFlags & kChildChanged);
    EXPECT_TRUE(object->changeFlags & kChildChanged);
    EXPECT_EQ(parentOf(object.get()), view3d.get());
    EXPECT_EQ(parentOf(inner.get()), bridge.get());
}

}  // namespace
}  // namespace hud_item_test
