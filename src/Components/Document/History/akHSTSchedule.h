#pragma once

// The queue of planned calls that one pass of the history update works
// off, first call first. While it exists it listens to the destroyed signal
// of every relation it will call: destroying one raises its abort flag, and
// the update starts a new pass.

#include <deque>
#include <iosfwd>

#include "Base/vnMap.h"
#include "Base/vnRTB.h"
#include "Document/History/akHSTRelation.h"

namespace akHST {

class KeyHierarchy;

class Schedule {
public:
    // Queues the path that ends with last; the root call is never queued.
    explicit Schedule(const FunctionCall* last);
    Schedule(const Schedule&) = delete;
    Schedule& operator=(const Schedule&) = delete;

    void addPath(const FunctionCall* last);
    // Traces "Schedule Abort!" on channel 23 and raises aborted.
    void abort();
    bool empty() const { return calls.empty(); }
    // The next call to run.
    const FunctionCall* back() const { return calls.back(); }
    void pop() { calls.pop_back(); }
    // The connections to relations' destroyed signals.
    int connectionCount() const;

    vnRTB::Client client;
    std::deque<const FunctionCall*> calls;  // next at the back; not owned
    bool aborted = false;
};

// The relations dump, a debugging aid written before an update when debug
// channel 26 is on. Failures to create the folder or open the file are
// ignored: the stream then drops every write.
void openRelationsDump(std::ofstream& out);
void dumpKeyState(std::ostream& out, const vn::set<int>& keys, const vn::set<int>& modified,
                  const vn::set<int>& locked, const KeyHierarchy* hierarchy);
// The block of one relation from editor's current description; a null
// editor (no factory) writes the name and keys lines only.
void dumpRelations(std::ostream& out, const Relation* relation, const EditorBase* editor,
                   const vn::vector<int>& analysisKeys);
void closeRelationsDump(std::ofstream& out);

}  // namespace akHST
