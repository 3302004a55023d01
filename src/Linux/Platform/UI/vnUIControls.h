#pragma once

// The controls the screens are made of: labels sized by the text services'
// metrics, buttons with a title or an image and target actions, text
// fields, activity indicators, progress bars, scroll views and table views.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIView.h"

namespace vnPlatform {

enum class TextAlignment { Left, Center, Right };
enum class LineBreak { WordWrap, CharacterWrap, Clip };

class Label : public View {
public:
    explicit Label(const Rect& frame = {}, std::string text = {});

    const std::string& text() const { return mText; }
    void setText(std::string text);
    const Font& font() const { return mFont; }
    void setFont(Font font);
    Color textColor() const { return mColor; }
    void setTextColor(Color c) { mColor = c; }
    TextAlignment alignment() const { return mAlignment; }
    void setAlignment(TextAlignment a) { mAlignment = a; }
    // 1 by default; 0: as many as the text needs.
    int numberOfLines() const { return mLines; }
    void setNumberOfLines(int n);
    LineBreak lineBreakMode() const { return mBreak; }
    void setLineBreakMode(LineBreak b);

    // The lines the text takes within width (no limit below 0), broken at
    // '\n' and, wrapping, between words (or characters), at most
    // numberOfLines of them.
    std::vector<std::string> lines(double width) const;
    // The height of one line of text in the label's font.
    double lineHeight() const;
    // The text's size within size: the widest line, and the lines' height.
    Size sizeThatFits(Size size) const override;

    void paintContent(Painter& painter) const override;
    std::vector<std::string> names() const override { return {mText}; }
    std::vector<std::string> texts() const override { return {mText}; }

private:
    std::string mText;
    Font mFont;
    Color mColor = Color::black();
    TextAlignment mAlignment = TextAlignment::Left;
    int mLines = 1;
    LineBreak mBreak = LineBreak::WordWrap;

    // The last layout drawn, kept until the text, font or breaking changes:
    // measuring is the rasteriser's work, and a frame draws every label.
    struct Drawn {
        bool valid = false;
        unsigned generation = 0;
        double width = 0;
        std::vector<std::string> lines;
        std::vector<double> widths;
        double height = 0;
    };
    mutable Drawn mDrawn;
};

enum class ControlEvent : unsigned { TouchDown = 1, TouchUpInside = 2, ValueChanged = 4, EditingChanged = 8 };

// A view that answers touches itself: highlighted while a finger that came
// down on it is over it, sending its touch-up-inside actions when the
// finger lifts inside.
class Control : public View {
public:
    using Action = std::function<void(Control&)>;

    explicit Control(const Rect& frame = {}) : View(frame) {}

    bool isEnabled() const { return mEnabled; }
    virtual void setEnabled(bool e) { mEnabled = e; }
    bool isHighlighted() const { return mHighlighted; }
    void setHighlighted(bool h) { mHighlighted = h; }
    bool isSelected() const { return mSelected; }
    void setSelected(bool s) { mSelected = s; }

    void addTarget(ControlEvent event, Action action);
    void removeAllTargets() { mTargets.clear(); }
    // Runs every action registered for the event, in the order added.
    void sendActions(ControlEvent event);

    View* hitTest(Point p) override;
    bool handlesTouchesItself() const override { return true; }
    void touchesBegan(const Touch& t) override;
    void touchesMoved(const Touch& t) override;
    void touchesEnded(const Touch& t) override;
    void touchesCancelled(const Touch& t) override;
    bool isEnabledForLookup() const override { return mEnabled; }

private:
    std::vector<std::pair<ControlEvent, Action>> mTargets;
    bool mEnabled = true;
    bool mHighlighted = false;
    bool mSelected = false;
};

class Button : public Control {
public:
    explicit Button(const Rect& frame = {}, std::string title = {});

