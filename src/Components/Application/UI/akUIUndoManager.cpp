#include "Application/UI/akUIUndoManager.h"

#include "Support/akDebug.h"
#include "Support/akTxnManager.h"

namespace akUI {

namespace {

constexpr int kChannel = 15;

// The state a manager is at after its newest commit: when that commit
// recorded nothing, the manager goes back to where it started and that
// state is kept instead. changed tells whether the state is a new one.
vn::Reference<akTXN::State> settledState(akTXN::Manager& manager, bool& changed) {
    vn::Reference<akTXN::State> state = manager.currentState();
    const vn::Reference<akTXN::State> parent = manager.previousState(state);
    if (parent && manager.isStepEmpty(state)) {
        manager.gotoState(parent);
        return parent;
    }
    changed = true;
    return state;
}

int stateId(const vn::Reference<akTXN::State>& state) { return state ? state->id() : -1; }

}  // namespace

UndoManager::UndoManager(akTXN::Manager* documentManager)
    : mDocumentManager(documentManager), mUIManager(std::make_unique<akTXN::Manager>()) {
    mDocumentManager->setEnabled(false);
    mUIManager->setEnabled(false);
}

UndoManager::~UndoManager() {
    // The entries hold states of both managers: release them first.
    mStates.clear();
    mDocumentManager.reset();
    mUIManager.reset();
}

void UndoManager::enable(bool undoUI) {
    mEnabled = true;
    mUndoUI = undoUI;
    mDocumentManager->setEnabled(true);
    mUIManager->setEnabled(undoUI);
    pushUndoState(false);
}

void UndoManager::disable() {
    mStates.clear();
    mCurrent = mStates.end();
    mDocumentManager->setEnabled(false);
    mUIManager->setEnabled(false);
    mEnabled = false;
    mUndoUI = false;
}

const UndoManager::UndoState* UndoManager::currentEntry() const {
    return mCurrent == mStates.end() ? nullptr : &*mCurrent;
}

void UndoManager::openBoth() {
    restoreCurrentState();
    mUIManager->beginTransaction();
    mDocumentManager->beginTransaction();
}

void UndoManager::commitBoth() {
    // The entries keep what they need; the states handed back go at once.
    mUIManager->commit();
    mDocumentManager->commit();
}

void UndoManager::startTransaction() {
    if (!mEnabled) return;
    akSupport::DebugScope scope("startTransaction", kChannel);
    scope.print("startTransaction");
    openBoth();
}

void UndoManager::startUnrecordedTransaction() {
    if (!mEnabled) return;
    openBoth();
}

void UndoManager::commitTransaction() {
    if (!mEnabled) return;
    const bool empty = (!mUIManager->isEnabled() || mUIManager->isOpenTransactionEmpty()) &&
                       mDocumentManager->isOpenTransactionEmpty();
    commitBoth();
    if (!empty) pushUndoState(false);
    akSupport::DebugScope scope("commitTransaction", kChannel);
    const UndoState* entry = currentEntry();
    scope.print("commitTransaction: (%d,%d)", entry ? stateId(entry->uiState) : -1,
                entry ? stateId(entry->documentState) : -1);
}

void UndoManager::commitUnrecordedTransaction() {
    if (!mEnabled) return;
    commitBoth();
}

void UndoManager::rollbackTransaction() {
    if (!mEnabled) return;
    akSupport::DebugScope scope("rollbackTransaction", kChannel);
    scope.print("rollbackTransaction");
    mUIManager->rollback();
    mDocumentManager->rollback();
    mUIManager->beginTransaction();
    mDocumentManager->beginTransaction();
}

void UndoManager::abandonTransaction() {
    if (!mEnabled) return;
    akSupport::DebugScope scope("abandonTransaction", kChannel);
    scope.print("abandonTransaction");
    // Innermost levels first, down to the outermost, which closes.
    for (akTXN::Manager* manager : {mUIManager.get(), mDocumentManager.get()})
        while (manager->isTransactionOpen()) manager->rollback();
}

void UndoManager::restoreCurrentState() {
    const UndoState* entry = currentEntry();
    if (!entry) return;
    mDocumentManager->gotoState(entry->documentState);
    if (entry->uiState) mUIManager->gotoState(entry->uiState);
}

void UndoManager::pushUndoState(bool force) {
    bool changed = false;
    UndoState entry;
    if (mUndoUI) entry.uiState = settledState(*mUIManager, changed);
    entry.documentState = settledState(*mDocumentManager, changed);
    if (!changed && !force) return;
    // A new change drops the steps that could have been redone.
    if (mCurrent != mStates.end()) mStates.erase(std::next(mCurrent), mStates.end());
    mStates.push_back(entry);
    mCurrent = std::prev(mStates.end());
}

}  // namespace akUI
