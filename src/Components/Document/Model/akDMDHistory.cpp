/*
 * Keeps a document's modelling history as an attribute: integer keys lead to parts of objects and
 * to small tagged values, beside an akHST manager that the attribute owns. The values and the maps
 * travel by two separate routes, through packet contexts to and from a file and as raw bytes
 * through the transaction serializer. On each route the reading side must take fields in exactly
 * the order the writing side put them. When documents merge, the source history's entries are
 * copied over under new keys obtained from the manager. Links to objects that a visitor does not
 * keep are dropped from both part maps.
 */
#include "Document/Model/akDMDHistory.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "Document/History/akHSTManager.h"
#include "Document/History/akHSTPackets.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDLinks.h"
#include "Document/Model/akDMDObjectMap.h"
#include "Document/Model/akDMDPacketInterface.h"
#include "PacketFile/ioContext.h"

namespace akTXN {

// MapIO looks up IO for the key and value type of a map, so this specialization is what lets the
// map of items be serialized. It has to come before the first use of mapMethods with that map.
template <>
struct IO<akDMD::HistoryItem> {
    static void write(Writer& w, const akDMD::HistoryItem* v) { v->journal(w); }
    static void read(Reader& r, akDMD::HistoryItem* v) { v->restore(r); }
    static void clear(Clear&, akDMD::HistoryItem*) {}
};

}  // namespace akTXN

