/*
 * Lets the undo journal write, read back and clear the four container types of the history. They
 * serve members that Participant, KeyHierarchy and Manager hand to the serializer. Each form
 * writes a count and then the elements, and read empties the container before taking that many
 * back, so write and read must change together.
 */
#pragma once

// Undo-journal forms of the history's containers. Values go as 4-byte ints,
// objects as raw pointers: a transacted object deleted in a transaction
// stays alive in its transaction manager while undo may need it.

#include "Base/vnList.h"
#include "Base/vnMap.h"
#include "Document/History/akHSTManager.h"
#include "Support/akTxnSerialization.h"

namespace akTXN {

namespace hst {

inline void writeInt(Writer& w, int v) { w.write(&v, int(sizeof v)); }
inline int readInt(Reader& r) {
    int v = 0;
    r.read(&v, int(sizeof v));
    return v;
}

}  // namespace hst

template <>
struct IO<akHST::ParticipantRelations> {
    static void write(Writer& w, const akHST::ParticipantRelations* v) {
        hst::writeInt(w, v->size());
        for (akHST::Relation* r : *v) w.writePointer(r);
    }
    static void read(Reader& r, akHST::ParticipantRelations* v) {
        v->clear();
        // The pointers were written in ascending address order, so each insert finds its place at
        // the end and shifts nothing.
        for (int n = hst::readInt(r); n > 0; --n) v->insert(static_cast<akHST::Relation*>(r.readPointer()));
    }
    static void clear(Clear&, akHST::ParticipantRelations* v) { v->clear(); }
};

template <>
struct IO<akHST::Manager::RelationSet> {
    static void write(Writer& w, const akHST::Manager::RelationSet* v) {
        hst::writeInt(w, v->size());
        for (const vn::Reference<akHST::Relation>& r : *v) w.writePointer(r.get());
    }
    static void read(Reader& r, akHST::Manager::RelationSet* v) {
        v->clear();
        for (int n = hst::readInt(r); n > 0; --n) {
            vn::Reference<akHST::Relation> held;
            // The set holds counted references, unlike ParticipantRelations, so the pointer is
            // read into a Reference rather than kept raw.
            akTXN::read(r, held);
            v->insert(held);
        }
    }
    static void clear(Clear&, akHST::Manager::RelationSet* v) { v->clear(); }
};

template <>
struct IO<akHST::Manager::ParticipantMap> {
    static void write(Writer& w, const akHST::Manager::ParticipantMap* v) {
        hst::writeInt(w, v->size());
        for (const auto& entry : *v) {
            hst::writeInt(w, entry.first);
            w.writePointer(entry.second.get());
        }
    }
    static void read(Reader& r, akHST::Manager::ParticipantMap* v) {
        v->clear();
        for (int n = hst::readInt(r); n > 0; --n) {
            const int key = hst::readInt(r);
            vn::Reference<akHST::Participant> held;
            akTXN::read(r, held);
            v->insert(key, held);
        }
    }
    static void clear(Clear&, akHST::Manager::ParticipantMap* v) { v->clear(); }
};

template <>
struct IO<akHST::KeyLists> {
    // The lists nest, each with its own count: {5: [7, 9]} is written as 1, 5, 2, 7, 9.
    static void write(Writer& w, const akHST::KeyLists* v) {
        hst::writeInt(w, v->size());
        for (const auto& entry : *v) {
            hst::writeInt(w, entry.first);
            hst::writeInt(w, entry.second.size());
            for (int key : entry.second) hst::writeInt(w, key);
        }
    }
    static void read(Reader& r, akHST::KeyLists* v) {
        v->clear();
        for (int n = hst::readInt(r); n > 0; --n) {
            const int key = hst::readInt(r);
            // Indexing creates the entry even when the inner count is 0, so an empty list comes
            // back as an empty list.
            vn::list<int>& list = (*v)[key];
            for (int m = hst::readInt(r); m > 0; --m) list.push_back(hst::readInt(r));
        }
    }
    static void clear(Clear&, akHST::KeyLists* v) { v->clear(); }
};

}  // namespace akTXN
