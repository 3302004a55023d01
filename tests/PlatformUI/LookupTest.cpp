/*
 * Each test builds a window of views or layers, asks the lookup functions for something by the
 * text or image it shows or by its index, and checks both what they return and what the tap set
 * off. Finding by name yields the view with its centre, and tapping by name reports success or
 * failure. Tapping by index returns an empty string on success and otherwise a sentence with the
 * reason. Actions leave their trace in counters and vectors owned by the test or its helper
 * classes, so a refused tap shows as a record that has not grown.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUILookup.h"
#include "Platform/UI/vnUIWindow.h"
#include "PlatformUI/UITestSupport.h"

using namespace vnPlatform;

namespace lookup_test {

class LookupTest : public uitest::ScreenTest {};

// Bare layers showing images, pressed as a menu controller presses them:
// the controller's view hands the touch to it, and it finds the layer hit.
class LayerMenu : public ViewController {
public:
    // Fills items, which stays empty until the view loads; tests may index it only after the
    // controller has been given to a window.
    void viewDidLoad() override {
        for (const char* name : {"btn_create.png", "btn_kits.png"}) {
            auto layer = std::make_shared<Layer>();
            layer->setContentsImage(name);
            layer->setBounds(Rect(0, 0, 100, 50));
            view()->layer().addSublayer(layer);
            items.push_back(layer);
        }
        // A position is the layer's centre under the default anchor, so the 100 by 50 bounds cover
        // x 50 to 150 here and 250 to 350 for the second, both from y 75 to 125.
        items[0]->setPosition({100, 100});
        items[1]->setPosition({300, 100});
    }
    void touchesEnded(const Touch& t) override {
        const Point p = t.locationIn(view().get());
        // The layer's hit test takes a point in its superlayer's coordinates, while p is in the
        // view's own, hence the conversion.
        Layer* hit = view()->layer().hitTest(view()->layer().convertToSuperlayer(p));
        // Matches by identity: a touch that hits the view's own layer, or nothing, records no
        // index.
        for (std::size_t i = 0; i < items.size(); ++i)
            if (hit == items[i].get()) chosen.push_back(int(i));
    }
    std::vector<std::shared_ptr<Layer>> items;
    std::vector<int> chosen;
};

}  // namespace lookup_test

using namespace lookup_test;

// Found by title, label text or image name (with or without extension);
// only what is visible; the frontmost of two.
TEST_F(LookupTest, FindsVisibleElementsByWhatTheyShow) {
    Window window(Rect(0, 0, 400, 300));
    auto label = std::make_shared<Label>(Rect(10, 10, 100, 20), "Choose a kit");
    auto button = std::make_shared<Button>(Rect(10, 50, 100, 40), "Order");
    auto image = std::make_shared<Button>(Rect(200, 50, 60, 60));
    image->setImageName("btn_load.png");
    auto hidden = std::make_shared<Label>(Rect(10, 100, 100, 20), "Secret");
    hidden->setHidden(true);
    auto faded = std::make_shared<View>(Rect(0, 200, 400, 100));
    // Only the parent is transparent; the label inside keeps its own alpha, so the lookup must
    // heed ancestors too.
    faded->setAlpha(0.0f);
    faded->addSubview(std::make_shared<Label>(Rect(10, 10, 100, 20), "Faded"));
    // Starts at y 400, past the window's height of 300.
    auto below = std::make_shared<Label>(Rect(10, 400, 100, 20), "Off screen");
    auto again = std::make_shared<Button>(Rect(300, 200, 50, 50), "Order");
    // The order here is the stacking order, which puts the second "Order" button in front of the
    // first.
    for (const auto& v : std::vector<View::Ptr>{label, button, image, hidden, faded, below, again})
        window.addSubview(v);

    struct Case {
        std::string name;
        View* expected;
    } cases[] = {
        {"Choose a kit", label.get()},
        {"Order", again.get()},
        {"btn_load.png", image.get()},
        {"btn_load", image.get()},
        {"btn_lo", nullptr},
        {"Secret", nullptr},
        {"Faded", nullptr},
        {"Off screen", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto found = findElement(window, c.name);
        EXPECT_EQ(found ? found->view : nullptr, c.expected) << c.name;
    }
    const auto order = findElement(window, "Order");
    ASSERT_TRUE(order);
    EXPECT_EQ(order->center, (Point{325, 225}));

    // Repeated texts are kept, and the button that has only an image adds none.
    EXPECT_EQ(visibleTexts(window), (std::vector<std::string>{"Choose a kit", "Order", "Order"}));
    // The other "Order" button is still enabled, yet the tap fails: it does not fall back to a
    // match further behind.
    again->setEnabled(false);
    EXPECT_FALSE(tapElement(window, "Order"));
}

// A bare layer's image name finds it, and a tap at its centre reaches the
// controller that owns the view, which finds the same layer.
TEST_F(LookupTest, TapsReachLayersThroughTheirController) {
    Window window(Screen::main().bounds());
    auto menu = std::make_shared<LayerMenu>();
    window.setRootViewController(menu);
    ASSERT_TRUE(tapElement(window, "btn_kits"));
    ASSERT_TRUE(tapElement(window, "btn_create.png"));
    // The order of the taps: "btn_kits" is index 1 and was tapped first.
    EXPECT_EQ(menu->chosen, (std::vector<int>{1, 0}));
    // Slid below the screen: no longer there to tap.
    menu->items[1]->setPosition({300, 1024 + 100});
    // Centred at y 1124 with a height of 50, the layer begins at 1099, wholly below 1024.
    EXPECT_FALSE(tapElement(window, "btn_kits"));
    EXPECT_EQ(menu->chosen.size(), 2u);
}

namespace lookup_test {

class TwoSections : public TableViewDataSource, public TableViewDelegate {
public:
    int numberOfSections(TableView&) override { return 2; }
    int numberOfRows(TableView&, int section) override { return section == 0 ? 3 : 20; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath) override {
        auto cell = table.dequeueReusableCell("row");
        // A new cell carries the same identifier that is asked for above, so that it can be
        // dequeued later.
        return cell ? cell : std::make_shared<TableViewCell>("row");
    }
    void didSelectRow(TableView&, IndexPath path) override { selected.push_back(path); }
    std::vector<IndexPath> selected;
};

// Items by place: a table's rows counted on across sections and scrolled
// into view, a tool bar's items with its spaces; what cannot be tapped is
// said.
TEST_F(LookupTest, TapsItemsOfTablesAndToolBarsByPlace) {
    Window window(Rect(0, 0, 320, 480));
    EXPECT_EQ(tapItem(window, 0), "no table or grid is shown");
    EXPECT_EQ(tapToolbarItem(window, 0), "no tool bar is shown");
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 400));
    TwoSections rows;
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    table->reloadData();
    window.addSubview(table);
    EXPECT_EQ(tapItem(window, 3), "");
    EXPECT_EQ(tapItem(window, 22), "");
    EXPECT_GT(table->contentOffset().y, 0) << "the last row was scrolled into view";
    // Three rows come before section 1, so item 3 is its row 0 and item 22 is row 22 - 3 = 19.
    EXPECT_EQ(rows.selected, (std::vector<IndexPath>{{1, 0}, {1, 19}}));
    // Indexes start at 0, so 23 is the first one past the end of 3 + 20 rows.
    EXPECT_EQ(tapItem(window, 23), "no item 23 in the table shown: it has 23 items");

    auto bar = std::make_shared<Toolbar>(Rect(0, 436, 320, 44));
    int pressed = 0;
    // Shares the counter with "On", so a count that stays at 1 shows that the disabled item's
    // action did not run.
    auto off = std::make_shared<BarButtonItem>("Off", [&](BarButtonItem&) { ++pressed; });
    off->setEnabled(false);
    bar->setItems({std::make_shared<BarButtonItem>("On", [&](BarButtonItem&) { ++pressed; }),
                   BarButtonItem::flexibleSpace(), off});
    window.addSubview(bar);
    EXPECT_EQ(tapToolbarItem(window, 0), "");
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(tapToolbarItem(window, 1), "item 1 of the tool bar is a space");
    EXPECT_EQ(tapToolbarItem(window, 2), "item 2 of the tool bar is disabled");
    EXPECT_EQ(tapToolbarItem(window, 3), "no item 3 in the tool bar shown: it has 3 items");
    EXPECT_EQ(pressed, 1);
    bar->setHidden(true);
    EXPECT_EQ(tapToolbarItem(window, 0), "no tool bar is shown");
}

}  // namespace lookup_test