namespace akDMD {

namespace {

// The journal form of a map: the count, then key and value per entry.
template <class Map>
struct MapIO {
    // The count goes first because read has no other way to know where the entries end. Map
    // entries expose their key as const, so decay_t strips that to find the plain type's IO.
    static void write(akTXN::Writer& w, const Map* map) {
        const int n = map->size();
        w.write(&n, int(sizeof n));
        for (const auto& entry : *map) {
            akTXN::IO<std::decay_t<decltype(entry.first)>>::write(w, &entry.first);
            akTXN::IO<std::decay_t<decltype(entry.second)>>::write(w, &entry.second);
        }
    }
    static void read(akTXN::Reader& r, Map* map) {
        // Emptied first, so the stored state replaces the present entries instead of mixing with
        // them.
        map->clear();
        int n = 0;
        r.read(&n, int(sizeof n));
        for (int i = 0; i < n; ++i) {
            std::decay_t<decltype(map->begin()->first)> key{};
            std::decay_t<decltype(map->begin()->second)> value{};
            akTXN::IO<decltype(key)>::read(r, &key);
            akTXN::IO<decltype(value)>::read(r, &value);
            map->insert(key, value);
        }
    }
    static void clear(akTXN::Clear&, Map* map) { map->clear(); }
};

// Gives the address of one static table per map type, so the pointer stays valid for as long as a
// serializer holds it.
template <class Map>
const akTXN::IOMethodsBase* mapMethods() {
    return &akTXN::IOMethods<Map, MapIO<Map>>::s_methods;
}

// A group of three doubles followed by the validity flag.
void writeTriple(ioWriteContext& c, const double* v, bool valid) {
    c.beginSubPacket();
    c.writeDoubleArray(v, 3);
    c.writeBool(valid);
    c.endSubPacket();
}

// Fills v even when the flag read is false; the caller decides whether the flag matters.
bool readTriple(ioReadContext& c, double* v) {
    c.beginSubPacket();
    c.readDoubleArray(v, 3);
    const bool valid = c.readBool();
    c.endSubPacket();
    return valid;
}

}  // namespace

// --- HistoryItem ----------------------------------------------------------------

HistoryItem HistoryItem::ofBool(bool value) {
    HistoryItem item;
    item.mKind = Bool;
    item.mBool = value;
    return item;
}

HistoryItem HistoryItem::ofInt(std::int32_t value) {
    HistoryItem item;
    item.mKind = Int;
    item.mInt = value;
    return item;
}

HistoryItem HistoryItem::ofDouble(double value) {
    HistoryItem item;
    item.mKind = Double;
    item.mValues[0] = value;
    return item;
}

HistoryItem HistoryItem::ofUnitVector(const double v[3], bool valid) {
    HistoryItem item;
    item.mKind = UnitVector;
    std::copy(v, v + 3, item.mValues);
    item.mValid = valid;
    return item;
}

HistoryItem HistoryItem::ofPoint(const double p[3]) {
    HistoryItem item;
    item.mKind = Point;
    std::copy(p, p + 3, item.mValues);
    return item;
}

// Any kind other than PointDirection2 becomes PointDirection, so the item always has the
// six-double layout: the point in slots 0 to 2, the direction in slots 3 to 5. The flag speaks for
// the direction only.
HistoryItem HistoryItem::ofPointDirection(Kind kind, const double p[3], const double d[3], bool valid) {
    HistoryItem item;
    item.mKind = kind == PointDirection2 ? PointDirection2 : PointDirection;
    std::copy(p, p + 3, item.mValues);
    std::copy(d, d + 3, item.mValues + 3);
    item.mValid = valid;
    return item;
}

HistoryItem HistoryItem::ofMatrix(const double m[12]) {
    HistoryItem item;
    item.mKind = Matrix;
    std::copy(m, m + 12, item.mValues);
    return item;
}

// How many leading slots of mValues a kind uses. Comparison, journal and restore all size their
// work by it, so a new kind with doubles needs its case here as well as in write and read. Bool,
// Int and an unknown kind give 0.
int HistoryItem::doubleCount(Kind kind) {
    switch (kind) {
        case Double:
            return 1;
        case UnitVector:
        case Point:
            return 3;
        case PointDirection:
        case PointDirection2:
            return 6;
        case Matrix:
            return 12;
        default:
            return 0;
    }
}

namespace {

// Kinds for which mValid is part of the value. For the others it is neither compared nor
// journalled.
bool hasValidity(HistoryItem::Kind kind) {
    return kind == HistoryItem::UnitVector || kind == HistoryItem::PointDirection ||
           kind == HistoryItem::PointDirection2;
}

}  // namespace

// Compares only what the kind uses, so leftovers in other fields do not matter. The doubles are
// compared byte by byte: 0.0 and -0.0 differ, while two NaNs with the same bits are equal.
bool HistoryItem::operator==(const HistoryItem& other) const {
    if (mKind != other.mKind) return false;
    const Kind k = kind();
    if (k == Bool) return mBool == other.mBool;
    if (k == Int) return mInt == other.mInt;
    if (hasValidity(k) && mValid != other.mValid) return false;
    const int n = doubleCount(k);
    return std::memcmp(mValues, other.mValues, sizeof(double) * std::size_t(n)) == 0;
}

// The kind comes first and selects the layout of the rest. The outer group lets a reader that does
// not know the kind step over its contents.
void HistoryItem::write(ioWriteContext& c) const {
    c.beginSubPacket();
    c.writeInt(mKind);
    switch (kind()) {
        case Bool:
            c.writeBool(mBool);
            break;
        case Int:
            c.writeInt(mInt);
            break;
        case Double:
            c.writeDouble(mValues[0]);
            break;
        case UnitVector:
            writeTriple(c, mValues, mValid);
            break;
        case Point:
            // A point has no validity of its own, but is written in the same form as a unit vector
            // with the flag set; read drops that flag.
            writeTriple(c, mValues, true);
            break;
        case PointDirection:
        case PointDirection2:
            c.beginSubPacket();
            writeTriple(c, mValues, true);
            writeTriple(c, mValues + 3, mValid);
            c.endSubPacket();
            break;
        case Matrix:
            c.beginSubPacket();
            c.writeDoubleArray(mValues, 12);
            c.writeBool(true);
            c.endSubPacket();
            break;
        default:
            break;
    }
    c.endSubPacket();
}

// Starts from a default item, so fields that the kind read does not carry never keep values from
// before.
void HistoryItem::read(ioReadContext& c) {
    *this = HistoryItem();
    c.beginSubPacket();
    const std::int32_t kind = c.readInt();
    // Anything after an unknown kind is skipped with the group.
    if (kind >= Bool && kind <= Matrix) mKind = kind;
    switch (this->kind()) {
        case Bool:
            mBool = c.readBool();
            break;
        case Int:
            mInt = c.readInt();
            break;
        case Double:
            mValues[0] = c.readDouble();
            break;
        case UnitVector:
            mValid = readTriple(c, mValues);
            break;
        case Point:
            readTriple(c, mValues);
            break;
        case PointDirection:
        case PointDirection2:
            c.beginSubPacket();
            readTriple(c, mValues);
            mValid = readTriple(c, mValues + 3);
            c.endSubPacket();
            break;
        case Matrix:
            c.beginSubPacket();
            // The flag after the twelve doubles must be consumed to match write, though its value
            // is not used.
            c.readDoubleArray(mValues, 12);
            c.readBool();
            c.endSubPacket();
            break;
        default:
            break;
    }
    c.endSubPacket();
}

// Writes only what the kind needs, kind first, since restore sizes everything after it from the
// kind. A PointDirection gives the kind, 6 * 8 = 48 bytes of doubles, then the flag; for a Bool or
// Int the write of doubles has length zero.
void HistoryItem::journal(akTXN::Writer& w) const {
    w.write(&mKind, int(sizeof mKind));
    const Kind k = kind();
    if (k == Bool) w.write(&mBool, int(sizeof mBool));
    if (k == Int) w.write(&mInt, int(sizeof mInt));
    w.write(mValues, int(sizeof(double)) * doubleCount(k));
    if (hasValidity(k)) w.write(&mValid, int(sizeof mValid));
}

void HistoryItem::restore(akTXN::Reader& r) {
    *this = HistoryItem();
    r.read(&mKind, int(sizeof mKind));
    const Kind k = kind();
    if (k == Bool) r.read(&mBool, int(sizeof mBool));
    if (k == Int) r.read(&mInt, int(sizeof mInt));
    r.read(mValues, int(sizeof(double)) * doubleCount(k));
    if (hasValidity(k)) r.read(&mValid, int(sizeof mValid));
}

// --- History --------------------------------------------------------------------

History::History(akDMD::Object* owner) : Attribute(owner) { mManager = akHST::Manager::create(); }

void History::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Attribute::onTxnSerialize(s);
    s.member(&mManager);
    s.member(&mKeyToPart, mapMethods<KeyToPart>());
    s.member(&mPartToKey, mapMethods<PartToKey>());
    s.member(&mKeyToItem, mapMethods<KeyToItem>());
    s.endObject(this);
}

