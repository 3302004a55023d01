#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Host/akImageIO.h"
#include "Host/akStringRenderer.h"
#include "Host/akUIServices.h"
#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUITapRecogniser.h"
#include "Platform/UI/vnUIWindow.h"
#include "PlatformUI/UITestSupport.h"

using namespace vnPlatform;

namespace controls_test {

// The host's text rasteriser behind the screen.
class ControlsTest : public uitest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        Screen::main().setTextServices(&services);
    }
    akHost::akStringRenderer renderer;
    akHost::akImageIO images;
    akHost::akUIServices services{renderer, images, {}};
};

Size measured(const std::string& text, const Font& font) { return Screen::main().measureText(text, font); }

}  // namespace controls_test

using namespace controls_test;

// One line: the label takes its text's measured size rounded up; it
// matches the rasteriser's own measure.
TEST_F(ControlsTest, LabelSizesToItsTextOnOneLine) {
    Label label(Rect(5, 6, 0, 0), "Create a form");
    label.setFont({"DejaVu Sans", 15});
    label.sizeToFit();
    const akHost::akStringRenderer::Extent e =
        renderer.measure(vnString::IString("Create a form"), {vnString::IString("DejaVu Sans"), 15});
    EXPECT_EQ(label.frame(), Rect(5, 6, std::ceil(e.width), std::ceil(e.height)));
    EXPECT_GT(e.width, 60);
    // Larger type, larger label.
    label.setFont({"DejaVu Sans", 30});
    EXPECT_GT(label.sizeThatFits({}).width, 1.8 * std::ceil(e.width));
}

// Several lines: words wrap within the width, never beyond it unless one
// word alone is wider (then it breaks between characters); the line count
// caps the lines; '\n' always breaks.
TEST_F(ControlsTest, LabelWrapsWithinAWidthOnSeveralLines) {
    const Font font{"DejaVu Sans", 14};
    const double word = measured("alpha", font).width;
    struct Case {
        std::string text;
        int lines;
        double width;
        LineBreak mode;
        std::vector<std::string> expected;
    } cases[] = {
        {"alpha beta gamma", 0, word * 2.2, LineBreak::WordWrap, {"alpha beta", "gamma"}},
        {"alpha beta gamma", 2, word * 1.2, LineBreak::WordWrap, {"alpha", "beta"}},
        {"alpha beta gamma", 1, word * 1.2, LineBreak::WordWrap, {"alpha beta gamma"}},
        {"alpha\nbeta", 0, 1000, LineBreak::WordWrap, {"alpha", "beta"}},
        {"alphabetagamma", 0, word * 1.1, LineBreak::WordWrap, {"alpha", "betag", "amma"}},
        {"ab cd", 0, measured("ab c", font).width + 0.5, LineBreak::CharacterWrap, {"ab c", "d"}},
    };
    for (const Case& c : cases) {
        Label label;
        label.setFont(font);
        label.setText(c.text);
        label.setNumberOfLines(c.lines);
        label.setLineBreakMode(c.mode);
        const std::vector<std::string> lines = label.lines(c.width);
        if (c.text == "alphabetagamma") {
            // Where the long word breaks depends on the face: only the rule.
            ASSERT_GE(lines.size(), 2u);
            std::string all;
            for (const std::string& l : lines) {
                EXPECT_LE(measured(l, font).width, c.width) << l;
                all += l;
            }
            EXPECT_EQ(all, c.text);
            continue;
        }
        EXPECT_EQ(lines, c.expected) << c.text << " in " << c.width;
    }
    Label two;
    two.setFont(font);
    two.setText("alpha beta gamma");
    two.setNumberOfLines(0);
    const Size one = two.sizeThatFits({0, 0});
    const Size wrapped = two.sizeThatFits({word * 2.2, 0});
    EXPECT_LE(wrapped.width, word * 2.2 + 1);
    EXPECT_NEAR(wrapped.height, std::ceil(measured("alpha beta\ngamma", font).height), 1e-9);
    EXPECT_GT(wrapped.height, one.height * 1.5);
}

