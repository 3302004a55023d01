/*
 * Measures, paints and handles touches for the stock views. Sizes come from the screen's text and
 * image measures, and touches on a control become events that run its actions. A scroll view moves
 * its bounds' origin, and a table view builds on that: reloadData turns the answers of source and
 * delegate into lists of row tops, and layoutSubviews then keeps cells for the rows in sight,
 * asking the source for new ones and setting the others aside for reuse. After the source's data
 * changes, reloadData must run before the rows are right again.
 */
#include "Platform/UI/vnUIControls.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Platform/UI/vnUIPainter.h"

namespace vnPlatform {

namespace {

// The byte length of the UTF-8 sequence starting at text[i].
std::size_t sequenceLength(const std::string& text, std::size_t i) {
    // Counts the following bytes of the form 10xxxxxx, so the two bytes C3 A9 give 2. It is at
    // least 1 even for broken text, which keeps the callers' loops moving.
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    return n;
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        // Empty parts are kept: two separators in a row give one, and an empty text gives a single
        // empty part, so blank lines in a label survive.
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) all += '\n';
        all += lines[i];
    }
    return all;
}

}  // namespace

// Label

Label::Label(const Rect& frame, std::string text) : View(frame), mText(std::move(text)) {
    setUserInteractionEnabled(false);
}

void Label::setText(std::string text) {
    mText = std::move(text);
    // The lines kept by paintContent depend on the text, font, line limit and break mode, so each
    // of these setters drops them.
    mDrawn.valid = false;
    setNeedsLayout();
}

void Label::setFont(Font font) {
    mFont = std::move(font);
    mDrawn.valid = false;
    setNeedsLayout();
}

void Label::setNumberOfLines(int n) {
    mLines = std::max(0, n);
    mDrawn.valid = false;
}

void Label::setLineBreakMode(LineBreak b) {
    mBreak = b;
    mDrawn.valid = false;
}

std::vector<std::string> Label::lines(double width) const {
    const Screen& screen = Screen::main();
    auto fits = [&](const std::string& line) {
        return width < 0 || screen.measureText(line, mFont).width <= width;
    };
    std::vector<std::string> out;
    const bool wrap = mLines != 1 && mBreak != LineBreak::Clip && width >= 0;
    for (const std::string& paragraph : splitAt(mText, '\n')) {
        // A paragraph that fits stays as it is, with its runs of spaces; wrapping at words drops
        // the extra ones, since empty words are skipped.
        if (!wrap || fits(paragraph)) {
            out.push_back(paragraph);
        } else {
            // Greedy: each line takes what fits; a piece that fits on no line
            // alone is broken between characters.
            std::vector<std::string> pieces;
            if (mBreak == LineBreak::WordWrap) {
                for (const std::string& word : splitAt(paragraph, ' '))
                    if (!word.empty()) pieces.push_back(word);
            } else {
                for (std::size_t i = 0; i < paragraph.size();) {
                    const std::size_t n = sequenceLength(paragraph, i);
                    pieces.push_back(paragraph.substr(i, n));
                    i += n;
                }
            }
            const std::string gap = mBreak == LineBreak::WordWrap ? " " : "";
            std::string line;
            for (const std::string& piece : pieces) {
                // With room for ten equal characters, "alpha beta gamma" gives "alpha beta", then
                // "gamma": the third word would make 16.
                const std::string tried = line.empty() ? piece : line + gap + piece;
                if (fits(tried)) {
                    line = tried;
                    continue;
                }
                if (!line.empty()) out.push_back(line);
                line.clear();
                if (fits(piece)) {
                    line = piece;
                    continue;
                }
                for (std::size_t i = 0; i < piece.size();) {
                    const std::size_t n = sequenceLength(piece, i);
                    const std::string more = line + piece.substr(i, n);
                    // A line takes at least one character even when that is too wide, or a narrow
                    // label would get empty lines. What is left in line after the loop can be
                    // joined by the next piece.
                    if (!line.empty() && !fits(more)) {
                        out.push_back(line);
                        line = piece.substr(i, n);
                    } else {
                        line = more;
                    }
                    i += n;
                }
            }
            if (!line.empty() || pieces.empty()) out.push_back(line);
        }
        if (mLines == 1) break;
    }
    // Lines past the limit are dropped without a mark.
    if (mLines > 0 && out.size() > std::size_t(mLines)) out.resize(std::size_t(mLines));
    return out;
}

double Label::lineHeight() const { return Screen::main().measureText("Ag", mFont).height; }

