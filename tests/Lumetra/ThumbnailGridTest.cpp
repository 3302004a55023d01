// The thumbnail grid the kits and the gallery share: its measures per
// idiom, its columns per width (one at least), the thumbnail under a tap,
// and pictures let go with their thumbnails.

#include <gtest/gtest.h>

#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUIScreen.h"
#include "lumetra/lmThumbnailGrid.h"

using namespace vnPlatform;

namespace thumbnailgrid {

class ThumbnailGrid : public testing::Test {
protected:
    void SetUp() override { Screen::main().reset(); }
    void TearDown() override {
        mGrid.clear();
        Screen::main().reset();
        Screen::main().clearImageCache();
    }

    // n thumbnails, each with a one-pixel picture, in a scroll view width wide.
    void fill(int n, double width) {
        mScroll = std::make_shared<ScrollView>(Rect(0, 0, width, 600));
        for (int i = 0; i < n; ++i) {
            Bitmap pixel;
            pixel.width = pixel.height = 1;
            pixel.rgba = {255, 255, 255, 255};
            mGrid.add(*mScroll, name(i), pixel, {0, 0});
        }
    }
    static std::string name(int i) { return "grid test " + std::to_string(i); }

    lmThumbnailGrid mGrid;
    std::shared_ptr<ScrollView> mScroll;
};

TEST_F(ThumbnailGrid, ColumnsFitTheWidthAndTheGridIsCentred) {
    // Positions worked out by hand: pitch = size + spacing.
    const struct {
        const char* what;
        Idiom idiom;
        double window, width;
        int n;
        double spacing, size, side, contentHeight;
        Point first, fifth;
    } cases[] = {
        // Three columns of 236 with 10 between: 20 either side.
        {"pad upright", Idiom::Pad, 768, 768, 7, 10, 236, 226, 10 + 3 * 246, {138, 128}, {384, 374}},
        // Four columns: 25 either side.
        {"pad across", Idiom::Pad, 768, 1024, 7, 10, 236, 226, 10 + 2 * 246, {143, 128}, {143, 374}},
        // 320 / 3 - 10 = 96.67 rounds to 97; three columns, 9.5 either side.
        {"phone upright", Idiom::Phone, 320, 320, 5, 5, 97, 92, 5 + 2 * 102, {58, 53.5}, {160, 155.5}},
        // Narrower than one pitch: one column of the cells the width has
        // room for (90 with 10 between), inside it. Issue 193: cells of
        // 236 ran off to the right.
        {"narrow", Idiom::Pad, 768, 100, 5, 10, 236, 80, 10 + 6 * 100, {50, 55}, {50, 455}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Screen::main().setIdiom(c.idiom);
        mGrid.measure(c.window);
        EXPECT_EQ(mGrid.spacing(), c.spacing);
        EXPECT_EQ(mGrid.size(), c.size);
        fill(c.n, c.width);
        mGrid.layout(*mScroll);
        ASSERT_EQ(mGrid.thumbnails().size(), std::size_t(c.n));
        EXPECT_EQ(mScroll->contentSize(), Size(c.width, c.contentHeight));
        EXPECT_EQ(mGrid.thumbnails()[0]->position(), c.first);
        EXPECT_EQ(mGrid.thumbnails()[4]->position(), c.fifth);
        // Framed squares the spacing smaller than the pitch.
        EXPECT_EQ(mGrid.thumbnails()[0]->bounds().size, Size(c.side, c.side));
        EXPECT_EQ(mGrid.thumbnails()[0]->borderWidth(), 2);
        mGrid.clear();
    }
}

TEST_F(ThumbnailGrid, ATapFindsTheThumbnailUnderItAndNoneBetween) {
    mGrid.measure(768);
    fill(4, 768);
    mGrid.layout(*mScroll);
    EXPECT_EQ(mGrid.indexAt(*mScroll, {138, 128}), 0);
    EXPECT_EQ(mGrid.indexAt(*mScroll, {630, 128}), 2);
    EXPECT_EQ(mGrid.indexAt(*mScroll, {138, 374}), 3);
    // The spacing between the first two, and the empty place of a fifth.
    EXPECT_EQ(mGrid.indexAt(*mScroll, {261, 128}), -1);
    EXPECT_EQ(mGrid.indexAt(*mScroll, {384, 374}), -1);
    // Nothing at all under the point.
    EXPECT_EQ(mGrid.indexAt(*mScroll, {2000, 2000}), -1);
}

TEST_F(ThumbnailGrid, ATakenThumbnailLeavesTheViewWithItsPicture) {
    mGrid.measure(768);
    fill(3, 768);
    const Layer::Ptr middle = mGrid.thumbnails()[1];
    mGrid.remove(1);
    ASSERT_EQ(mGrid.thumbnails().size(), 2u);
    EXPECT_EQ(middle->superlayer(), nullptr);
    EXPECT_TRUE(Screen::main().image(name(1))->isEmpty());
    // The others keep theirs, under their own names still.
    EXPECT_EQ(mGrid.thumbnails()[1]->contentsImage(), name(2));
    EXPECT_FALSE(Screen::main().image(name(0))->isEmpty());
    EXPECT_FALSE(Screen::main().image(name(2))->isEmpty());
    mGrid.remove(5);
    EXPECT_EQ(mGrid.thumbnails().size(), 2u);

    mGrid.clear();
    EXPECT_TRUE(mGrid.thumbnails().empty());
    EXPECT_TRUE(mScroll->layer().sublayers().empty());
    EXPECT_TRUE(Screen::main().image(name(0))->isEmpty());
    EXPECT_TRUE(Screen::main().image(name(2))->isEmpty());
}

}  // namespace thumbnailgrid