    const std::string& title() const { return mTitle; }
    void setTitle(std::string title) { mTitle = std::move(title); }
    Color titleColor() const { return mTitleColor; }
    void setTitleColor(Color c) { mTitleColor = c; }
    const Font& font() const { return mFont; }
    void setFont(Font f) { mFont = std::move(f); }
    // Drawn at its own size, centred, under the title.
    const std::string& imageName() const { return mImage; }
    void setImageName(std::string name) { mImage = std::move(name); }
    // Stretched over the bounds.
    const std::string& backgroundImageName() const { return mBackgroundImage; }
    void setBackgroundImageName(std::string name) { mBackgroundImage = std::move(name); }

    // The title's size (or the image's, whichever is larger) plus a margin
    // of 10 on each side.
    Size sizeThatFits(Size size) const override;
    void paintContent(Painter& painter) const override;
    std::vector<std::string> names() const override;
    std::vector<std::string> texts() const override;

private:
    std::string mTitle;
    Color mTitleColor = Color::white();
    Font mFont{"DejaVu Sans", 15};
    std::string mImage;
    std::string mBackgroundImage;
};

class TextField : public Control {
public:
    explicit TextField(const Rect& frame = {});

    const std::string& text() const { return mText; }
    // Sends the editing-changed actions.
    void setText(std::string text);
    const std::string& placeholder() const { return mPlaceholder; }
    void setPlaceholder(std::string p) { mPlaceholder = std::move(p); }
    const Font& font() const { return mFont; }
    void setFont(Font f) { mFont = std::move(f); }
    Color textColor() const { return mColor; }
    void setTextColor(Color c) { mColor = c; }
    // Shows a bullet per character.
    bool isSecure() const { return mSecure; }
    void setSecure(bool s) { mSecure = s; }

    bool isEditing() const { return mEditing; }
    // Takes typed text while editing; a tap on the field starts it.
    void beginEditing();
    void endEditing();
    void insertText(const std::string& typed);
    // Removes the last character (a whole UTF-8 sequence).
    void deleteBackward();
    // The return key: the handler answers whether editing ends.
    void setReturnHandler(std::function<bool(TextField&)> handler) { mOnReturn = std::move(handler); }
    void pressReturn();

    void touchesEnded(const Touch& t) override;
    void paintContent(Painter& painter) const override;
    std::vector<std::string> names() const override { return {mPlaceholder, mText}; }
    std::vector<std::string> texts() const override;

private:
    std::string shown() const;

    std::string mText;
    std::string mPlaceholder;
    Font mFont;
    Color mColor = Color::black();
    bool mSecure = false;
    bool mEditing = false;
    std::function<bool(TextField&)> mOnReturn;
};

class ActivityIndicator : public View {
public:
    enum class Style { WhiteLarge, White, Gray };

    explicit ActivityIndicator(Style style = Style::White);

    Style style() const { return mStyle; }
    // 37 points square for the large style, 20 for the others.
    void setStyle(Style style);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return mAnimating; }
    // True at first: hidden while stopped.
    bool hidesWhenStopped() const { return mHidesWhenStopped; }
    void setHidesWhenStopped(bool h);

    Size sizeThatFits(Size) const override;
    void paintContent(Painter& painter) const override;

private:
    Style mStyle;
    bool mAnimating = false;
    bool mHidesWhenStopped = true;
};

class ProgressView : public View {
public:
    explicit ProgressView(const Rect& frame = {});
    float progress() const { return mProgress; }
    // Clamped to 0 to 1.
    void setProgress(float p);
    Color progressTint() const { return mTint; }
    void setProgressTint(Color c) { mTint = c; }
    Color trackTint() const { return mTrack; }
    void setTrackTint(Color c) { mTrack = c; }
    // Its own height is 9.
    Size sizeThatFits(Size size) const override { return {size.width, 9}; }
    void paintContent(Painter& painter) const override;

private:
    float mProgress = 0;
    Color mTint = Color::rgb(0, 122, 255);
    Color mTrack = Color::grey(0.8f);
};

