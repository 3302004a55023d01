#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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
    void viewDidLoad() override {
        for (const char* name : {"btn_create.png", "btn_kits.png"}) {
            auto layer = std::make_shared<Layer>();
            layer->setContentsImage(name);
            layer->setBounds(Rect(0, 0, 100, 50));
            view()->layer().addSublayer(layer);
            items.push_back(layer);
        }
        items[0]->setPosition({100, 100});
        items[1]->setPosition({300, 100});
    }
    void touchesEnded(const Touch& t) override {
        const Point p = t.locationIn(view().get());
        Layer* hit = view()->layer().hitTest(view()->layer().convertToSuperlayer(p));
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
    faded->setAlpha(0.0f);
    faded->addSubview(std::make_shared<Label>(Rect(10, 10, 100, 20), "Faded"));
    auto below = std::make_shared<Label>(Rect(10, 400, 100, 20), "Off screen");
    auto again = std::make_shared<Button>(Rect(300, 200, 50, 50), "Order");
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

    EXPECT_EQ(visibleTexts(window), (std::vector<std::string>{"Choose a kit", "Order", "Order"}));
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
    EXPECT_EQ(menu->chosen, (std::vector<int>{1, 0}));
    // Slid below the screen: no longer there to tap.
    menu->items[1]->setPosition({300, 1024 + 100});
    EXPECT_FALSE(tapElement(window, "btn_kits"));
    EXPECT_EQ(menu->chosen.size(), 2u);
}