// The keys are removed while the manager still exists, then the manager is deleted, because no one
// else owns it.
void History::onTxnDestroy() {
    if (akHST::Manager* manager = mManager) {
        for (const auto& entry : mKeyToPart) manager->removeKey(entry.first);
        for (const auto& entry : mKeyToItem) manager->removeKey(entry.first);
        manager->txnDelete();
    }
    Attribute::onTxnDestroy();
}

// Takes over the entries of the source document's history. With source key 3 renamed to 12, its
// part is stored under 12 and the reverse map leads from that part to 12. The reverse entries are
// built from mKeyToPart; the source's own mPartToKey is not consulted. Items are copied by value.
void History::doRemapObjects(const ObjectMap& map) {
    Attribute::doRemapObjects(map);
    Document* sourceDocument = map.getSourceDocument();
    History* source = sourceDocument ? sourceDocument->getHistory() : nullptr;
    if (!source || source == this || !source->mManager || !mManager) return;
    vn::map<int, int> keyMap;
    // Keys past int's range are not taken: the source's entries stay behind.
    if (!mManager->associateKeys(*source->mManager, keyMap)) return;
    // Tested after the keys are associated, so the managers are joined even when there are no
    // entries to copy; willModify is then skipped, as the maps stay as they are.
    if (source->mKeyToPart.empty() && source->mKeyToItem.empty()) return;
    willModify();
    // A key the source's manager did not hand out has no new key: its
    // entries would clash with this manager's keys, so they stay behind.
    for (const auto& entry : source->mKeyToPart) {
        auto renamed = keyMap.find(entry.first);
        if (renamed == keyMap.end()) continue;
        mKeyToPart[renamed->second] = entry.second;
        mPartToKey[entry.second] = renamed->second;
    }
    for (const auto& entry : source->mKeyToItem) {
        auto renamed = keyMap.find(entry.first);
        if (renamed != keyMap.end()) mKeyToItem[renamed->second] = entry.second;
    }
}

