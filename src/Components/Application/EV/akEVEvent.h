#pragma once

// Input events as the core queues them: counted, copied with clone so that a
// queued event keeps its contents whatever the host does with its own. One
// class per kind of input (mouse, key, wheel, touch), the enumerations with
// their printed names, and the debug printer (channel 35).
//
// Positions are integer view pixels as the host reports them; times are
// seconds.

#include "Base/vnLinear.h"
#include "Base/vnMap.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"

namespace akEV {

// The type stored in every event.
enum EventType : int {
    kNoEvent = 0,
    kMouseButtonPress = 1,
    kMouseButtonRelease = 2,
    kMouseMove = 3,    // motion with a button held
    kMouseMotion = 4,  // motion without an interaction; routed directly
    kWheel = 5,
    kKeyPress = 6,
    kKeyRelease = 7,
    kScreenTouch = 8,
    kMouseHover = 9,  // routed directly
};

// The platform's touch phases, in its order.
enum TouchPhase : int {
    kTouchBegan = 0,
    kTouchMoved = 1,
    kTouchStationary = 2,
    kTouchEnded = 3,
    kTouchCancelled = 4,
};

// Button bits.
enum Buttons : int { kButtonLeft = 1, kButtonRight = 2, kButtonMiddle = 4 };

// Modifier bits.
enum Modifiers : int { kShift = 1, kCtrl = 2, kAlt = 4, kMeta = 8 };

// Key codes: 11 to 36 are A to Z, 37 to 46 are 0 to 9.
enum KeyCode : int {
    kKeyNone = 0,
    kKeyEscape = 1,
    kKeyTab = 2,
    kKeyBackspace = 3,
    kKeyDelete = 4,
    kKeyReturn = 5,
    kKeyLeft = 6,
    kKeyUp = 7,
    kKeyRight = 8,
    kKeyDown = 9,
    kKeySpace = 10,
    kKeyA = 11,
    kKeyZ = 36,
    kKey0 = 37,
    kKey9 = 46,
};

// What a recognised gesture means. Scoped: the gestures are classes of the
// same names.
enum class InteractionType : int {
    Undecided = 0,
    ClickMouse = 1,
    DragMouse = 2,
    TapTouch = 3,
    DragTouch = 4,
    DblTapTouch = 5,  // "Dbl": two fingers, not two taps
    DblDragTouch = 6,
    TapDragTouch = 7,
    DblTapDragTouch = 8,
    PressTouch = 9,
    DblPressTouch = 10,
    MouseMotion = 11,
    MouseHover = 12,
    Keyboard = 13,
};

class MouseEvent;
class TouchEvent;

// A pixel position of the view.
struct Position {
    int x = 0;
    int y = 0;

    bool operator==(const Position&) const = default;
};

class Event : public vn::ReferenceCount {
public:
    explicit Event(int eventType = kNoEvent) : type(eventType) {}

    int getType() const { return type; }
    // A new event of the same class with the same contents.
    virtual Event* clone() const { return new Event(type); }
    // A counted fresh clone.
    vn::Reference<Event> duplicate() const { return vn::Reference<Event>(clone()); }
    // This event as its class, or null: cheaper than a dynamic_cast on the
    // gestures' hot path, and safe for an event whose type field lies.
    virtual const MouseEvent* asMouseEvent() const { return nullptr; }
    virtual const TouchEvent* asTouchEvent() const { return nullptr; }

    int type;
};

class MouseEvent : public Event {
public:
    MouseEvent(int eventType, int button, int buttons, int modifiers, int clickCount, Position position)
        : Event(eventType),
          mButton(button),
          mButtons(buttons),
          mModifiers(modifiers),
          mClickCount(clickCount),
          mPosition(position) {}

    Event* clone() const override { return new MouseEvent(*this); }
    const MouseEvent* asMouseEvent() const override { return this; }

    // The button that changed (press, release).
    int getButton() const { return mButton; }
    // Every button held after the event.
    int getButtons() const { return mButtons; }
    int getModifiers() const { return mModifiers; }
    int getClickCount() const { return mClickCount; }
    Position getPosition() const { return mPosition; }

    // A press of the only button now held.
    bool isFirstPress() const { return type == kMouseButtonPress && mButtons == mButton; }
    // A release that leaves no button held.
    bool isLastRelease() const { return type == kMouseButtonRelease && mButtons == 0; }

private:
    int mButton;
    int mButtons;
    int mModifiers;
    int mClickCount;
    Position mPosition;
};

class KeyEvent : public Event {
public:
    KeyEvent(int eventType, int key, bool repeat, int modifiers)
        : Event(eventType), mKey(key), mRepeat(repeat), mModifiers(modifiers) {}

    Event* clone() const override { return new KeyEvent(*this); }

