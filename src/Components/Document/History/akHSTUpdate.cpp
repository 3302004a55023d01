// The history update: plans the calls, works them off through a schedule,
// each relation body inside a transaction level of its own, then runs the
// terminal layers; sorts every outcome into accepted, degraded or failed.

#include <algorithm>
#include <optional>

#include "Document/History/akHSTAnalysis.h"
#include "Document/History/akHSTManager.h"
#include "Document/History/akHSTSchedule.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"
#include "Support/akTxnManager.h"

namespace akHST {

namespace {

enum { kChannelUpdate = 23, kChannelDump = 26 };

// What a relation body returns, on a different scale from the result of callFunction: accepted,
// with or without changes, becomes 0, kDegrade becomes 1 and kError becomes 2.
enum Outcome { kError = -1, kAccepted = 1, kAcceptedWithChanges = 2, kDegrade = 3 };

}  // namespace

// --- schedule ------------------------------------------------------------------------

Schedule::Schedule(const FunctionCall* last) { addPath(last); }

// Walks from last up the parent links, so the call nearest the root is pushed last and is the
// first that back() hands out. With root, A, B as the path and B as last, the queue is B, A and A
// runs first. The call without a parent is the root and ends the walk; a null last queues nothing.
void Schedule::addPath(const FunctionCall* last) {
    aborted = false;
    for (const FunctionCall* c = last; c && c->parent; c = c->parent.get()) {
        if (!c->relation) continue;
        // One connection is made for each queued call. pop() does not take it away, so destroying
        // a relation whose call has already run still raises the flag.
        vnRTB::connectMember(c->relation->destroyed,
                             new vnRTB::FunctionVoidMember<Schedule>(this, &Schedule::abort), client);
        calls.push_back(c);
    }
}

// Raises the flag and leaves the queue alone. The body running at that moment finishes; updateV3
// looks at the flag before it takes the next call.
void Schedule::abort() {
    akSupport::DebugScope scope("abort", kChannelUpdate);
    scope.print("Schedule Abort!");
    aborted = true;
}

int Schedule::connectionCount() const {
    int n = 0;
    for (const vnRTB::Connection* c = client.head; c; c = c->next) ++n;
    return n;
}

// --- update --------------------------------------------------------------------------

int Manager::update() {
    // Without a pending update the result is 0, the same as for an update in which each call was
    // accepted.
    if (!updatePending) return 0;
    if (akSupport::debugChannels().isEnabled(kChannelDump)) writeRelationsDump();
    const int result = updateV3();
    willModify();
    currentRelation = nullptr;
    // The editors last for one update. They and the pending flag are cleared whatever the result,
    // so an error reaches the caller through the returned 2 alone.
    editors.clear();
    updatePending = false;
    return result;
}

// Runs passes until one works off its whole schedule, a call fails or the analysis finds nothing
// to run. The result is the worst outcome over the passes: 0 accepted or skipped, 1 degraded, 2
// error.
int Manager::updateV3() {
    bool aborted = false, done = false, first = true;
    int highest = 0;
    std::optional<akSupport::DebugScope> scope;
    while (!aborted && !done) {
        TerminalLayers layers;
        vn::Reference<FunctionCall> best;
        {
            // The analysis lives in a block of its own and is gone before the first call runs;
            // best and layers carry its result out.
            StaticAnalysis analysis(this);
            analysis(best, layers);
        }
        // Nothing must run: no trace, and the key states stay as they are.
        if (!best) return highest;
        if (first) {
            scope.emplace("updateV3", kChannelUpdate);
            scope->print("History update V3 started - - - - - - - - - - - - - - - - - - - - - - - -");
            first = false;
        }
        // The schedule holds plain pointers to the calls. The path stays alive through best, which
        // is declared earlier and so outlives the schedule.
        Schedule schedule(best.get());
        while (!aborted && !schedule.empty() && !schedule.aborted) {
            const int outcome = callFunction(schedule.back());
            if (outcome == 2) aborted = true;
            // Outcomes 0, 1, 0 give 1: a later success does not hide an earlier degrade.
            highest = std::max(highest, outcome);
            schedule.pop();
        }
        // An empty queue is not enough: the last call may itself have destroyed a scheduled
        // relation, and then a new pass is needed before the terminal layers can run.
        if (schedule.empty() && !schedule.aborted) {
            done = true;
            // The last layer first; an error ends its layer, earlier ones still run.
            while (!layers.empty()) {
                for (const vn::Reference<FunctionCall>& call : layers.back()) {
                    const int outcome = callFunction(call.get());
                    highest = std::max(highest, outcome);
                    if (outcome == 2) {
                        aborted = true;
                        break;
                    }
                }
                layers.pop_back();
            }
        } else {
            // The next pass describes every relation afresh.
            for (RelationIterator it(*this); !it.atEnd(); ++it)
                if (EditorBase* editor = getEditor(*it)) editor->clearDescription();
        }
    }
    for (auto& entry : participants) {
        entry.second->willModify();
        entry.second->state = Participant::Free;
    }
    akSupport::DebugScope end("updateV3", kChannelUpdate);
    end.print("History update %s ^ ^ ^ ^ ^ ^ ^ ^ ^ ^ ^ ^ ^ ^ ^ ^ ^ ^ ^ ^ ^ ^ ^ ^ ^ ^ ^",
              aborted ? "ABORTED" : "finished");
    return highest;
}

// Runs one planned call and returns 0 when it was accepted or skipped, 1 when the relation was
// degraded and 2 on an error, which makes updateV3 start no further pass.
int Manager::callFunction(const FunctionCall* call) {
    Relation* relation = call->relation;
    if (!relation) return 0;
    const char* name = relation->name.c_str();
    void* address = relation;
    const int keyCount = relation->keys.size();
    bool triggered = false;
    // The plan was made before the earlier calls ran, so the keys are asked again here. One
    // modified key is enough; a relation without keys is never triggered.
    for (int i = 0; i < keyCount && !triggered; ++i) triggered = isModified(relation->keys[i]);
    if (!triggered) {
        akSupport::DebugScope skipped("callFunction", kChannelUpdate);
        skipped.print("\"%s\" (%p, %d key) not triggered afterall -- [SKIPPED]", name, address, keyCount);
        return 0;
    }

    // Starts as an error, so a call whose function or body is missing ends as one without a branch
    // of its own.
    int outcome = kError;
    EditorBase* editor = call->editor;
    {
        akSupport::DebugScope outer("callFunction", kChannelUpdate);
        outer.print("%s", "");
        akSupport::DebugScope line("callFunction", kChannelUpdate);
        // A negative index means that the plan chose no function for the relation. It is then
        // degraded if its editor allows that; without an editor it is an error.
        if (call->functionIndex < 0) {
            line.print("\"%s\" (%p, %2d key, fn#-1) IMPLICIT DEGRADE [", name, address, keyCount);
            outcome = editor && editor->canDegrade(relation) ? kDegrade : kError;
        } else {
            line.print("\"%s\" (%p, %2d key, fn#%2d) update() [", name, address, keyCount,
                       call->functionIndex);
            const Function* function = call->function();
            // A function without body cannot bring its keys up to date: an error.
            if (function && function->body) {
                const TxnManager* entry = akSupport::CallInfo::current().get<TxnManager>();
                akTXN::Manager& txn = entry && entry->get() ? *entry->get() : *manager();
                // The level is committed whatever outcome the body returns, which keeps begin and
                // commit paired. currentRelation names the relation just while its body runs.
                txn.beginTransaction();
                currentRelation = relation;
                outcome = function->body(relation);
                currentRelation = nullptr;
                txn.commit();
            }
        }
    }

    // Opened after the block above has ended its two scopes, so this line closes the bracket that
    // they opened in the trace.
    akSupport::DebugScope closing("callFunction", kChannelUpdate);
    switch (outcome) {
        case kAccepted:
        case kAcceptedWithChanges:
            closing.print(
                outcome == kAccepted ? "] \"%s\" (%p) -- accepted" : "] \"%s\" (%p) -- made further changes",
                name, address);
            propagateLocks(editor);
            relation->lockFreeKeys();
            if (editor) editor->accepted = true;
            return 0;
        case kDegrade:
            closing.print("] \"%s\" (%p) -- DEGRADE", name, address);
            degradeRelation(relation);
            return 1;
        case kError:
            closing.print("] \"%s\" (%p) -- ERROR", name, address);
            return 2;
        // Any other value from a body counts as 0, but no keys are locked and the editor is not
        // marked accepted.
        default:
            return 0;
    }
}

}  // namespace akHST
