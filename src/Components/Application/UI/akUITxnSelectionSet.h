#pragma once

// The document's selection as part of the user interface's recorded state:
// each change of the live selection takes a snapshot on the interface's
// transaction manager, so undo and redo bring the selection back.

#include "Application/DMG/akDMGSelectionSet.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Support/akTxnManager.h"

namespace akUI {

class TxnSelectionSet : public akTXN::RefCountedObject {
public:
    // A copy of the live selection, never changed afterwards: the states
    // that hold it share it.
    class SelectionSet : public akTXN::RefCountedObject {
    public:
        SelectionSet(akTXN::Manager& manager, const akDMG::SelectionSet& live)
            : RefCountedObject(manager), set(live) {}
        akDMG::SelectionSet set;
    };

    // On the user interface's manager of the undo manager in the call
    // context.
    static vn::Reference<TxnSelectionSet> create(akDMG::SelectionSet& selection);
    ~TxnSelectionSet() override;

    void onSelectionChanged(akDMG::SelectionSet& selection);
    void onTxnSerialize(akTXN::Serializer& s) override;
    // After undo or redo restored the snapshot: the live selection follows.
    void onTxnRestored() override;
    // Empties the live selection without taking a snapshot.
    void clearWithoutRecording();

    const vn::Reference<SelectionSet>& snapshot() const { return mSnapshot; }

private:
    TxnSelectionSet(akTXN::Manager& manager, akDMG::SelectionSet& selection);

    vnRTB::Client mClient;
    akDMG::SelectionSet* mSelection;
    vn::Reference<SelectionSet> mSnapshot;
    bool mRestoring = false;
};

}  // namespace akUI
