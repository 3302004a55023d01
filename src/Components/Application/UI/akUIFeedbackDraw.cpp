/*
 * Keeps a transacted set of feedback items and draws them all under one draw id. Construction
 * takes the transaction manager and the draw system from the call context, then holds the id until
 * destroyDraw gives it back. Each change to the set is announced to the transaction manager first,
 * and onTxnSerialize hands the set to the journal in the form SetForms defines. update opens one
 * emitter and lets the items emit into it in turn.
 */
#include "Application/UI/akUIFeedbackDraw.h"

#include <cstdint>
#include <stdexcept>

#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Support/akCallInfo.h"
#include "Support/akMNPTxnManager.h"
#include "Support/akTxnSerialization.h"

namespace akUI {

namespace {

akTXN::Manager& interfaceManager() {
    akMNP::TxnManager* carrier = akSupport::CallInfo::current().get<akMNP::TxnManager>();
    if (!carrier || !carrier->manager())
        throw std::logic_error("no interface transaction manager in the call context");
    return *carrier->manager();
}

akGR::DrawSystem& drawSystem() {
    akGR::DrawSystem* system = akGR::currentDrawSystem();
    if (!system) throw std::logic_error("no draw system in the call context");
    return *system;
}

// The set's journal form: a 4-byte count, then each item's pointer.
struct SetForms {
    static void write(akTXN::Writer& w, const FeedbackDraw::Set* set) {
        const std::int32_t count = set->size();
        w.write(&count, int(sizeof count));
        // Only addresses are journaled, so an undo can bring back a pointer to an item removed
        // earlier; the item has to stay alive for as long as that can happen.
        for (Feedback* item : *set) w.writePointer(item);
    }
    static void read(akTXN::Reader& r, FeedbackDraw::Set* set) {
        // Emptied first, so that the set ends equal to the journaled one instead of merged with
        // it.
        set->clear();
        std::int32_t count = 0;
        r.read(&count, int(sizeof count));
        for (std::int32_t i = 0; i < count; ++i) set->insert(static_cast<Feedback*>(r.readPointer()));
    }
    static void clear(akTXN::Clear&, FeedbackDraw::Set* set) { set->clear(); }
};

}  // namespace

// The base is built first: a missing transaction manager throws before the draw system is looked
// up, and no id is taken unless both exist.
FeedbackDraw::FeedbackDraw() : Object(interfaceManager()), mDrawSystem(&drawSystem()) {
    mDrawId = mDrawSystem->allocateId();
}

FeedbackDraw::~FeedbackDraw() = default;

void FeedbackDraw::addFeedback(Feedback* feedback) {
    // A duplicate returns before willModify, so a call that changes nothing leaves no trace in the
    // journal.
    if (mFeedbacks.find(feedback) != mFeedbacks.end()) return;
    willModify();
    mFeedbacks.insert(feedback);
}

void FeedbackDraw::removeFeedback(Feedback* feedback) {
    if (mFeedbacks.find(feedback) == mFeedbacks.end()) return;
    willModify();
    mFeedbacks.erase(feedback);
}

void FeedbackDraw::update() {
    // An empty set over a draw that shows nothing: emitting would change
    // nothing, and every update asks.
    if (mFeedbacks.empty()) {
        const akGR::DrawData* data = mDrawSystem->getDrawData(this, false);
        // Right after the last item is removed the data still holds its drawing, so this test
        // fails and the emitter below is opened with nothing to emit.
        if (data && data->isAttached() == mDrawSystem && data->isEmpty()) return;
    }
    akGR::DrawEmitter emitter(akGR::DrawHandle(mDrawSystem, mDrawId), this, false);
    for (Feedback* item : mFeedbacks) item->emit(emitter);
}

void FeedbackDraw::destroyDraw() {
    // -1 marks an id already given back, which keeps it from being released twice.
    if (mDrawId != -1) {
        mDrawSystem->releaseId(mDrawId);
        mDrawId = -1;
    }
    // The items go with the draw: nothing outlives it under its address.
    delete mDrawSystem->getDrawData(this, false);
    // Comes last because the steps above still read this object's members.
    txnDelete();
}

void FeedbackDraw::onTxnSerialize(akTXN::Serializer& serializer) {
    serializer.beginObject(this, nullptr);
    Object::onTxnSerialize(serializer);
    serializer.member(&mFeedbacks, &akTXN::IOMethods<Set, SetForms>::s_methods);
    serializer.endObject(this);
}

}  // namespace akUI