// A button's actions run when a finger lifts inside it, not outside and
// not while it is disabled; it is highlighted while the finger is on it.
TEST_F(ControlsTest, ButtonSendsTouchUpInsideOnly) {
    Window window(Rect(0, 0, 300, 300));
    auto button = std::make_shared<Button>(Rect(100, 100, 80, 40), "Go");
    window.addSubview(button);
    int pressed = 0, down = 0;
    button->addTarget(ControlEvent::TouchUpInside, [&](Control&) { ++pressed; });
    button->addTarget(ControlEvent::TouchDown, [&](Control&) { ++down; });

    window.touchBegan(1, {120, 120});
    EXPECT_TRUE(button->isHighlighted());
    window.touchMoved(1, {250, 250});
    EXPECT_FALSE(button->isHighlighted());
    window.touchEnded(1, {250, 250});
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(down, 1);

    window.tap({150, 110});
    EXPECT_EQ(pressed, 1);
    button->setEnabled(false);
    window.tap({150, 110});
    EXPECT_EQ(pressed, 1);

    // An action that removes its own button: the window keeps it alive until
    // the touch is handled.
    button->setEnabled(true);
    button->addTarget(ControlEvent::TouchUpInside, [&](Control& c) { c.removeFromSuperview(); });
    std::weak_ptr<Button> weak = button;
    button.reset();
    window.tap({150, 110});
    EXPECT_EQ(pressed, 2);
    EXPECT_TRUE(weak.expired());
}

// A tap recogniser fires for a tap on its view or a plain view inside it,
// not for a control inside it and not for a drag.
TEST_F(ControlsTest, TapRecogniserFiresOnTapsOnly) {
    Window window(Rect(0, 0, 300, 300));
    auto area = std::make_shared<View>(Rect(0, 0, 300, 300));
    auto inner = std::make_shared<View>(Rect(10, 10, 50, 50));
    auto button = std::make_shared<Button>(Rect(200, 200, 50, 50), "B");
    area->addSubview(inner);
    area->addSubview(button);
    window.addSubview(area);
    int taps = 0, pressed = 0;
    Point where;
    auto tap = std::make_shared<TapRecogniser>([&](TapRecogniser& r) {
        ++taps;
        where = r.locationIn(area.get());
    });
    area->addGestureRecogniser(tap);
    button->addTarget(ControlEvent::TouchUpInside, [&](Control&) { ++pressed; });

    window.tap({20, 30});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(where, (Point{20, 30}));
    window.tap({220, 220});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(pressed, 1);
    window.touchBegan(4, {100, 100});
    window.touchMoved(4, {130, 100});
    window.touchEnded(4, {130, 100});
    EXPECT_EQ(taps, 1);
    tap->setEnabled(false);
    window.tap({20, 30});
    EXPECT_EQ(taps, 1);
}

namespace controls_test {

class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    int numberOfSections(TableView&) override { return 2; }
    int numberOfRows(TableView&, int section) override { return section == 0 ? 3 : 20; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath path) override {
        auto cell = table.dequeueReusableCell("row");
        if (cell)
            ++reused;
        else
            cell = std::make_shared<TableViewCell>("row"), ++made;
        cell->textLabel().setText("Row " + std::to_string(path.section) + "." + std::to_string(path.row));
        return cell;
    }
    double heightForRow(TableView&, IndexPath path) override { return path.section == 0 ? 60 : -1; }
    void didSelectRow(TableView&, IndexPath path) override { selected.push_back(path); }

    int made = 0, reused = 0;
    std::vector<IndexPath> selected;
};

}  // namespace controls_test

using namespace controls_test;

