// The relations dump: the key state and what every relation's editor
// reports about it, as plain text in DebugOutput/relations.txt beside the
// executable.

#include <sys/stat.h>

#include <fstream>
#include <ostream>

#include "Base/vnFilename.h"
#include "Base/vnOSSystem.h"
#include "Document/History/akHSTAnalysis.h"
#include "Document/History/akHSTManager.h"
#include "Document/History/akHSTSchedule.h"

namespace akHST {

namespace {

// An empty set still yields its line, with nothing between the word and the closing end.
void writeKeyLine(std::ostream& out, const char* word, const vn::set<int>& keys) {
    out << "  " << word;
    for (int k : keys) out << ' ' << k;
    out << " end\n";
}

// The first relation position holding analysis key i, or -1.
int relationPosition(const Relation* relation, const vn::vector<int>& analysisKeys, int i) {
    // Translates a bit position into the relation's own numbering: with analysis keys 3, 7, 9 and
    // relation keys 9, 3, position 2 means key 9 and gives 0. Position 1 means key 7, which the
    // relation does not hold, and gives -1.
    if (i < 0 || i >= analysisKeys.size()) return -1;
    for (int j = 0; j < relation->keys.size(); ++j)
        if (relation->keys[j] == analysisKeys[i]) return j;
    return -1;
}

// The names refer to the group lines that dumpRelations() writes earlier; null entries are passed
// over.
void writeGroupNames(std::ostream& out, const char* word, const vn::set<vn::Reference<KeyGroup>>& groups) {
    out << "    " << word;
    for (const vn::Reference<KeyGroup>& g : groups)
        if (g) out << " \"" << g->name.c_str() << '"';
    out << " end\n";
}

}  // namespace

void openRelationsDump(std::ofstream& out) {
    const vnString::IString folder = vnOS::Filename::join(
        vnOS::ApplicationInfo::instance().getApplicationDirectory(), vnString::IString(L"DebugOutput"));
    // An existing folder, or one that cannot be made, is no error here:
    // opening the file then fails and the dump is lost.
    ::mkdir(folder.asCString(), 0777);
    const vnString::IString file = vnOS::Filename::join(folder, vnString::IString(L"relations.txt"));
    // Truncates, so the file holds the latest dump only.
    out.open(file.asCString(), std::ios::out | std::ios::trunc);
}

void closeRelationsDump(std::ofstream& out) { out.close(); }

// The hierarchy may be null; its block is then written empty, so the layout does not change.
void dumpKeyState(std::ostream& out, const vn::set<int>& keys, const vn::set<int>& modified,
                  const vn::set<int>& locked, const KeyHierarchy* hierarchy) {
    out << "state\n";
    writeKeyLine(out, "keys", keys);
    writeKeyLine(out, "modified", modified);
    writeKeyLine(out, "locked", locked);
    out << "  keyHierarchy\n";
    if (hierarchy)
        for (const auto& entry : hierarchy->pairs())
            for (int child : entry.second) out << "    pair " << entry.first << ' ' << child << '\n';
    out << "  end\n";
    out << "end\n\n";
}

// The editor may be null or have no description; the relation then shows only its name and keys.
void dumpRelations(std::ostream& out, const Relation* relation, const EditorBase* editor,
                   const vn::vector<int>& analysisKeys) {
    out << "relation \"" << relation->name.c_str() << "\"\n";
    out << "  keys";
    for (int k : relation->keys) out << ' ' << k;
    out << " end\n";
    const RelationDescription* d = editor ? editor->getDescription() : nullptr;
    if (d) {
        // Collected in a set first, so a group that several functions share is printed once, ahead
        // of the functions that name it.
        vn::set<vn::Reference<KeyGroup>> groups;
        for (const vn::Reference<Function>& f : d->functions) {
            if (!f) continue;
            for (const vn::Reference<KeyGroup>& g : f->inputGroups) groups.insert(g);
            for (const vn::Reference<KeyGroup>& g : f->outputGroups) groups.insert(g);
        }
        for (const vn::Reference<KeyGroup>& g : groups) {
            if (!g) continue;
            out << "  group \"" << g->name.c_str() << '"';
            // Group bits count analysis positions, so they are converted to the relation's own
            // positions; a key outside the relation prints as -1.
            for (int i = 0; i < g->bits.size(); ++i)
                if (g->bits.get(i)) out << ' ' << relationPosition(relation, analysisKeys, i);
            out << " end\n";
        }
        for (const vn::Reference<LockGroup>& g : d->lockGroups) {
            if (!g) continue;
            out << "  lockGroup \"" << g->name.c_str() << '"';
            // Lock group keys are printed as stored, without that conversion.
            for (int k : g->keys) out << ' ' << k;
            out << " end\n";
        }
        out << "  noFunctionOK " << (d->noFunctionOK ? "true" : "false") << '\n';
        for (const vn::Reference<Function>& f : d->functions) {
            if (!f) continue;
            out << "  function \"" << f->name.c_str() << "\"\n";
            writeGroupNames(out, "input", f->inputGroups);
            writeGroupNames(out, "output", f->outputGroups);
            out << "  end\n";
        }
    }
    out << "end\n\n";
}

void Manager::writeRelationsDump() {
    vn::vector<int> keys;
    analysisKeys(*this, keys);
    std::ofstream out;
    openRelationsDump(out);
    vn::set<int> all, modified, locked;
    for (int k : keys) {
        all.insert(k);
        Participant* p = participant(k);
        // A key without participant counts as free and shows up in neither set.
        const int state = p ? p->state : Participant::Free;
        // The two sets are disjoint here: a modified key is listed as modified only, whereas the
        // KeyState of the search keeps it in locked too.
        if (state == Participant::Modified)
            modified.insert(k);
        else if (state > Participant::Free)
            locked.insert(k);
    }
    dumpKeyState(out, all, modified, locked, keyHierarchy);
    ChildKeyTable children;
    // Built from the same key list that describe() receives below, so the positions in these sets
    // agree with those in the descriptions.
    childKeyTable(*this, keys, children);
    for (const vn::Reference<Relation>& held : relations) {
        Relation* r = held.get();
        // Editors of their own: the update's cache stays untouched.
        vn::Reference<EditorBase> editor;
        auto factory = editorFactories.find(r->name);
        // A name without factory leaves the editor null, and the relation is still dumped.
        if (factory != editorFactories.end() && factory->second) editor = factory->second->create();
        if (editor) editor->describe(r, keys, children);
        dumpRelations(out, r, editor.get(), keys);
        if (editor) editor->clearDescription();
    }
    closeRelationsDump(out);
}

}  // namespace akHST