Size Label::sizeThatFits(Size size) const {
    if (mText.empty()) return {};
    // A width of 0 or less measures unwrapped; the height asked for is not used.
    const std::vector<std::string> ls = lines(size.width > 0 ? size.width : -1);
    const Size s = Screen::main().measureText(joined(ls), mFont);
    // Rounded up, so the text still fits when wrapped at the width answered here: 41.2 gives 42.
    return {std::ceil(s.width), std::ceil(s.height)};
}

void Label::paintContent(Painter& painter) const {
    if (mText.empty()) return;
    const Rect b = bounds();
    const double width = mLines == 1 ? -1 : b.size.width;
    const Screen& screen = Screen::main();
    // Measuring is repeated when the width or the screen's text generation differs from the last
    // paint, or a setter dropped the lines; otherwise the kept ones are drawn.
    if (!mDrawn.valid || mDrawn.width != width || mDrawn.generation != screen.textGeneration()) {
        mDrawn.lines = lines(width);
        mDrawn.widths.clear();
        for (const std::string& line : mDrawn.lines)
            mDrawn.widths.push_back(screen.measureText(line, mFont).width);
        mDrawn.height = screen.measureText(joined(mDrawn.lines), mFont).height;
        mDrawn.width = width;
        mDrawn.generation = screen.textGeneration();
        mDrawn.valid = true;
    }
    const std::vector<std::string>& ls = mDrawn.lines;
    const double total = mDrawn.height;
    const double step = ls.empty() ? 0 : total / double(ls.size());
    double y = b.minY() + std::round((b.size.height - total) / 2);
    for (std::size_t i = 0; i < ls.size(); ++i) {
        const std::string& line = ls[i];
        const double w = mDrawn.widths[i];
        double x = b.minX();
        if (mAlignment == TextAlignment::Center)
            x += std::round((b.size.width - w) / 2);
        else if (mAlignment == TextAlignment::Right)
            x += std::round(b.size.width - w);
        painter.drawText(line, mFont, mColor, {x, y});
        y += step;
    }
}

// Control

void Control::addTarget(ControlEvent event, Action action) {
    if (action) mTargets.emplace_back(event, std::move(action));
}

void Control::sendActions(ControlEvent event) {
    // A copy: an action may add or remove targets, or drop this control's
    // last owner elsewhere (the window holds it while a touch is handled).
    const auto targets = mTargets;
    // In the order added. A target removed by an earlier action still runs this time; one added
    // waits for the next event.
    for (const auto& [e, action] : targets)
        if (e == event) action(*this);
}

// A touch on a subview counts as one on the control.
View* Control::hitTest(Point p) { return View::hitTest(p) ? this : nullptr; }

void Control::touchesBegan(const Touch&) {
    if (!mEnabled) return;
    mHighlighted = true;
    sendActions(ControlEvent::TouchDown);
}

void Control::touchesMoved(const Touch& t) {
    if (mEnabled) mHighlighted = pointInside(t.locationIn(this));
}

void Control::touchesEnded(const Touch& t) {
    // Cleared first, so the actions see the control at rest. A release outside sends nothing.
    mHighlighted = false;
    if (mEnabled && pointInside(t.locationIn(this))) sendActions(ControlEvent::TouchUpInside);
}

void Control::touchesCancelled(const Touch&) { mHighlighted = false; }

// Button

Button::Button(const Rect& frame, std::string title) : Control(frame), mTitle(std::move(title)) {}

Size Button::sizeThatFits(Size) const {
    Size s = Screen::main().measureText(mTitle, mFont);
    const Size image = Screen::main().imageSize(mImage);
    // Title and image are both drawn in the middle, one over the other, so the larger counts
    // rather than their sum. The 20 added below leaves 10 on each side: a title 51.3 by 17 without
    // an image gives 72 by 37.
    s.width = std::max(s.width, image.width);
    s.height = std::max(s.height, image.height);
    return {std::ceil(s.width) + 20, std::ceil(s.height) + 20};
}

void Button::paintContent(Painter& painter) const {
    const Rect b = bounds();
    const float dim = isEnabled() ? 1.0f : 0.5f;
    if (!mBackgroundImage.empty()) painter.drawImage(mBackgroundImage, b, dim);
    if (!mImage.empty()) {
        const Size s = Screen::main().imageSize(mImage);
        painter.drawImage(mImage,
                          Rect(b.minX() + std::round((b.size.width - s.width) / 2),
                               b.minY() + std::round((b.size.height - s.height) / 2), s.width, s.height),
                          dim);
    }
    if (!mTitle.empty()) {
        const Size s = Screen::main().measureText(mTitle, mFont);
        Color c = mTitleColor;
        c.a *= dim;
        painter.drawText(mTitle, mFont, c,
                         {b.minX() + std::round((b.size.width - s.width) / 2),
                          b.minY() + std::round((b.size.height - s.height) / 2)});
    }
    if (isHighlighted()) painter.fillRect(b, Color::black(0.25f));
}

