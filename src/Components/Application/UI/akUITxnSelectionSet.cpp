/*
 * Mirrors a live selection into transacted snapshots and back. When the selection signals a
 * change, willModify is called first and a new snapshot then replaces the held one; when undo or
 * redo restores the held snapshot, it is written back to the live selection. The selection is held
 * by plain pointer, so it must stay alive as long as restores can occur.
 */
#include "Application/UI/akUITxnSelectionSet.h"

#include "Application/UI/akUIUndoManager.h"
#include "Support/akCallInfo.h"

namespace akUI {

namespace {

akTXN::Manager& interfaceManager() {
    UndoManager* undo = akSupport::CallInfo::current().get<UndoManager>();
    if (!undo) throw std::logic_error("no undo manager in the call context");
    return *undo->getUIManager();
}

}  // namespace

vn::Reference<TxnSelectionSet> TxnSelectionSet::create(akDMG::SelectionSet& selection) {
    return vn::Reference<TxnSelectionSet>(new TxnSelectionSet(interfaceManager(), selection));
}

TxnSelectionSet::TxnSelectionSet(akTXN::Manager& manager, akDMG::SelectionSet& selection)
    : RefCountedObject(manager), mSelection(&selection) {
    vnRTB::connectMember(selection.changedSignal,
                         new vnRTB::FunctionArgMember<akDMG::SelectionSet&, TxnSelectionSet>(
                             this, &TxnSelectionSet::onSelectionChanged),
                         mClient);
}

TxnSelectionSet::~TxnSelectionSet() { mSnapshot = nullptr; }

void TxnSelectionSet::onSelectionChanged(akDMG::SelectionSet& selection) {
    // Changes signalled while writing back are ignored, or a restore would record a new snapshot.
    if (mRestoring) return;
    // The open transaction keeps the snapshot before this change.
    willModify();
    mSnapshot = new SelectionSet(*manager(), selection);
}

void TxnSelectionSet::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    RefCountedObject::onTxnSerialize(s);
    s.member(&mSnapshot);
    s.endObject(this);
}

void TxnSelectionSet::onTxnRestored() {
    RefCountedObject::onTxnRestored();
    mRestoring = true;
    // No snapshot exists before the first recorded change, so going back that far empties the live
    // selection.
    if (mSnapshot)
        *mSelection = mSnapshot->set;
    else
        mSelection->clear();
    mRestoring = false;
}

void TxnSelectionSet::clearWithoutRecording() {
    mRestoring = true;
    mSelection->clear();
    mRestoring = false;
}

}  // namespace akUI