// Content larger than the view, seen through it: the content offset is the
// bounds' origin. A finger drags it within the content.
class ScrollView : public View {
public:
    explicit ScrollView(const Rect& frame = {});

    // The offset stays within the content whenever the content or the
    // view's size changes: a list never shows the room past its end.
    Size contentSize() const { return mContentSize; }
    void setContentSize(Size s);
    Point contentOffset() const { return bounds().origin; }
    // Called with the view after every change of the offset.
    virtual void setContentOffset(Point p);
    void setScrollHandler(std::function<void(ScrollView&)> handler) { mOnScroll = std::move(handler); }
    bool isScrollEnabled() const { return mScrollEnabled; }
    void setScrollEnabled(bool e) { mScrollEnabled = e; }
    // The largest offset that still shows content: content less the bounds,
    // not below 0.
    Point maximumOffset() const;

    void touchesMoved(const Touch& t) override;

protected:
    void boundsSizeChanged(Size old) override;

private:
    void keepOffsetWithinContent();

    Size mContentSize;
    std::function<void(ScrollView&)> mOnScroll;
    bool mScrollEnabled = true;
};

struct IndexPath {
    int section = 0;
    int row = 0;
    bool operator==(const IndexPath&) const = default;
};

class TableViewCell : public View {
public:
    explicit TableViewCell(std::string reuseIdentifier = {});
    const std::string& reuseIdentifier() const { return mReuse; }
    Label& textLabel() const { return *mText; }
    Label& detailTextLabel() const { return *mDetail; }
    void layoutSubviews() override;

private:
    std::string mReuse;
    std::shared_ptr<Label> mText;
    std::shared_ptr<Label> mDetail;
};

class TableView;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRows(TableView& table, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath path) = 0;
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    // Below 0: the table's row height.
    virtual double heightForRow(TableView&, IndexPath) { return -1; }
    virtual void didSelectRow(TableView&, IndexPath) {}
};

// Rows in sections, one below the other; only the rows in view have cells,
// and cells that leave the view wait by their reuse identifier.
class TableView : public ScrollView {
public:
    explicit TableView(const Rect& frame = {});

    // Not owned.
    void setDataSource(TableViewDataSource* source) { mSource = source; }
    void setDelegate(TableViewDelegate* delegate) { mDelegate = delegate; }
    double rowHeight() const { return mRowHeight; }
    void setRowHeight(double h) { mRowHeight = h; }

    // Asks the data source again; every cell goes back to waiting.
    void reloadData();
    // A waiting cell with the identifier, or null.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    int numberOfSections() const { return int(mRows.size()); }
    int numberOfRows(int section) const;
    // The row's rectangle in the content.
    Rect rectForRow(IndexPath path) const;
    // The row at a content point; false when none.
    bool indexPathAt(Point p, IndexPath& path) const;
    // The cell shown for the row, or null when it is out of view.
    TableViewCell* cellForRow(IndexPath path) const;
    // Tells the delegate, as a tap on the row does.
    void selectRow(IndexPath path);

    void setContentOffset(Point p) override;
    void layoutSubviews() override;
    void touchesBegan(const Touch& t) override;
    void touchesEnded(const Touch& t) override;

private:
    struct Shown {
        IndexPath path;
        std::shared_ptr<TableViewCell> cell;
    };

    TableViewDataSource* mSource = nullptr;
    TableViewDelegate* mDelegate = nullptr;
    double mRowHeight = 44;
    std::vector<std::vector<double>> mRows;  // each row's top, per section
    std::vector<double> mHeights;            // flattened row heights
    std::vector<Shown> mShown;
    std::unordered_multimap<std::string, std::shared_ptr<TableViewCell>> mWaiting;
    Point mStart;  // where the finger came down, in the window
};

}  // namespace vnPlatform