std::vector<std::string> Button::names() const {
    std::vector<std::string> n;
    for (const std::string* s : {&mTitle, &mImage})
        if (!s->empty()) n.push_back(*s);
    return n;
}

std::vector<std::string> Button::texts() const {
    if (mTitle.empty()) return {};
    return {mTitle};
}

// TextField

TextField::TextField(const Rect& frame) : Control(frame) {
    setBackgroundColor(Color::white());
    layer().setBorderWidth(1);
    layer().setBorderColor(Color::grey(0.6f));
}

void TextField::setText(std::string text) {
    mText = std::move(text);
    // Sent for texts set by the program as well as typed ones, so an EditingChanged action that
    // sets this field's text calls itself again.
    sendActions(ControlEvent::EditingChanged);
}

void TextField::beginEditing() {
    if (isEnabled()) mEditing = true;
}

void TextField::endEditing() { mEditing = false; }

void TextField::insertText(const std::string& typed) {
    // Typing goes at the end; there is no cursor. Text that comes while the field is not being
    // edited is dropped.
    if (mEditing) setText(mText + typed);
}

void TextField::deleteBackward() {
    if (!mEditing || mText.empty()) return;
    // Steps back over continuation bytes to the character's first: in 6E C3 A9 it goes from 2 to 1
    // and leaves 6E, so no half character stays.
    std::size_t at = mText.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(mText[at]) & 0xC0) == 0x80) --at;
    setText(mText.substr(0, at));
}

void TextField::pressReturn() {
    if (!mEditing) return;
    // Without a handler, return ends the editing; a handler keeps it going by answering false.
    if (!mOnReturn || mOnReturn(*this)) endEditing();
}

void TextField::touchesEnded(const Touch& t) {
    // The TouchUpInside actions run before editing begins, and may disable the field to prevent
    // it.
    Control::touchesEnded(t);
    if (pointInside(t.locationIn(this))) beginEditing();
}

std::string TextField::shown() const {
    if (!mSecure) return mText;
    std::string bullets;
    for (std::size_t i = 0; i < mText.size(); i += sequenceLength(mText, i)) bullets += "\xE2\x80\xA2";
    return bullets;
}

void TextField::paintContent(Painter& painter) const {
    const Rect b = bounds();
    const bool empty = mText.empty();
    const std::string s = empty ? mPlaceholder : shown();
    if (s.empty()) return;
    const Size size = Screen::main().measureText(s, mFont);
    painter.drawText(s, mFont, empty ? Color::grey(0.6f) : mColor,
                     {b.minX() + 6, b.minY() + std::round((b.size.height - size.height) / 2)});
}

std::vector<std::string> TextField::texts() const {
    if (mText.empty()) return mPlaceholder.empty() ? std::vector<std::string>{} : std::vector{mPlaceholder};
    // What is painted, so a secure field answers bullets rather than its text.
    return {shown()};
}

// ActivityIndicator

ActivityIndicator::ActivityIndicator(Style style) : mStyle(style) {
    setUserInteractionEnabled(false);
    setStyle(style);
    setHidden(true);
}

void ActivityIndicator::setStyle(Style style) {
    mStyle = style;
    const Size s = sizeThatFits({});
    // Read before the frame changes, so the wheel grows or shrinks about its middle: from 20 to 37
    // at centre 100, the left edge goes from 90 to 81.5.
    const Point c = center();
    setFrame(Rect(c.x - s.width / 2, c.y - s.height / 2, s.width, s.height));
}

Size ActivityIndicator::sizeThatFits(Size) const {
    const double side = mStyle == Style::WhiteLarge ? 37 : 20;
    return {side, side};
}

void ActivityIndicator::startAnimating() {
    mAnimating = true;
    setHidden(false);
}

void ActivityIndicator::stopAnimating() {
    mAnimating = false;
    if (mHidesWhenStopped) setHidden(true);
}

void ActivityIndicator::setHidesWhenStopped(bool h) {
    mHidesWhenStopped = h;
    if (!mAnimating) setHidden(h);
}

