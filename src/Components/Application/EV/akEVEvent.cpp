/*
 * Supplies the working parts of the input events: the summary flags and lookups of a touch event,
 * the conversion of a finger to a mouse event, and readable names for types, keys, buttons and
 * modifiers. The name functions share nameIn for single values and maskName for bit masks, and
 * printEvent combines them into trace text for the debug channel. Touch events drop null touches
 * when they are built, and the loops over touches depend on that.
 */
#include "Application/EV/akEVEvent.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "Support/akDebug.h"

namespace akEV {

namespace {

constexpr int kChannel = 35;

// N comes from the table itself, so the bounds follow its length. A value outside gives an empty
// string and not null, which keeps the result usable with %s.
template <int N>
const char* nameIn(const char* const (&names)[N], int value) {
    return value >= 0 && value < N ? names[value] : "";
}

// Names the four lowest bits, lowest first, separated by commas: with the modifier names, 5 (bits
// 0 and 2) gives "Shift,Alt". Zero gives an empty string and higher bits are ignored.
vnString::CString maskName(int mask, const char* const (&names)[4]) {
    std::string text;
    for (int bit = 0; bit < 4; ++bit) {
        if (!(mask & (1 << bit))) continue;
        if (!text.empty()) text += ',';
        text += names[bit];
    }
    return vnString::CString(text.c_str());
}

// The attribute lets the compiler check the arguments against the format: parameter 2 is the
// format, and the values start at parameter 3.
void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The text is formatted twice, first to measure and then to write. Each pass uses up its
    // argument list, so the measuring pass gets a copy.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative count is a formatting error and zero is empty text; both leave out unchanged.
    if (n > 0) {
        const std::size_t at = out.size();
        // One extra character for the terminator that vsnprintf writes, cut off again below. With
        // 2 characters in out and 3 to add, the size goes to 6 and then to 5.
        out.resize(at + std::size_t(n) + 1);
        std::vsnprintf(out.data() + at, std::size_t(n) + 1, format, args);
        out.resize(at + std::size_t(n));
    }
    va_end(args);
}

}  // namespace

// Touch ---------------------------------------------------------------------

bool Touch::operator!=(const Touch& other) const {
    // Timestamps and previous positions count too, so the same finger at the same place at another
    // time is a different touch.
    return mPosition != other.mPosition || mPrevPosition != other.mPrevPosition ||
           mTimestamp != other.mTimestamp || mId != other.mId || mTapCount != other.mTapCount ||
           mPhase != other.mPhase;
}

// TouchEvent ----------------------------------------------------------------

TouchEvent::TouchEvent(const TouchMap& touches) : Event(kScreenTouch) {
    // Null touches are left out here, so the rest of the code dereferences entries without a test.
    // The touches themselves are shared with the given map, not copied.
    for (const auto& entry : touches)
        if (entry.second) mTouches.insert(entry.first, entry.second);
    summarize();
}

TouchEvent::TouchEvent(const TouchEvent& other) : Event(other.type) {
    // Unlike the constructor from a map, a copy clones each touch, so the two events share none.
    for (const auto& entry : other.mTouches) mTouches.insert(entry.first, entry.second->clone());
    summarize();
}

// Gestures ask these of every queued event again and again; the touches
// never change, so they are worked out once.
void TouchEvent::summarize() {
    // Both flags start true and are disproved by the touches, so an event without touches counts
    // as all began and all ended.
    mAllBegan = mAllEnded = true;
    bool cameOrWent = false;
    for (const auto& entry : mTouches) {
        const Touch& t = *entry.second;
        if (t.getPhase() != kTouchBegan) mAllBegan = false;
        if (!t.isEnded()) mAllEnded = false;
        if (t.getPhase() == kTouchBegan || t.isEnded()) cameOrWent = true;
    }
    // True only for a mixed event: one finger coming down while another moves sets it, but two
    // fingers coming down together do not, because then all began.
    mSetChanged = cameOrWent && !mAllBegan && !mAllEnded;
}

vn::Reference<Touch> TouchEvent::getFirstTouch() const {
    if (mTouches.empty()) return vn::Reference<Touch>();
    return mTouches.begin()->second;
}

