#include <gtest/gtest.h>

#include <memory>

#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUIView.h"
#include "Platform/UI/vnUIWindow.h"
#include "PlatformUI/UITestSupport.h"

using namespace vnPlatform;

namespace layout_test {

class LayoutTest : public uitest::ScreenTest {};

}  // namespace layout_test

using namespace layout_test;

// The screen's bounds turn with the orientation; the idiom is a setting of
// its own and values outside 1 to 4 are refused.
TEST_F(LayoutTest, ScreenBoundsFollowOrientationAndIdiom) {
    struct Case {
        Idiom idiom;
        Size portrait;
        int orientation;
        Rect bounds;
    } cases[] = {
        {Idiom::Pad, {768, 1024}, 1, Rect(0, 0, 768, 1024)},
        {Idiom::Pad, {768, 1024}, 2, Rect(0, 0, 768, 1024)},
        {Idiom::Pad, {768, 1024}, 3, Rect(0, 0, 1024, 768)},
        {Idiom::Pad, {768, 1024}, 4, Rect(0, 0, 1024, 768)},
        {Idiom::Phone, {320, 480}, 1, Rect(0, 0, 320, 480)},
        {Idiom::Phone, {320, 480}, 4, Rect(0, 0, 480, 320)},
    };
    for (const Case& c : cases) {
        Screen& s = Screen::main();
        s.setIdiom(c.idiom);
        s.setPortraitSize(c.portrait);
        ASSERT_TRUE(s.setOrientation(c.orientation));
        EXPECT_EQ(s.bounds(), c.bounds) << c.orientation;
        EXPECT_EQ(s.isPad(), c.idiom == Idiom::Pad);
    }
    EXPECT_FALSE(Screen::main().setOrientation(0));
    EXPECT_FALSE(Screen::main().setOrientation(5));
    EXPECT_EQ(Screen::main().orientation(), 4);
}

// A layer's frame is the box round its transformed bounds; setting a frame
// keeps the transform and places the untransformed bounds.
TEST_F(LayoutTest, LayerFrameFollowsPositionAnchorAndTransform) {
    Layer layer;
    layer.setBounds(Rect(0, 0, 100, 40));
    layer.setPosition({200, 100});
    EXPECT_EQ(layer.frame(), Rect(150, 80, 100, 40));
    layer.setTransform(Affine::scale(1.1, 1.1));
    const Rect scaled = layer.frame();
    EXPECT_NEAR(scaled.minX(), 145, 1e-9);
    EXPECT_NEAR(scaled.size.width, 110, 1e-9);
    EXPECT_NEAR(scaled.minY(), 78, 1e-9);
    layer.setTransform(Affine());
    layer.setAnchorPoint({0, 0});
    EXPECT_EQ(layer.frame(), Rect(200, 100, 100, 40));
    layer.setFrame(Rect(10, 20, 30, 40));
    EXPECT_EQ(layer.position(), (Point{10, 20}));
    EXPECT_EQ(layer.bounds(), Rect(0, 0, 30, 40));
}

// Subviews with flexible parts follow the superview's new size; fixed
// parts keep theirs.
TEST_F(LayoutTest, AutoresizingSharesTheChangeAmongFlexibleParts) {
    struct Case {
        unsigned mask;
        Rect after;
    } cases[] = {
        {View::None, Rect(10, 20, 80, 60)},
        {View::FlexibleWidth, Rect(10, 20, 180, 60)},
        {View::FlexibleLeftMargin, Rect(110, 20, 80, 60)},
        {View::FlexibleWidth | View::FlexibleHeight, Rect(10, 20, 180, 110)},
        {View::FlexibleLeftMargin | View::FlexibleRightMargin, Rect(60, 20, 80, 60)},
        {View::FlexibleTopMargin | View::FlexibleBottomMargin, Rect(10, 45, 80, 60)},
    };
    for (const Case& c : cases) {
        auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
        auto child = std::make_shared<View>(Rect(10, 20, 80, 60));
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame(Rect(0, 0, 200, 150));
        EXPECT_EQ(child->frame(), c.after) << c.mask;
    }
}