void ActivityIndicator::paintContent(Painter& painter) const {
    // Twelve spokes, fading round the circle, at the style's size in the
    // middle however large the view: a wheel over a whole screen stays a wheel.
    const Rect b = bounds();
    const Color base = mStyle == Style::Gray ? Color::grey(0.5f) : Color::white();
    const double r = std::min({b.size.width, b.size.height, sizeThatFits({}).width}) / 2;
    const double spoke = std::max(2.0, r / 4);
    for (int i = 0; i < 12; ++i) {
        const double angle = i * M_PI / 6;
        const double x = b.midX() + std::cos(angle) * r * 0.7, y = b.midY() + std::sin(angle) * r * 0.7;
        Color c = base;
        c.a = 0.25f + 0.75f * float(i) / 11.0f;
        painter.fillRect(Rect(x - spoke / 2, y - spoke / 2, spoke, spoke), c);
    }
}

// ProgressView

ProgressView::ProgressView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

// NaN is tested apart, because clamp would hand it through; it counts as no progress.
void ProgressView::setProgress(float p) { mProgress = std::isnan(p) ? 0.0f : std::clamp(p, 0.0f, 1.0f); }

void ProgressView::paintContent(Painter& painter) const {
    const Rect b = bounds();
    painter.fillRect(b, mTrack);
    painter.fillRect(Rect(b.minX(), b.minY(), std::round(b.size.width * mProgress), b.size.height), mTint);
}

// ScrollView

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

Point ScrollView::maximumOffset() const {
    const Size s = bounds().size;
    // Content 500 high in a view of 480 can move 20; content smaller than the view cannot move.
    return {std::max(0.0, mContentSize.width - s.width), std::max(0.0, mContentSize.height - s.height)};
}

void ScrollView::setContentOffset(Point p) {
    Rect b = bounds();
    // The offset is the bounds' origin. It is not limited here, so callers that need it within the
    // content clamp it first; the scroll handler hears of a call even when nothing changed.
    b.origin = p;
    setBounds(b);
    if (mOnScroll) mOnScroll(*this);
}

void ScrollView::setContentSize(Size s) {
    mContentSize = s;
    keepOffsetWithinContent();
}

void ScrollView::boundsSizeChanged(Size old) {
    // A larger view lowers the greatest offset: at 20 in content 500 high, growing from 480 to 600
    // brings it back to 0.
    View::boundsSizeChanged(old);
    keepOffsetWithinContent();
}

void ScrollView::keepOffsetWithinContent() {
    const Point now = contentOffset(), most = maximumOffset();
    const Point kept{std::clamp(now.x, 0.0, most.x), std::clamp(now.y, 0.0, most.y)};
    if (kept.x != now.x || kept.y != now.y) setContentOffset(kept);
}

void ScrollView::touchesMoved(const Touch& t) {
    if (!mScrollEnabled) return;
    const Point now = contentOffset(), most = maximumOffset();
    const double dx = t.location.x - t.previousLocation.x, dy = t.location.y - t.previousLocation.y;
    // The content follows the finger: dragging up by 30 from offset 10 asks for 40, which a
    // greatest offset of 20 cuts to 20.
    setContentOffset({std::clamp(now.x - dx, 0.0, most.x), std::clamp(now.y - dy, 0.0, most.y)});
}

// TableViewCell

TableViewCell::TableViewCell(std::string reuseIdentifier)
    : mReuse(std::move(reuseIdentifier)),
      mText(std::make_shared<Label>()),
      mDetail(std::make_shared<Label>()) {
    setBackgroundColor(Color::white());
    mDetail->setTextColor(Color::grey(0.5f));
    mDetail->setAlignment(TextAlignment::Right);
    addSubview(mText);
    addSubview(mDetail);
}

void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    mText->setFrame(Rect(10, 0, std::max(0.0, b.size.width * 0.6 - 10), b.size.height));
    mDetail->setFrame(Rect(b.size.width * 0.6, 0, std::max(0.0, b.size.width * 0.4 - 10), b.size.height));
}

// TableView

TableView::TableView(const Rect& frame) : ScrollView(frame) { setBackgroundColor(Color::white()); }

