#pragma once

// Small transacted classes for the transaction tests, with a registry of the
// objects that exist so a test can tell which ones were freed.

#include <map>
#include <vector>

#include "Support/akTxnManager.h"

namespace txntest {

// Objects alive now (not yet deleted), with a name each.
inline std::map<const void*, int>& registry() {
    static std::map<const void*, int> objects;
    return objects;
}

inline bool exists(const void* object) { return registry().count(object) != 0; }

// Every onTxnRestored, in call order.
inline std::vector<int>& restoredLog() {
    static std::vector<int> log;
    return log;
}

// One int member, like a class adding one member to the base.
class Cell : public akTXN::Object {
public:
    Cell(akTXN::Manager& m, int name, int v = 0) : Object(m), value(v), mName(name) {
        registry()[this] = name;
    }
    ~Cell() override { registry().erase(this); }

    void set(int v) {
        willModify();
        value = v;
    }
    void onTxnSerialize(akTXN::Serializer& s) override {
        s.beginObject(this, nullptr);
        Object::onTxnSerialize(s);
        s.member(&value);
        s.endObject(this);
    }
    void onTxnRead() override { ++reads; }
    void onTxnRestored() override { restoredLog().push_back(mName); }
    void onTxnDestroy() override { ++destroyCalls; }
    int name() const { return mName; }

    int value;
    int reads = 0;
    int destroyCalls = 0;

private:
    int mName;
};

// A reference-counted cell.
class RefCell : public akTXN::RefCountedObject {
public:
    RefCell(akTXN::Manager& m, int name, int v = 0) : RefCountedObject(m), value(v), mName(name) {
        registry()[this] = name;
    }
    ~RefCell() override { registry().erase(this); }

    void set(int v) {
        willModify();
        value = v;
    }
    void onTxnSerialize(akTXN::Serializer& s) override {
        s.beginObject(this, nullptr);
        RefCountedObject::onTxnSerialize(s);
        s.member(&value);
        s.endObject(this);
    }
    void onTxnRestored() override { restoredLog().push_back(mName); }
    int name() const { return mName; }

    int value;

private:
    int mName;
};

}  // namespace txntest