    int getKey() const { return mKey; }
    // An auto-repeat of a held key.
    bool isRepeat() const { return mRepeat; }
    int getModifiers() const { return mModifiers; }

private:
    int mKey;
    bool mRepeat;
    int mModifiers;
};

class WheelEvent : public Event {
public:
    WheelEvent(int buttons, int modifiers, Position position, int delta)
        : Event(kWheel), mButtons(buttons), mModifiers(modifiers), mPosition(position), mDelta(delta) {}

    Event* clone() const override { return new WheelEvent(*this); }

    int getButtons() const { return mButtons; }
    int getModifiers() const { return mModifiers; }
    Position getPosition() const { return mPosition; }
    // Wheel steps.
    int getDelta() const { return mDelta; }

private:
    int mButtons;
    int mModifiers;
    Position mPosition;
    int mDelta;
};

// One finger as the platform reports it.
class Touch : public vn::ReferenceCount {
public:
    Touch(int id, Position position, Position prevPosition, int tapCount, int phase, double timestamp)
        : mPosition(position),
          mPrevPosition(prevPosition),
          mTimestamp(timestamp),
          mId(id),
          mTapCount(tapCount),
          mPhase(phase) {}

    // Stable for the whole time the finger touches the screen.
    int getId() const { return mId; }
    Position getPosition() const { return mPosition; }
    // Where the finger was at its previous platform event.
    Position getPrevPosition() const { return mPrevPosition; }
    int getTapCount() const { return mTapCount; }
    int getPhase() const { return mPhase; }
    // Platform time of the finger's last change, seconds.
    double getTimestamp() const { return mTimestamp; }

    bool isEnded() const { return mPhase == kTouchEnded || mPhase == kTouchCancelled; }

    vn::Reference<Touch> clone() const { return vn::Reference<Touch>(new Touch(*this)); }

    // True when any of the six fields differs.
    bool operator!=(const Touch& other) const;
    bool operator==(const Touch& other) const { return !(*this != other); }

private:
    Position mPosition;
    Position mPrevPosition;
    double mTimestamp;
    int mId;
    int mTapCount;
    int mPhase;
};

// Touches by id: visited in ascending id order, so the first is the one with
// the smallest id.
using TouchMap = vn::map<int, vn::Reference<Touch>>;

// Every finger on the screen at one platform batch of touches.
class TouchEvent : public Event {
public:
    // Null entries are left out.
    explicit TouchEvent(const TouchMap& touches);
    // Clones every touch: a queued copy never shares a touch with the host.
    TouchEvent(const TouchEvent& other);
    TouchEvent& operator=(const TouchEvent&) = delete;

    Event* clone() const override { return new TouchEvent(*this); }
    const TouchEvent* asTouchEvent() const override { return this; }

    const TouchMap& getTouches() const { return mTouches; }
    // The touch with the smallest id; null when there is none.
    vn::Reference<Touch> getFirstTouch() const;
    // Null when no touch has the id.
    vn::Reference<Touch> getTouch(int id) const;

    // Every touch began (true for none).
    bool allBegan() const { return mAllBegan; }
    // Every touch ended or was cancelled (true for none).
    bool allEnded() const { return mAllEnded; }
    // Fingers came or went while others stayed: some touch began or ended,
    // yet they did not all begin and did not all end.
    bool touchSetChanged() const { return mSetChanged; }
    // The same ids with touches equal in every field.
    bool equals(const TouchEvent& other) const;

private:
    void summarize();

    TouchMap mTouches;
    bool mAllBegan = true;
    bool mAllEnded = true;
    bool mSetChanged = false;
};

// The mouse event the dispatcher makes of a touch for clients that do not
// take touches: a left-button press, move or release at the touch.
vn::Reference<MouseEvent> touchToMouseEvent(const Touch& touch);

vnLinear::Point2 toPoint2(Position position);
// "(x,y)"
vnString::CString pointToString(Position position);

// The printed names; a value without a name gives "". Masks give the names
// of their set bits joined by ",".
const char* eventTypeName(int type);
const char* touchPhaseName(int phase);
const char* keyName(int key);
const char* interactionTypeName(InteractionType type);
const char* interactionTypeName(int type);
vnString::CString modifiersName(int modifiers);
vnString::CString buttonsName(int buttons);
// Gesture evaluation results 0, 1, 2: "possible", "recognized", "failed".
const char* gestureResultName(int result);

// The first touch's position for a touch event, the event's for mouse events
// (types 1 to 4), (0, 0) otherwise.
Position getEventPosition(const Event& event);

// Writes the event to debug channel 35 when that channel is on: one line for
// a mouse, key or wheel event, a header and a line per touch for a touch
// event, nothing for other events.
void printEvent(const Event& event);

}  // namespace akEV