// Rows one under the other by section, cells only for rows in view, cells
// that scroll out reused, a tap on a row selects it.
TEST_F(ControlsTest, TableViewShowsRowsInViewAndReusesCells) {
    Window window(Rect(0, 0, 320, 480));
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 200));
    Rows rows;
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    window.addSubview(table);
    table->reloadData();
    window.layoutIfNeeded();
    // 3 rows of 60 and 20 of 44.
    EXPECT_EQ(table->contentSize().height, 3 * 60 + 20 * 44);
    EXPECT_EQ(table->rectForRow({1, 2}), Rect(0, 180 + 88, 320, 44));
    EXPECT_EQ(rows.made, 4);  // 0.0, 0.1, 0.2 and 1.0 reach into the first 200 points
    ASSERT_NE(table->cellForRow({1, 0}), nullptr);
    EXPECT_EQ(table->cellForRow({1, 0})->textLabel().text(), "Row 1.0");

    table->setContentOffset({0, 400});
    window.layoutIfNeeded();
    EXPECT_EQ(table->cellForRow({0, 0}), nullptr);
    EXPECT_GT(rows.reused, 0);
    EXPECT_LE(int(table->subviews().size()), 6);

    IndexPath at;
    ASSERT_TRUE(table->indexPathAt({10, 181}, at));
    EXPECT_EQ(at, (IndexPath{1, 0}));
    EXPECT_FALSE(table->indexPathAt({10, 5000}, at));
    window.tap({100, 10});  // content y 410: section 1, row (410 - 180) / 44 = 5
    ASSERT_EQ(rows.selected.size(), 1u);
    EXPECT_EQ(rows.selected[0], (IndexPath{1, 5}));
    // A drag scrolls, within the content, and selects nothing.
    window.touchBegan(2, {100, 100});
    window.touchMoved(2, {100, 50000});
    window.touchEnded(2, {100, 50000});
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(rows.selected.size(), 1u);
}

// The small controls keep their values in range and their look with their
// state.
TEST_F(ControlsTest, IndicatorProgressAndTextField) {
    ActivityIndicator large(ActivityIndicator::Style::WhiteLarge);
    EXPECT_EQ(large.frame().size, (Size{37, 37}));
    EXPECT_TRUE(large.isHidden());
    large.startAnimating();
    EXPECT_FALSE(large.isHidden());
    large.stopAnimating();
    EXPECT_TRUE(large.isHidden());
    large.setHidesWhenStopped(false);
    EXPECT_FALSE(large.isHidden());

    ProgressView progress;
    for (const auto& [in, out] : {std::pair{-1.0f, 0.0f}, {0.4f, 0.4f}, {7.0f, 1.0f}, {NAN, 0.0f}}) {
        progress.setProgress(in);
        EXPECT_FLOAT_EQ(progress.progress(), out);
    }

    Window window(Rect(0, 0, 300, 300));
    auto field = std::make_shared<TextField>(Rect(10, 10, 200, 30));
    field->setPlaceholder("Name");
    window.addSubview(field);
    std::vector<std::string> changes;
    field->addTarget(ControlEvent::EditingChanged,
                     [&](Control& c) { changes.push_back(static_cast<TextField&>(c).text()); });
    field->insertText("x");  // not editing yet
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->texts(), std::vector<std::string>{"Name"});
    window.tap({50, 20});
    EXPECT_TRUE(field->isEditing());
    field->insertText("Bé");
    field->deleteBackward();  // the two bytes of é go together
    field->setReturnHandler([](TextField&) { return true; });
    field->pressReturn();
    EXPECT_EQ(changes, (std::vector<std::string>{"Bé", "B"}));
    EXPECT_FALSE(field->isEditing());
    field->setSecure(true);
    EXPECT_EQ(field->texts(), std::vector<std::string>{"\xE2\x80\xA2"});
}