void TableView::reloadData() {
    for (Shown& s : mShown) {
        s.cell->removeFromSuperview();
        mWaiting.emplace(s.cell->reuseIdentifier(), s.cell);
    }
    mShown.clear();
    mRows.clear();
    double top = 0;
    const int sections = mSource ? std::max(0, mSource->numberOfSections(*this)) : 0;
    for (int section = 0; section < sections; ++section) {
        const int rows = std::max(0, mSource->numberOfRows(*this, section));
        std::vector<double> tops;
        tops.reserve(std::size_t(rows) + 1);
        for (int row = 0; row < rows; ++row) {
            tops.push_back(top);
            double h = mDelegate ? mDelegate->heightForRow(*this, {section, row}) : -1;
            // Written so that NaN falls back to the standard height along with negative answers; 0
            // is kept.
            if (!(h >= 0)) h = mRowHeight;
            top += h;
        }
        // With the end in the list a row's height is the next entry less its own: three rows of 44
        // give 0, 44, 88, 132, and the next section starts at 132.
        tops.push_back(top);  // the section's end
        mRows.push_back(std::move(tops));
    }
    // This may pull the offset back if the table got shorter. The cells are fetched by the layout
    // asked for below.
    setContentSize({bounds().size.width, top});
    setNeedsLayout();
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto found = mWaiting.find(identifier);
    if (found == mWaiting.end()) return nullptr;
    // The table gives up its hold, and the cell still has what its last row put in it; nothing
    // here clears that.
    std::shared_ptr<TableViewCell> cell = std::move(found->second);
    mWaiting.erase(found);
    return cell;
}

int TableView::numberOfRows(int section) const {
    if (section < 0 || section >= int(mRows.size())) return 0;
    return int(mRows[std::size_t(section)].size()) - 1;
}

Rect TableView::rectForRow(IndexPath path) const {
    if (path.row < 0 || path.row >= numberOfRows(path.section)) return {};
    const std::vector<double>& tops = mRows[std::size_t(path.section)];
    const double top = tops[std::size_t(path.row)];
    return Rect(0, top, bounds().size.width, tops[std::size_t(path.row) + 1] - top);
}

bool TableView::indexPathAt(Point p, IndexPath& path) const {
    for (int section = 0; section < int(mRows.size()); ++section) {
        const std::vector<double>& tops = mRows[std::size_t(section)];
        if (tops.size() < 2 || p.y < tops.front() || p.y >= tops.back()) continue;
        // The first top beyond the point is the row's end: in 0, 44, 88, 132 a point at 50 finds
        // 88 at index 2, so row 1. On a boundary the lower row wins; 44 is row 1 too.
        const auto after = std::upper_bound(tops.begin(), tops.end(), p.y);
        path = {section, int(after - tops.begin()) - 1};
        return true;
    }
    return false;
}

TableViewCell* TableView::cellForRow(IndexPath path) const {
    for (const Shown& s : mShown)
        if (s.path == path) return s.cell.get();
    return nullptr;
}

void TableView::selectRow(IndexPath path) {
    if (mDelegate && path.row >= 0 && path.row < numberOfRows(path.section))
        mDelegate->didSelectRow(*this, path);
}

void TableView::setContentOffset(Point p) {
    ScrollView::setContentOffset(p);
    setNeedsLayout();
}

void TableView::layoutSubviews() {
    const Rect view = bounds();
    std::vector<Shown> kept;
    // First the cells out of sight are set aside, so the source can reuse them in the pass below.
    // A row that merely touches the edge is out: in a view from 100 to 580, rows 44 high show from
    // row 2, at 88, to row 13, at 572.
    for (Shown& s : mShown) {
        const Rect r = rectForRow(s.path);
        if (r.size.height > 0 && r.maxY() > view.minY() && r.minY() < view.maxY()) {
            kept.push_back(std::move(s));
        } else {
            s.cell->removeFromSuperview();
            mWaiting.emplace(s.cell->reuseIdentifier(), std::move(s.cell));
        }
    }
    mShown = std::move(kept);
    if (!mSource) return;
    for (int section = 0; section < int(mRows.size()); ++section) {
        for (int row = 0; row < numberOfRows(section); ++row) {
            const Rect r = rectForRow({section, row});
            if (r.maxY() <= view.minY() || r.minY() >= view.maxY()) continue;
            if (TableViewCell* shown = cellForRow({section, row})) {
                shown->setFrame(r);
                continue;
            }
            std::shared_ptr<TableViewCell> cell = mSource->cellForRow(*this, {section, row});
            // A row without a cell stays blank and is asked for again at the next layout.
            if (!cell) continue;
            cell->setFrame(r);
            addSubview(cell);
            mShown.push_back({{section, row}, std::move(cell)});
        }
    }
}

void TableView::touchesBegan(const Touch& t) { mStart = t.location; }

void TableView::touchesEnded(const Touch& t) {
    // Further than 10 from where it began, the touch was a drag and selects nothing; 6 across and
    // 8 down is exactly 10 and still a tap.
    if (std::hypot(t.location.x - mStart.x, t.location.y - mStart.y) > 10) return;
    IndexPath path;
    if (indexPathAt(t.locationIn(this), path)) selectRow(path);
}

}  // namespace vnPlatform
