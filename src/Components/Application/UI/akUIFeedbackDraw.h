#pragma once

// Transient feedback drawn over the document: a set of feedback items that
// the document's update asks to emit, all under the one draw id the
// feedback draw takes from the draw system. The set lives on the user
// interface's transaction manager, so undo and redo bring an earlier set
// back. No module defines a feedback item yet: the set stays empty.

#include "Base/vnMap.h"
#include "Support/akTxnObject.h"

namespace akGR {
class DrawEmitter;
class DrawSystem;
}  // namespace akGR

namespace akUI {

// One feedback item; its owner keeps it alive while it is in a set.
class Feedback {
public:
    virtual ~Feedback() = default;
    virtual void emit(akGR::DrawEmitter& emitter) = 0;
};

class FeedbackDraw : public akTXN::Object {
public:
    using Set = vn::set<Feedback*>;

    // On the interface's transaction manager (the call information's
    // akMNP::TxnManager) with an id from the call information's draw
    // system; throws std::logic_error when either is missing.
    FeedbackDraw();
    ~FeedbackDraw() override;

    // Journaled changes of the set.
    void addFeedback(Feedback* feedback);
    void removeFeedback(Feedback* feedback);
    const Set& getFeedbacks() const { return mFeedbacks; }
    int getDrawId() const { return mDrawId; }

    // Emits every item, in the set's order, under its id.
    void update();
    // The document's close: gives the id back to the draw system, then
    // deletes this through its transaction manager.
    void destroyDraw();

    void onTxnSerialize(akTXN::Serializer& serializer) override;

private:
    Set mFeedbacks;
    // The one that gave the id: the items and the id go back to it.
    akGR::DrawSystem* mDrawSystem;
    int mDrawId = -1;
};

}  // namespace akUI