// A list's offset stays within its content whenever the list's size or its
// content changes: scrolled to its end in a short list, it shows its last
// rows again when the list grows or its content shrinks, never the room
// past its end. Before, the offset stayed where the short list had it.
TEST_F(ControlsTest, AListsOffsetStaysWithinItsContent) {
    ScrollView list(Rect(0, 0, 400, 100));
    list.setContentSize({400, 1000});
    list.setContentOffset({0, 900});
    ASSERT_EQ(list.contentOffset(), (Point{0, 900}));
    int told = 0;
    list.setScrollHandler([&told](ScrollView&) { ++told; });
    // Taller: the end of the content at the list's foot.
    list.setFrame(Rect(0, 0, 400, 600));
    EXPECT_EQ(list.contentOffset(), (Point{0, 400}));
    EXPECT_EQ(told, 1) << "the list's owner is told of the new offset";
    // Less content: its end at the foot again; none at all: the top.
    list.setContentSize({400, 800});
    EXPECT_EQ(list.contentOffset(), (Point{0, 200}));
    list.setContentSize({400, 300});
    EXPECT_EQ(list.contentOffset(), (Point{0, 0}));
    // Within the content, nothing moves.
    list.setContentSize({400, 2000});
    list.setContentOffset({0, 700});
    list.setFrame(Rect(0, 0, 400, 900));
    EXPECT_EQ(list.contentOffset(), (Point{0, 700}));
}

// A tool bar too narrow for its items at full size shows every item whole,
// its title smaller; a wide one shows them at full size. Before, the
// assembly's bar at 400 points cut Next to "Nex" at its edge.
TEST_F(ControlsTest, AToolBarShowsEveryItemWholeInANarrowWindow) {
    const char* const titles[] = {"Slicing", "Turntable", "Previous", "Pause", "Next"};
    for (const double width : {1024.0, 480.0, 400.0, 320.0}) {
        SCOPED_TRACE(width);
        Toolbar bar(Rect(0, 0, width, 44));
        BarItems items;
        for (const char* title : titles) items.push_back(std::make_shared<BarButtonItem>(title));
        items.insert(items.begin() + 2, BarButtonItem::flexibleSpace());
        bar.setItems(items);
        bar.layoutIfNeeded();
        double right = 0;
        for (const auto& item : items) {
            const std::shared_ptr<Button> button = item->button();
            if (!button) continue;
            const Rect f = button->frame();
            EXPECT_GE(f.minX(), right) << item->title() << " overlaps the item before it";
            EXPECT_LE(f.maxX(), width) << item->title() << " runs off the bar";
            // As wide as its title needs, in the font it shows.
            EXPECT_GE(f.size.width, measured(item->title(), button->font()).width) << item->title();
            if (width == 1024.0) {
                EXPECT_EQ(button->font().size, 15) << "smaller where all fit";
            }
            right = f.maxX();
        }
    }
}

// A navigation bar's title wider than the room between its buttons is
// smaller, as the tool bar's titles are: it shows whole between Back and
// the right button, never over them. (Issue 193: at 320 points the
// assembly's title ran over its "Lumetra" button.)
TEST_F(ControlsTest, ANavigationBarTitleShowsWholeBetweenItsButtons) {
    for (const double width : {1024.0, 480.0, 400.0, 320.0}) {
        SCOPED_TRACE(width);
        NavigationBar bar(Rect(0, 0, width, 44));
        bar.setContent("Part: 52 (96 of 96)", "Back", true, nullptr,
                       std::make_shared<BarButtonItem>("Lumetra"));
        bar.layoutIfNeeded();
        const Label& title = bar.titleLabel();
        const Rect room = title.frame();
        const double text = measured(title.text(), title.font()).width;
        EXPECT_LE(text, room.size.width) << "the title is wider than its room, at size " << title.font().size;
        EXPECT_GE(room.minX(), bar.backButton().frame().maxX()) << "the title's room reaches over Back";
        double right = width;
        for (const auto& view : bar.subviews())
            if (view->frame().minX() > width / 2) right = std::min(right, view->frame().minX());
        EXPECT_LE(room.maxX(), right) << "the title's room reaches over the right button";
        EXPECT_NEAR(room.midX(), width / 2, 1e-9) << "the title is not centred";
        if (width == 1024.0) {
            EXPECT_EQ(title.font().size, 20) << "smaller where it fits";
        }
    }
}