// Hit testing finds the frontmost view that takes touches: hidden, nearly
// transparent and non-interactive views are passed over, clipping views
// hide what lies outside them, and a scaled view is hit where it is drawn.
TEST_F(LayoutTest, HitTestingFindsTheFrontmostViewThatTakesTouches) {
    Window window(Rect(0, 0, 400, 400));
    auto back = std::make_shared<View>(Rect(0, 0, 200, 200));
    auto front = std::make_shared<View>(Rect(100, 100, 200, 200));
    auto hidden = std::make_shared<View>(Rect(0, 0, 50, 50));
    auto faint = std::make_shared<View>(Rect(50, 0, 50, 50));
    auto inert = std::make_shared<View>(Rect(0, 50, 50, 50));
    auto clipper = std::make_shared<View>(Rect(300, 0, 50, 50));
    auto outside = std::make_shared<View>(Rect(60, 0, 50, 50));  // in clipper, beyond its edge
    auto scaled = std::make_shared<View>(Rect(0, 300, 40, 40));  // centre (20, 320)
    hidden->setHidden(true);
    faint->setAlpha(0.005f);
    inert->setUserInteractionEnabled(false);
    clipper->setClipsToBounds(true);
    scaled->setTransform(Affine::scale(2, 2));  // drawn from (-20, 280) to (60, 360)
    for (const auto& v : {back, front, scaled, clipper}) window.addSubview(v);
    for (const auto& v : {hidden, faint, inert}) back->addSubview(v);
    clipper->addSubview(outside);

    struct Case {
        Point p;
        View* expected;
    } cases[] = {
        {{150, 150}, front.get()},     {{50, 150}, back.get()},   {{10, 10}, back.get()},
        {{60, 10}, back.get()},        {{10, 60}, back.get()},    {{320, 10}, clipper.get()},
        {{370, 10}, &window},          {{55, 345}, scaled.get()}, {{65, 345}, &window},
        {{299.5, 299.5}, front.get()}, {{300, 300}, &window},
    };
    for (const Case& c : cases) EXPECT_EQ(window.hitTest(c.p), c.expected) << c.p.x << "," << c.p.y;
}

// Points convert through every level, bounds origins (scroll offsets)
// included.
TEST_F(LayoutTest, PointsConvertBetweenViews) {
    Window window(Rect(0, 0, 400, 400));
    auto scroll = std::make_shared<ScrollView>(Rect(50, 50, 100, 100));
    auto inner = std::make_shared<View>(Rect(10, 200, 20, 20));
    scroll->setContentSize({100, 400});
    scroll->addSubview(inner);
    window.addSubview(scroll);
    scroll->setContentOffset({0, 180});
    EXPECT_EQ(inner->convertToWindow({0, 0}), (Point{60, 70}));
    EXPECT_EQ(inner->convertFromWindow({60, 70}), (Point{0, 0}));
    EXPECT_EQ(window.hitTest({65, 75}), inner.get());
}

// Insertion by index places the layer among the views' layers while bare
// layers keep their places; re-adding a view that is already a subview
// moves it to the front.
TEST_F(LayoutTest, SubviewOrderAndLayerOrderAgree) {
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    auto bare = std::make_shared<Layer>();
    parent->addSubview(a);
    parent->layer().addSublayer(bare);
    parent->addSubview(b);
    parent->insertSubview(c, 0);
    ASSERT_EQ(parent->subviews().size(), 3u);
    EXPECT_EQ(parent->subviews()[0], c);
    const auto& layers = parent->layer().sublayers();
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[0], c->layerPtr());
    EXPECT_EQ(layers[1], a->layerPtr());
    EXPECT_EQ(layers[2], bare);
    EXPECT_EQ(layers[3], b->layerPtr());

    parent->addSubview(parent->subviews()[0]);  // the argument is the parent's own slot
    EXPECT_EQ(parent->subviews().back(), c);
    EXPECT_EQ(parent->layer().sublayers().back(), c->layerPtr());
    EXPECT_EQ(c->superview(), parent.get());

    // A view, or a layer, never goes below itself.
    auto grandchild = std::make_shared<View>();
    c->addSubview(grandchild);
    grandchild->addSubview(parent);
    grandchild->addSubview(grandchild);
    c->layer().addSublayer(parent->layerPtr());
    EXPECT_EQ(parent->superview(), nullptr);
    EXPECT_EQ(parent->layer().superlayer(), nullptr);
    EXPECT_TRUE(grandchild->subviews().empty());
    EXPECT_EQ(c->layer().sublayers().size(), 1u);

    // Only the parent held it: removing it frees it safely.
    std::weak_ptr<View> gone = a;
    a.reset();
    parent->subviews()[0]->removeFromSuperview();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(parent->layer().sublayers().size(), 3u);
}

// Layout runs in the next layout pass after a change of size or a request,
// each view once, and then the hook.
TEST_F(LayoutTest, LayoutRunsOncePerChange) {
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    int runs = 0;
    parent->setLayoutHook([&](View& v) {
        ++runs;
        for (const auto& sub : v.subviews()) sub->setFrame(Rect(0, 0, v.bounds().size.width / 2, 10));
    });
    auto child = std::make_shared<View>();
    parent->addSubview(child);
    parent->layoutIfNeeded();
    parent->layoutIfNeeded();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(child->frame(), Rect(0, 0, 50, 10));
    parent->setFrame(Rect(0, 0, 300, 100));
    parent->layoutIfNeeded();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(child->frame(), Rect(0, 0, 150, 10));
    parent->setFrame(Rect(5, 5, 300, 100));  // moved, same size
    parent->layoutIfNeeded();
    EXPECT_EQ(runs, 2);
}