vn::Reference<Touch> TouchEvent::getTouch(int id) const {
    auto it = mTouches.find(id);
    if (it == mTouches.end()) return vn::Reference<Touch>();
    return it->second;
}

bool TouchEvent::equals(const TouchEvent& other) const {
    // Equal sizes are needed before the loop, which tests only the end of a while it advances both
    // iterators.
    if (mTouches.size() != other.mTouches.size()) return false;
    for (auto a = mTouches.begin(), b = other.mTouches.begin(); a != mTouches.end(); ++a, ++b) {
        if (a->first != b->first || *a->second != *b->second) return false;
    }
    return true;
}

vn::Reference<MouseEvent> touchToMouseEvent(const Touch& touch) {
    // The defaults describe a finger that is down and neither began nor ended: a move with the
    // left button held. A began touch becomes a press, an ended one a release with no button held.
    // The tap count serves as click count, so a second tap arrives as a double click.
    int eventType = kMouseMove;
    int buttons = kButtonLeft;
    if (touch.getPhase() == kTouchBegan) {
        eventType = kMouseButtonPress;
    } else if (touch.isEnded()) {
        eventType = kMouseButtonRelease;
        buttons = 0;
    }
    return vn::Reference<MouseEvent>(
        new MouseEvent(eventType, kButtonLeft, buttons, 0, touch.getTapCount(), touch.getPosition()));
}

// Names ---------------------------------------------------------------------

vnLinear::Point2 toPoint2(Position position) { return vnLinear::Point2(position.x, position.y); }

vnString::CString pointToString(Position position) {
    // With 32-bit integers the longest text is two numbers of 11 characters plus three of
    // punctuation, 25 in all, and the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "(%d,%d)", position.x, position.y);
    return vnString::CString(text);
}

const char* eventTypeName(int type) {
    // The type's value is the index, so the order here must follow the type constants; a new type
    // needs its name at the matching place.
    static const char* const names[] = {
        "None",  "MouseButtonPress", "MouseButtonRelease", "MouseMove",   "MouseMotion",
        "Wheel", "KeyPress",         "KeyRelease",         "ScreenTouch", "MouseHover"};
    return nameIn(names, type);
}

const char* touchPhaseName(int phase) {
    static const char* const names[] = {"TouchBegan", "TouchMoved", "TouchStationary", "TouchEnded",
                                        "TouchCancelled"};
    return nameIn(names, phase);
}

const char* keyName(int key) {
    // Entry 0 is empty, so key 0 prints like an unknown key.
    static const char* const names[] = {
        "",         "KeyEscape", "KeyTab",   "KeyBackspace", "KeyDelete", "KeyReturn", "KeyLeft", "KeyUp",
        "KeyRight", "KeyDown",   "KeySpace", "KeyA",         "KeyB",      "KeyC",      "KeyD",    "KeyE",
        "KeyF",     "KeyG",      "KeyH",     "KeyI",         "KeyJ",      "KeyK",      "KeyL",    "KeyM",
        "KeyN",     "KeyO",      "KeyP",     "KeyQ",         "KeyR",      "KeyS",      "KeyT",    "KeyU",
        "KeyV",     "KeyW",      "KeyX",     "KeyY",         "KeyZ",      "Key0",      "Key1",    "Key2",
        "Key3",     "Key4",      "Key5",     "Key6",         "Key7",      "Key8",      "Key9"};
    return nameIn(names, key);
}

const char* interactionTypeName(int type) {
    static const char* const names[] = {"Undecided",
                                        "ClicKMouse",
                                        "DragMouse",
                                        "TapTouch",
                                        "DragTouch",
                                        "DblTapTouch",
                                        "DblDragTouch",
                                        "TapDragInteraction",
                                        "DblTapDragInteraction",
                                        "PressTouchInteraction",
                                        "DblPressTouchInteraction",
                                        "MouseMotion",
                                        "MouseHover",
                                        "Keyboard"};
    return nameIn(names, type);
}

const char* interactionTypeName(InteractionType type) { return interactionTypeName(static_cast<int>(type)); }

