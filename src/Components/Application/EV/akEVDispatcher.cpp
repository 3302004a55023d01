/*
 * Routes input events to registered clients along two paths. Direct events go through
 * deliverDirect, motion by way of a MotionTask; the rest feed the parser, whose output signal
 * leads through onParserOutput and a DispatchTask to onDispatchTask, which picks an owner, and
 * deliver, which hands out the batch. Both paths share focus, the owner of the current
 * interaction. Clients may leave inside a callback, so the loops that call them run on a Walk, and
 * tasks hold a DispatcherLink instead of the implementation itself.
 */
#include "Application/EV/akEVDispatcher.h"

#include <algorithm>
#include <vector>

#include "Application/EV/akEVClient.h"
#include "Application/EV/akEVEvent.h"
#include "Application/EV/akEVParser.h"
#include "Base/vnImplBase.h"
#include "Base/vnList.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"
#include "Support/akTask.h"

namespace akEV {

namespace {

constexpr int kChannel = 35;

using Batch = vn::vector<vn::Reference<Event>>;

void trace(const char* scopeName, const char* text) {
    akSupport::DebugScope scope(scopeName, kChannel);
    scope.print("%s", text);
}

// The type as a client that is not touch-aware sees it.
InteractionType mouseTypeOf(InteractionType type) {
    // Only plain taps and drags have a mouse counterpart. Other touch types, such as DblTapTouch,
    // pass unchanged even though the event that goes with them is still converted to a mouse
    // event.
    if (type == InteractionType::TapTouch) return InteractionType::ClickMouse;
    if (type == InteractionType::DragTouch) return InteractionType::DragMouse;
    return type;
}

// The task processor of the call information in force, or null (no
// provider, or an operation without a document).
akSupport::TaskProcessor* currentProcessor() {
    try {
        return akSupport::CallInfo::current().get<akSupport::TaskProcessor>();
    } catch (...) {
        return nullptr;
    }
}

// Queued right after the running task; run at once without a processor.
void post(const vn::Reference<akSupport::Task>& task) {
    // Without a processor the task has already run when post returns, so a caller must expect
    // client callbacks inside this call and finish reading what they could change beforehand.
    if (akSupport::TaskProcessor* processor = currentProcessor())
        processor->insertTask(task);
    else
        task->execute();
}

}  // namespace

// Tasks reach the dispatcher through this link, which the dispatcher cuts
// when it goes: a task left in the queue then does nothing.
struct DispatcherLink : vn::ReferenceCount {
    // Set by the DispatcherImpl constructor and nulled by its destructor; tasks test it before
    // they use it.
    DispatcherImpl* impl = nullptr;
};

class DispatcherImpl : public vn::ImplBase {
public:
    explicit DispatcherImpl(Dispatcher& owner);
    ~DispatcherImpl() override;

    void dispatch(Event& event);
    void onParserOutput();
    void onDispatchTask(InteractionType type, int state, Batch& events);
    void dispatchMotion(MouseEvent& event);
    void removeClient(Client* client);

    vnRTB::Client subscriber;
    // Pointers the dispatcher does not own, newest at the front.
    vn::list<Client*> clients;
    Dispatcher& dispatcher;
    Parser parser;
    // Set in onDispatchTask to a client that is still registered; null while nobody owns an
    // interaction.
    Client* focus = nullptr;
    // Counted, because queued tasks keep the link alive after this object has gone.
    vn::Reference<DispatcherLink> link;

private:
    // A copy of the clients (or recipients) being walked: a client removed
    // meanwhile is nulled out in every walk under way, so it is not called.
    struct Walk {
        Walk(DispatcherImpl& impl, std::vector<Client*> list);
        ~Walk();
        DispatcherImpl& owner;
        std::vector<Client*> clients;
        // The walk that was under way when this one began. The chain runs through nested calls, so
        // removeClient can reach them all from mWalks.
        Walk* outer;
    };

    template <class Ask>
    void deliverDirect(const char* scopeName, const char* focusText, const char* clientText, Ask ask);
    void postMotion(const MouseEvent& event);
    void postMotionAt(const Batch& events);
    void deliver(InteractionType type, Batch& events, bool start, bool end);
    std::vector<Client*> clientList() const { return std::vector<Client*>(clients.begin(), clients.end()); }