void History::visitLinks(LinkVisitor& visitor) {
    Attribute::visitLinks(visitor);
    visitor.visit(mManager);
    // A part without an object names nothing that could be gone, so it stays. Both part maps use
    // this one test, which drops a refused part in both directions; items hold no objects and need
    // no pass.
    const auto refused = [&](const SubObject& part) { return part.object && !visitor.keeps(part.object); };
    for (auto at = mKeyToPart.begin(); at != mKeyToPart.end();)
        if (refused(at->second))
            at = mKeyToPart.erase(at);
        else
            ++at;
    for (auto at = mPartToKey.begin(); at != mPartToKey.end();)
        if (refused(at->first))
            at = mPartToKey.erase(at);
        else
            ++at;
}

void History::writePacket(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    WriteInterface* own = WriteInterface::of(out);
    auto* history = out.clientInterface<akHST::WriteInterface>();
    // Without either module's interface the references below would name
    // packets never written: the file must not save as if it had been.
    if (!own || (mManager && !history)) c.setState(ioStateFailed);
    writePacketBase(out);
    c.beginSubPacket();
    // The manager's packet must precede the reference to it, and is written only if this file does
    // not define it yet.
    if (mManager && !c.isDefined(mManager)) akHST::writeManagerReference(history, mManager);
    c.writeReference(mManager, false);
    c.writeInt(mKeyToPart.size());
    for (const auto& entry : mKeyToPart) {
        c.writeInt(entry.first);
        // Skipped only when the context has already been marked as failed above, so the incomplete
        // data never counts as a saved file.
        if (own) own->writeSubObject(entry.second);
    }
    c.writeInt(mPartToKey.size());
    for (const auto& entry : mPartToKey) {
        if (own) own->writeSubObject(entry.first);
        c.writeInt(entry.second);
    }
    c.writeInt(mKeyToItem.size());
    for (const auto& entry : mKeyToItem) {
        c.writeInt(entry.first);
        entry.second.write(c);
    }
    c.endSubPacket();
}

void History::readPacket(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    ReadInterface* own = ReadInterface::of(in);
    auto* history = in.clientInterface<akHST::ReadInterface>();
    if (!own) c.failData();
    readPacketBase(in);
    c.beginSubPacket();
    // The manager's packet comes just before the reference. Only a manager
    // of this file that no other history took is owned: it is deleted with
    // the attribute.
    if (void* read = c.readObject()) {
        // The pointer serves only as a lookup key until managersRead confirms it. If two histories
        // name the same manager, the first erase returns 1 and takes it, the second returns 0 and
        // fails the read, so no manager gets two owners.
        auto* manager = static_cast<akHST::Manager*>(read);
        if (history && history->managersRead.erase(manager) == 1)
            mManager = manager;
        else
            c.failData();
    }
    // The failure test in each loop stops a damaged count at the first failed read instead of
    // running through all its rounds.
    for (int n = akHST::readCount(c); n > 0 && !c.failed(); --n) {
        const int key = c.readInt();
        const SubObject part = own ? own->readSubObject() : SubObject();
        mKeyToPart.insert(key, part);
    }
    for (int n = akHST::readCount(c); n > 0 && !c.failed(); --n) {
        // Part before key here, the reverse of the loop above, as writePacket puts them.
        const SubObject part = own ? own->readSubObject() : SubObject();
        const int key = c.readInt();
        mPartToKey.insert(part, key);
    }
    for (int n = akHST::readCount(c); n > 0 && !c.failed(); --n) {
        const int key = c.readInt();
        HistoryItem item;
        item.read(c);
        mKeyToItem.insert(key, item);
    }
    c.endSubPacket();
    if (!mManager || c.failed()) return;
    // Keys handed out far past those in use: a merge would walk them all.
    std::set<int> inUse;
    // A set, so a key found in several maps counts once: keys 1 and 2 with parts and 2 and 5 with
    // items give 1, 2, 5.
    for (const auto& entry : mKeyToPart) inUse.insert(entry.first);
    for (const auto& entry : mPartToKey) inUse.insert(entry.second);
    for (const auto& entry : mKeyToItem) inUse.insert(entry.first);
    if (!mManager->keysAccountedFor(std::move(inUse))) c.failData();
}

}  // namespace akDMD