vnString::CString modifiersName(int modifiers) {
    // In bit order: Shift is 1, Ctrl 2, Alt 4 and Meta 8.
    static const char* const names[] = {"Shift", "Ctrl", "Alt", "Meta"};
    return maskName(modifiers, names);
}

vnString::CString buttonsName(int buttons) {
    static const char* const names[] = {"ButtonLeft", "ButtonRight", "ButtonMiddle", ""};
    // maskName wants four names but there are three buttons, so the fourth entry is filler. The
    // mask keeps bit 3 away from it: 9 gives "ButtonLeft", without a trailing comma.
    return maskName(buttons & 7, names);
}

const char* gestureResultName(int result) {
    static const char* const names[] = {"possible", "recognized", "failed"};
    return nameIn(names, result);
}

// A touch event answers with its first finger. Key, wheel and hover events, and touch events
// without a finger, give a default Position, which a caller cannot tell from a real one with the
// same values.
Position getEventPosition(const Event& event) {
    if (event.type == kScreenTouch) {
        const TouchEvent* touches = event.asTouchEvent();
        vn::Reference<Touch> first = touches ? touches->getFirstTouch() : vn::Reference<Touch>();
        return first ? first->getPosition() : Position{};
    }
    const MouseEvent* mouse = event.asMouseEvent();
    // The range test relies on the button, move and motion types having consecutive values.
    if (mouse && event.type >= kMouseButtonPress && event.type <= kMouseMotion) return mouse->getPosition();
    return Position{};
}

// The printer ----------------------------------------------------------------

void printEvent(const Event& event) {
    akSupport::DebugChannels& channels = akSupport::debugChannels();
    // Tested first, so that no text is built for a channel that is off; the dispatcher calls this
    // for each event it is given.
    if (!channels.isEnabled(kChannel)) return;
    std::string text;
    // Tested in this order; the hover type carries a mouse event too.
    if (const MouseEvent* mouse = dynamic_cast<const MouseEvent*>(&event)) {
        // The strings made by the name functions are temporaries that last until the end of this
        // statement, so their c_str pointers stay valid during the call.
        append(text,
               "MouseEvent:  type: %s  button: %s  buttons: %s  modifiers: %s  clickCount: %d  pos: %s\n",
               eventTypeName(mouse->type), buttonsName(mouse->getButton()).c_str(),
               buttonsName(mouse->getButtons()).c_str(), modifiersName(mouse->getModifiers()).c_str(),
               mouse->getClickCount(), pointToString(mouse->getPosition()).c_str());
    } else if (const KeyEvent* key = dynamic_cast<const KeyEvent*>(&event)) {
        append(text, "KeyEvent:  type: %s  key: %s  repeat: %s  modifiers: %s\n", eventTypeName(key->type),
               keyName(key->getKey()), key->isRepeat() ? "true" : "false",
               modifiersName(key->getModifiers()).c_str());
    } else if (const TouchEvent* touches = dynamic_cast<const TouchEvent*>(&event)) {
        text = "TouchEvent:\n";
        for (const auto& entry : touches->getTouches()) {
            const Touch& t = *entry.second;
            append(text,
                   "  Touch(%p):  id: %d  phase: %s  pos: %s  prevPos: %s  tapCount: %d  timestamp: %f\n",
                   static_cast<const void*>(&t), t.getId(), touchPhaseName(t.getPhase()),
                   pointToString(t.getPosition()).c_str(), pointToString(t.getPrevPosition()).c_str(),
                   t.getTapCount(), t.getTimestamp());
        }
    } else if (const WheelEvent* wheel = dynamic_cast<const WheelEvent*>(&event)) {
        append(text, "WheelEvent:  type: %s  modifiers: %s  buttons: %s  pos: %s  delta: %d\n",
               eventTypeName(wheel->type), modifiersName(wheel->getModifiers()).c_str(),
               buttonsName(wheel->getButtons()).c_str(), pointToString(wheel->getPosition()).c_str(),
               wheel->getDelta());
    } else {
        // An event of another class prints nothing.
        return;
    }
    // The text is passed as an argument and not as the format, so a percent sign in it is
    // harmless. One call prints the whole event, with the lines of all its touches together.
    channels.print(kChannel, "%s", text.c_str());
}

}  // namespace akEV