    Walk* mWalks = nullptr;
};

namespace {

class DispatchTask : public akSupport::Task {
public:
    // Swaps the events out, which leaves the caller's batch empty; whatever the caller still needs
    // from it must be read before.
    DispatchTask(DispatcherLink* link, InteractionType type, int state, Batch& events)
        : akSupport::Task(3), mLink(link), mType(type), mState(state) {
        mEvents.swap(events);
    }

protected:
    void run() override {
        // Tested when the task runs, not when it is queued, since the dispatcher may go in
        // between.
        if (mLink->impl) mLink->impl->onDispatchTask(mType, mState, mEvents);
    }

private:
    vn::Reference<DispatcherLink> mLink;
    InteractionType mType;
    int mState;
    Batch mEvents;
};

class MotionTask : public akSupport::Task {
public:
    MotionTask(DispatcherLink* link, MouseEvent* event) : akSupport::Task(1), mLink(link), mEvent(event) {}

protected:
    void run() override {
        if (mLink->impl) mLink->impl->dispatchMotion(*mEvent);
    }

private:
    vn::Reference<DispatcherLink> mLink;
    vn::Reference<MouseEvent> mEvent;
};

// The mouse event a client that is not touch-aware sees for the first
// finger of a touch event; null when the event has no finger.
vn::Reference<Event> mouseEventOf(const TouchEvent& touches) {
    const vn::Reference<Touch> touch = touches.getFirstTouch();
    if (!touch) return nullptr;
    return touchToMouseEvent(*touch);
}

}  // namespace

DispatcherImpl::Walk::Walk(DispatcherImpl& impl, std::vector<Client*> list)
    : owner(impl), clients(std::move(list)), outer(impl.mWalks) {
    // Makes this walk the innermost one. Walks are local objects and so end in reverse order of
    // their start, which is what lets the destructor simply put the outer one back.
    impl.mWalks = this;
}

DispatcherImpl::Walk::~Walk() { owner.mWalks = outer; }

DispatcherImpl::DispatcherImpl(Dispatcher& owner) : dispatcher(owner), link(new DispatcherLink) {
    link->impl = this;
    vnRTB::connectMember(parser.outputSignal,
                         new vnRTB::FunctionVoidMember<DispatcherImpl>(this, &DispatcherImpl::onParserOutput),
                         subscriber);
}

DispatcherImpl::~DispatcherImpl() {
    link->impl = nullptr;
    // A client that outlives the dispatcher finds null here, and its destructor then skips
    // removeClient.
    for (Client* client : clients) client->mDispatcher = nullptr;
    clients.clear();
}

void DispatcherImpl::removeClient(Client* client) {
    auto it = std::find(clients.begin(), clients.end(), client);
    // A client that is not registered is ignored, so an explicit removal followed by the client's
    // own destructor ends the interaction only once.
    if (it == clients.end()) return;
    clients.erase(it);
    // Entries are overwritten, not erased: the loops over these vectors are still running and
    // their iterators must stay valid.
    for (Walk* walk = mWalks; walk; walk = walk->outer)
        std::replace(walk->clients.begin(), walk->clients.end(), client, static_cast<Client*>(nullptr));
    // An owner that goes cannot be called again; its interaction ends here
    // for those that follow it (the call stack's undo step), and the rest
    // of the gesture goes to the observers only.
    if (focus != client) return;
    // Cleared before the signals, so receivers that ask getFocus already see no owner. When the
    // removal comes from ~Client, the derived part of the client is already destroyed; receivers
    // may use the reference to identify it but must not call its virtual methods.
    focus = nullptr;
    dispatcher.interactionEndingSignal.send(*client);
    dispatcher.interactionEndedSignal.send(*client);
}

// Routing --------------------------------------------------------------------------

void DispatcherImpl::dispatch(Event& event) {
    printEvent(event);
    switch (event.getType()) {
        case kMouseMotion:
            postMotion(static_cast<MouseEvent&>(event));
            break;
        case kKeyPress:
        case kKeyRelease:
            deliverDirect("dispatchKey", "EventDispatcher: key to focus.", "EventDispatcher: key to client.",
                          [&](Client& c) { return c.keyState(event); });
            break;
        case kWheel:
            deliverDirect("dispatchWheel", "EventDispatcher: wheel to focus.",
                          "EventDispatcher: wheelto client.", [&](Client& c) { return c.wheel(event); });
            break;
        case kMouseHover:
            deliverDirect("dispatchHover", "EventDispatcher: hover to focus.",
                          "EventDispatcher: hover to client.",
                          [&](Client& c) { return c.mouseHover(event); });
            break;
        default:
            // Button presses and releases, moves and touches end up here. What the parser makes of
            // them comes back through onParserOutput.
            parser.add(event);
            break;
    }
}

// Offers a direct event and reports the outcome once. While an interaction has an owner only that
// owner is asked, and its refusal is final: the event is not offered to others. Without an owner
// the clients are asked in turn until one accepts. The signal carries null when nobody handled the
// event.
template <class Ask>
void DispatcherImpl::deliverDirect(const char* scopeName, const char* focusText, const char* clientText,
                                   Ask ask) {
    Client* handler = nullptr;
    if (Client* owner = focus) {
        trace(scopeName, focusText);
        if (ask(*owner)) handler = owner;
    } else {
        Walk walk(*this, clientList());
        for (Client* client : walk.clients) {
            // A null entry is a client that an earlier client's answer removed during this same
            // walk.
            if (!client || !ask(*client)) continue;
            trace(scopeName, clientText);
            handler = client;
            break;
        }
    }
    // A handler that removed itself while handling is gone.
    if (handler && std::find(clients.begin(), clients.end(), handler) == clients.end()) handler = nullptr;
    dispatcher.eventHandledSignal.send(handler);
}

void DispatcherImpl::postMotion(const MouseEvent& event) {
    // The event belongs to the caller of dispatch and may be gone when the task runs, so the task
    // gets its own clone.
    post(new MotionTask(link.get(), static_cast<MouseEvent*>(event.clone())));
}

void DispatcherImpl::dispatchMotion(MouseEvent& event) {
    // The owner is looked up when the task runs, so motion posted before an interaction got its
    // owner can still go to that owner.
    deliverDirect("dispatchMotion", "EventDispatcher: motion to focus.", "EventDispatcher: motion to client.",
                  [&](Client& c) { return c.motion(event); });
}

// The pointer arrives where an interaction starts and ends, as motion
// without a button.
void DispatcherImpl::postMotionAt(const Batch& events) {
    // Only the first event of the batch counts, and only if it is a mouse event; a touch batch
    // posts no motion.
    if (events.empty()) return;
    const Event& first = *events[0];
    const int type = first.getType();
    if (type != kMouseButtonPress && type != kMouseButtonRelease && type != kMouseMove &&
        type != kMouseMotion)
        return;
    const MouseEvent& mouse = static_cast<const MouseEvent&>(first);
    // Position and modifiers are kept, while button, held buttons and click count become zero. The
    // object is local, which is fine because postMotion clones it.
    const MouseEvent motion(kMouseMotion, 0, 0, mouse.getModifiers(), 0, mouse.getPosition());
    postMotion(motion);
}

// Interactions ---------------------------------------------------------------------

void DispatcherImpl::onParserOutput() {
    Batch batch = parser.takeEvents();
    // A run of moves keeps only its last.
    for (int i = 0; i + 1 < batch.size();) {
        // Drops a move when the next event is a move too, and stays at the same index to compare
        // again. Press, move A, move B, release becomes press, move B, release. Moves on either
        // side of another event both survive.
        if (batch[i]->getType() == kMouseMove && batch[i + 1]->getType() == kMouseMove)
            batch.erase(batch.begin() + i);
        else
            ++i;
    }
    // Type and state are read before anything is posted: a task that runs at once calls clients,
    // and input they dispatch could move the parser on.
    const InteractionType type = parser.getInteractionType();
    const int state = parser.getState();
    if (state == Parser::kRecognised) postMotionAt(batch);
    // The finished batch's first event, read before the task takes the batch.
    Batch last;
    if (state == Parser::kFinished && !batch.empty()) last.push_back(batch[0]);
    post(new DispatchTask(link.get(), type, state, batch));
    if (state == Parser::kFinished) postMotionAt(last);
}

void DispatcherImpl::onDispatchTask(InteractionType type, int state, Batch& events) {
    akSupport::DebugScope scope("onDispatchTask", kChannel);
    // A recognised interaction first looks for an owner and is then delivered with its start; a
    // continuing one is only delivered; a finished one is delivered with its end and then releases
    // the owner. Other parser states deliver nothing.
    if (state == Parser::kRecognised) {
        scope.print("EventDispatcher: interaction started: %s", interactionTypeName(type));
        if (!events.empty()) {
            Walk walk(*this, clientList());
            // Made for the first client that needs it and reused for the later ones.
            vn::Reference<Event> converted;
            for (Client* client : walk.clients) {
                if (!client) continue;
                Event* seen = events[0].get();
                InteractionType seenType = type;
                if (!client->isTouchAware()) {
                    seenType = mouseTypeOf(type);
                    if (seen->getType() == kScreenTouch) {
                        if (!converted) converted = mouseEventOf(static_cast<TouchEvent&>(*seen));
                        if (converted) seen = converted.get();
                    }
                }
                // The first client to answer true ends the search. If it removed itself while
                // answering, the interaction has no owner and the events reach observers only.
                if (client->wantInteraction(seenType, *seen)) {
                    // It may have removed itself while answering.
                    if (std::find(clients.begin(), clients.end(), client) != clients.end()) focus = client;
                    break;
                }
            }
        }
        if (focus) dispatcher.interactionStartedSignal.send(*focus);
        deliver(type, events, true, false);
    } else if (state == Parser::kContinuing) {
        scope.print("EventDispatcher: interaction: %s", interactionTypeName(type));
        deliver(type, events, false, false);
    } else if (state == Parser::kFinished) {
        scope.print("EventDispatcher: interaction finished: %s", interactionTypeName(type));
        if (Client* owner = focus) dispatcher.interactionEndingSignal.send(*owner);
        deliver(type, events, false, true);
        // Focus is read again because the owner may have been removed by the signal or during
        // delivery. In that case removeClient has already sent both signals, and they must not be
        // sent twice.
        if (Client* owner = focus) {
            focus = nullptr;
            dispatcher.interactionEndedSignal.send(*owner);
        }
    }
}

// Hands out the batch event by event: all recipients see one event before the next is sent. For a
// starting batch of press and move, the owner gets startInteraction with the press and event with
// the move, while an observer gets event for both.
void DispatcherImpl::deliver(InteractionType type, Batch& events, bool start, bool end) {
    if (events.empty()) return;
    std::vector<Client*> recipients;
    {
        Walk walk(*this, clientList());
        for (Client* client : walk.clients)
            if (client && client != focus && client->wantAllEvents()) recipients.push_back(client);
    }
    // The owner comes last, so observers see each event before it does.
    if (focus) recipients.push_back(focus);
    // The recipients are fixed for the whole batch; a client added meanwhile waits for the next
    // one.
    Walk walk(*this, std::move(recipients));
    const int count = events.size();
    for (int i = 0; i < count; ++i) {
        Event& original = *events[i];
        vn::Reference<Event> converted;
        // Kept apart from converted because null is a valid outcome: a touch event without a
        // finger is not converted again for each client, which then sees the touch event itself.
        bool convertedMade = false;
        for (Client* client : walk.clients) {
            if (!client) continue;
            Event* seen = &original;
            InteractionType seenType = type;
            if (!client->isTouchAware()) {
                seenType = mouseTypeOf(type);
                if (original.getType() == kScreenTouch) {
                    if (!convertedMade) {
                        converted = mouseEventOf(static_cast<TouchEvent&>(original));
                        convertedMade = true;
                    }
                    if (converted) seen = converted.get();
                }
            }
            // Compared with the live focus, not a copy, because a callback earlier in the batch
            // may have ended the ownership.
            const bool owner = client == focus;
            if (start && i == 0 && owner)
                client->startInteraction(seenType, *seen);
            else if (end && i == count - 1 && owner)
                client->endInteraction(seenType, *seen);
            else
                client->event(seenType, *seen);
        }
        // Sent once per event, after its recipients, with null when the interaction has no owner.
        dispatcher.eventHandledSignal.send(focus);
    }
    events.clear();
}

// Client ---------------------------------------------------------------------------

Client::Client(Dispatcher* dispatcher, bool touchAware) : mTouchAware(touchAware), mDispatcher(dispatcher) {
    // The derived class is not built yet at this point. That works because addClient only stores
    // the pointer and calls nothing on the client.
    if (mDispatcher) mDispatcher->addClient(this);
}

Client::~Client() {
    if (mDispatcher) mDispatcher->removeClient(this);
}

void MouseInteractionDescriptor::set(InteractionType type, Event& event) {
    // event may be the one kept here: copy it before letting that go.
    vn::Reference<Event> copy = event.duplicate();
    mEvent = copy;
    mInteractionType = type;
    // Called last, so a subclass can already use both getters. It gets the copy, since letting go
    // of the old event may have destroyed the argument.
    onSet(type, *copy);
}

// Dispatcher -----------------------------------------------------------------------

Dispatcher::Dispatcher() : mImpl(std::make_unique<DispatcherImpl>(*this)) {}

Dispatcher::~Dispatcher() { mImpl.reset(); }

void Dispatcher::dispatch(Event& event) { mImpl->dispatch(event); }

void Dispatcher::addClient(Client* client) {
    // Null is ignored. A walk under way uses its own copy of the list, so the new client is first
    // asked in a later walk.
    if (client) mImpl->clients.push_front(client);
}

void Dispatcher::removeClient(Client* client) { mImpl->removeClient(client); }

Client* Dispatcher::getFocus() const { return mImpl->focus; }

int Dispatcher::getClientCount() const { return mImpl->clients.size(); }

}  // namespace akEV
