#pragma once

// The history attribute: the only attribute of a document's history object.
// It owns the document's dependency-history manager, a transacted object,
// so undo and redo bring the history back with the document, the manager is
// written with the attribute, and merging documents merges their managers.
// Beside it three journaled maps tie history keys to parts of document
// objects and to typed values.

#include <cstdint>

#include "Base/vnMap.h"
#include "Document/Model/akDMDAttribute.h"
#include "Support/akTxnSerialization.h"

class ioReadContext;
class ioWriteContext;

namespace akHST {
class Manager;
}

namespace akDMD {

// A tagged value of the history: kind 0 holds nothing.
class HistoryItem {
public:
    enum Kind : std::int32_t {
        None = 0,
        Bool = 1,
        Int = 2,
        Double = 3,
        UnitVector = 4,
        Point = 5,
        PointDirection = 6,
        PointDirection2 = 7,
        Matrix = 8
    };

    HistoryItem() = default;
    static HistoryItem ofBool(bool value);
    static HistoryItem ofInt(std::int32_t value);
    static HistoryItem ofDouble(double value);
    static HistoryItem ofUnitVector(const double v[3], bool valid = true);
    static HistoryItem ofPoint(const double p[3]);
    // kind is PointDirection or PointDirection2.
    static HistoryItem ofPointDirection(Kind kind, const double p[3], const double d[3], bool valid = true);
    static HistoryItem ofMatrix(const double m[12]);

    Kind kind() const { return Kind(mKind); }
    bool boolValue() const { return mBool; }
    std::int32_t intValue() const { return mInt; }
    // The kind's doubles: 1 for Double, 3, 3, 6, 6 or 12.
    const double* doubles() const { return mValues; }
    static int doubleCount(Kind kind);
    // The validity byte of a unit vector or a point and direction.
    bool isValid() const { return mValid; }

    // Kind and the kind's values only.
    bool operator==(const HistoryItem& other) const;

    // One group: Int kind, then the kind's file form. A kind outside 1 to 8
    // reads as an empty item.
    void write(ioWriteContext& c) const;
    void read(ioReadContext& c);

    // The journal form: the kind, then the kind's bytes.
    void journal(akTXN::Writer& w) const;
    void restore(akTXN::Reader& r);

private:
    double mValues[12] = {};
    std::int32_t mInt = 0;
    bool mBool = false;
    bool mValid = false;
    std::int32_t mKind = None;
};

class History : public Attribute {
public:
    using KeyToPart = vn::map<int, SubObject>;
    using PartToKey = vn::map<SubObject, int>;
    using KeyToItem = vn::map<int, HistoryItem>;

    // A new manager under the call context's history transaction manager
    // entry; empty maps.
    explicit History(akDMD::Object* owner);
    // While a file is read: no manager until the packet names one.
    explicit History(akPF::ReadInterface& in) : Attribute(in) {}
    static Attribute* create(akDMD::Object* owner) { return new History(owner); }

    akHST::Manager* getManager() const { return mManager; }
    const KeyToPart& getKeyToPart() const { return mKeyToPart; }
    const PartToKey& getPartToKey() const { return mPartToKey; }
    const KeyToItem& getKeyToItem() const { return mKeyToItem; }

    void onTxnSerialize(akTXN::Serializer& s) override;
    // Takes the keys of the maps out of the manager, then deletes the
    // manager through the transaction manager, so undo brings it back.
    void onTxnDestroy() override;
    // The manager and the objects of the parts' keys; a part whose object
    // is refused leaves both maps.
    void visitLinks(LinkVisitor& visitor) override;

    // The base group, then a group: the manager's packet (once per file) and
    // a reference to it, then the three maps, each as its count followed by
    // its entries in key order.
    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;

protected:
    // Merges the source document's history: its keys are renumbered into
    // this manager and its map entries copied under the new keys.
    void doRemapObjects(const ObjectMap& map) override;

    akHST::Manager* mManager = nullptr;
    KeyToPart mKeyToPart;
    PartToKey mPartToKey;
    KeyToItem mKeyToItem;
};

}  // namespace akDMD
