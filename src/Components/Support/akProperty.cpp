#include "Support/akProperty.h"

#include <atomic>
#include <utility>

namespace akSupport {

namespace {

// The two kinds are final, so the kind flag tells them apart without a
// dynamic_cast (the hottest cost of a property write otherwise).
TxdProperty* asTxd(const Property* p) {
    return p && p->isTransacted() ? static_cast<TxdProperty*>(const_cast<Property*>(p)) : nullptr;
}
UnTxdProperty* asUnTxd(const Property* p) {
    return p && !p->isTransacted() ? static_cast<UnTxdProperty*>(const_cast<Property*>(p)) : nullptr;
}

// The members as held references, so listeners may leave or drop them while
// a list is being told.
template <class P>
vn::vector<vn::Reference<P>> snapshot(const vn::vector<P*>& members) {
    vn::vector<vn::Reference<P>> held;
    held.reserve(members.size());
    for (P* m : members) held.push_back(vn::Reference<P>(m));
    return held;
}

// Moves a property from its holder to target, telling it and its group.
// target must not be a reference to holder itself.
template <class P, class H>
void rehome(P* property, vn::Reference<H>& holder, const vn::Reference<H>& target) {
    Property::sendModified(property, kPropertyModBegin);
    holder->removeMember(property);
    holder = target;
    target->addMember(property);
    Property::sendModified(property, kPropertyModChange);
    Property::sendModified(property, kPropertyModEnd);
}

// The holders of a property whose kind the caller knows (a change asks
// once, then resolves its holders again for every kind it tells).
inline void holdersOfKind(const Property* property, bool transacted, TxdPropertyData*& txd,
                          UnTxdPropertyData*& untxd) {
    if (transacted) {
        txd = static_cast<const TxdProperty*>(property)->holder();
        untxd = txd ? txd->untxdTwin() : nullptr;
    } else {
        untxd = static_cast<const UnTxdProperty*>(property)->holder();
        txd = untxd->link();
    }
}

// The transacted holder of a property and its untransacted twin, whichever
// of the two the property is, not held; either may be null.
void rawHoldersOf(const Property* property, TxdPropertyData*& txd, UnTxdPropertyData*& untxd) {
    txd = nullptr;
    untxd = nullptr;
    if (!property) return;
    holdersOfKind(property, property->isTransacted(), txd, untxd);
}

// The same, held.
void holdersOf(const PropertyRef& property, vn::Reference<TxdPropertyData>& txd,
               vn::Reference<UnTxdPropertyData>& untxd) {
    TxdPropertyData* t;
    UnTxdPropertyData* u;
    rawHoldersOf(property.get(), t, u);
    txd = t;
    untxd = u;
}

template <class P>
void eraseFirst(vn::vector<P*>& members, P* property) {
    for (P** it = members.begin(); it != members.end(); ++it)
        if (*it == property) {
            members.erase(it);
            return;
        }
}

// Whether the record was made in the innermost open level and only its
// holder has it. No saved state and no undo step can name it then (the
// holder's own state was saved before the record was made), so its item may
// still change: a value record per write dominated a property write's cost.
bool isFreshRecord(PropertyValueRecord* record) {
    return record && record->refCount() == 1 && record->createdInOpenLevel();
}

template <class P>
bool contains(const vn::vector<P*>& members, const P* property) {
    for (P* m : members)
        if (m == property) return true;
    return false;
}

}  // namespace

// Values ---------------------------------------------------------------------------

PropertyValue::PropertyValue(ConstItemRef item)
    : mItem(item), mStamp(item ? nextStamp() : 0), mForm(item ? Item : None) {}

PropertyValue PropertyValue::number(double value) {
    PropertyValue v;
    v.mNumbers[0] = value;
    v.mStamp = nextStamp();
    v.mForm = Number;
    return v;
}

PropertyValue PropertyValue::bounded(double value, double minimum, double maximum) {
    PropertyValue v;
    v.mNumbers[0] = value;
    v.mNumbers[1] = minimum;
    v.mNumbers[2] = maximum;
    v.mStamp = nextStamp();
    v.mForm = Bounded;
    return v;
}

void PropertyValue::makeItem() const {
    if (mForm == Number) {
        mItem = new akPLST::Double(mNumbers[0]);
        return;
    }
    vn::Reference<akPLST::Array> array(new akPLST::Array);
    for (double n : mNumbers) array->append(new akPLST::Double(n));
    mItem = array;
}

unsigned long long PropertyValue::nextStamp() {
    // Every number write takes a stamp: each thread takes them in blocks of
    // its own, so a stamp costs one shared atomic step per block, not per value.
    constexpr unsigned long long kBlock = 1ull << 16;
    static std::atomic<unsigned long long> taken{0};
    thread_local unsigned long long next = 0;
    thread_local unsigned long long end = 0;
    if (next == end) {
        next = taken.fetch_add(kBlock, std::memory_order_relaxed) + 1;
        end = next + kBlock;
    }
    return next++;
}

// Property -------------------------------------------------------------------------

vnString::CString Property::basename() const {
    const char* text = mName.c_str();
    const char* dot = nullptr;
    for (const char* c = text; *c; ++c)
        if (*c == '.') dot = c;
    return dot ? vnString::CString(dot + 1) : mName;
}

bool Property::validate(const Property* property, ConstItemRef& value) {
    const akPLST::Item* before = value.get();
    // Looking for a validator calls nobody, so the walk needs to hold
    // nothing; every change walks twice, mostly finding none.
    if (Property* member = firstValidated(property)) {
        const PropertyRef keep(member);
        member->validateSignal.send(keep, value);
    }
    return value.get() == before;
}

namespace {

// The first member of a group with a validator, or null; the walk also
// tells whether a member other than property has a listener (heard; only
// complete when no validator was found). Inline: every write walks it once.
[[gnu::always_inline]] inline Property* firstValidatedOf(TxdPropertyData* txd, UnTxdPropertyData* untxd,
                                                         const Property* property, bool& heard) {
    if (txd)
        for (TxdProperty* m : txd->members()) {
            if (m->validateSignal.head) return m;
            heard = heard || (m != property && m->modifiedSignal.head);
        }
    if (untxd)
        for (UnTxdProperty* m : untxd->members()) {
            if (m->validateSignal.head) return m;
            heard = heard || (m != property && m->modifiedSignal.head);
        }
    return nullptr;
}

}  // namespace

Property* Property::firstValidated(const Property* property) {
    TxdPropertyData* txd;
    UnTxdPropertyData* untxd;
    rawHoldersOf(property, txd, untxd);
    bool heard = false;
    return firstValidatedOf(txd, untxd, property, heard);
}

namespace {

// Tells one property's listeners, as the signal's send does, with one
// reference holding the property while it is told. The listeners take it by
// value: each takes a copy, the last takes the reference itself (listeners
// connected meanwhile go first in the list, so none follows it in this
// send). The send's own loop, with its guard: inline in the group walk, which
// runs three times per write, where the shared send stays a call of its own.
inline void tell(const Property* property, PropertyModType type) {
    using Binding = vnRTB::Function2Args<ConstPropertyRef, PropertyModType>;
    vnRTB::Connection* current = property->modifiedSignal.head;
    // Nobody listening: nothing to hold the property for.
    if (!current) return;
    ConstPropertyRef keep(property);
    // The list is read once: a listener may destroy the signal that sends.
    while (current) {
        const vnRTB::detail::UseGuard guard(current);
        if (!current->disconnected && current->blockCount == 0) {
            Binding& f = *static_cast<Binding*>(current->function);
            if (current->next)
                f.call(keep, type);
            else
                f.call(std::move(keep), type);
        }
        current = current->next;
    }
}

}  // namespace

void Property::sendModified(const Property* property, PropertyModType type) { tell(property, type); }

namespace {

// The next member of the group walk from the member indices t and u on,
// reading the holders' lists live in the group iterator's order (a
// transacted member that joins while the others are told is told next);
// null at the end.
inline const Property* nextMember(TxdPropertyData* txd, UnTxdPropertyData* untxd, int& t, int& u) {
    if (txd && t < txd->members().size()) return txd->members()[t++];
    if (untxd && u < untxd->members().size()) return untxd->members()[u++];
    return nullptr;
}

// Holds a transacted holder through the count of its base directly: the
// holder class replaces neither operation, and the walk holds it per kind.
class HeldTxd {
public:
    explicit HeldTxd(TxdPropertyData* holder) : mHolder(holder) {
        if (mHolder) mHolder->akTXN::RefCountedObject::retain();
    }
    HeldTxd(const HeldTxd&) = delete;
    HeldTxd& operator=(const HeldTxd&) = delete;
    ~HeldTxd() {
        if (mHolder) mHolder->akTXN::RefCountedObject::release();
    }

private:
    TxdPropertyData* mHolder;
};

// The group walk of one kind over holders resolved by the caller. Inline in
// every caller: a change walks three times, and one frame for the three saves
// the register saving of a call per walk.
[[gnu::always_inline]] inline void notifyHolders(const Property* property, TxdPropertyData* txd,
                                                 UnTxdPropertyData* untxd, PropertyModType type) {
    // Up to the first member with a listener nobody is called: a group where
    // nobody else listens holds nothing. From there the holders are held (a
    // listener may drop them) while the walk goes on; tell holds each
    // member while it is told.
    int t = 0;
    int u = 0;
    while (const Property* member = nextMember(txd, untxd, t, u)) {
        if (member == property || !member->modifiedSignal.head) continue;
        const HeldTxd keepTxd(txd);
        const vn::Reference<UnTxdPropertyData> keepUntxd(untxd);
        tell(member, type);
        while (const Property* rest = nextMember(txd, untxd, t, u))
            if (rest != property) tell(rest, type);
        return;
    }
}

// The same, resolving the holders of a property of known kind.
[[gnu::always_inline]] inline void notifyKind(const Property* property, bool transacted,
                                              PropertyModType type) {
    TxdPropertyData* txd;
    UnTxdPropertyData* untxd;
    holdersOfKind(property, transacted, txd, untxd);
    notifyHolders(property, txd, untxd, type);
}

}  // namespace

void Property::notifyGroup(const Property* property, PropertyModType type) {
    TxdPropertyData* txd;
    UnTxdPropertyData* untxd;
    rawHoldersOf(property, txd, untxd);
    notifyHolders(property, txd, untxd, type);
}

bool Property::setValue(ConstItemRef& value) {
    ConstPropertyRef keep(this);  // a listener may drop the last reference
    const bool ok = validate(this, value);
    change(PropertyValue(value));
    return ok;
}

inline void Property::storeAs(bool transacted, const PropertyValue& value) {
    if (transacted)
        const_cast<TxdProperty*>(detail::asKind<TxdProperty>(this))->store(value);
    else
        const_cast<UnTxdProperty*>(detail::asKind<UnTxdProperty>(this))->store(value);
}

void Property::change(const PropertyValue& value) {
    // One kind test; the holders are read again for every kind (a listener
    // may move this property to another group meanwhile).
    const bool transacted = isTransacted();
    notifyKind(this, transacted, kPropertyModBegin);
    storeAs(transacted, value);
    notifyKind(this, transacted, kPropertyModChange);
    notifyKind(this, transacted, kPropertyModEnd);
}

bool Property::setValue(ConstItemRef& value, PropertyModType type) {
    ConstPropertyRef keep(this);
    // Without a validator the walk calls nobody, so a second walk before the
    // full change would find none again: the full change goes straight on.
    const bool validated = firstValidated(this) != nullptr;
    const bool ok = !validated || validate(this, value);
    if (type == kPropertyModFull) {
        if (validated)
            setValue(value);
        else
            change(PropertyValue(value));
        return ok;
    }
    store(PropertyValue(value));
    notifyGroup(this, type);
    return ok;
}

bool Property::setNumber(const PropertyValue& number, PropertyModType type) {
    const bool transacted = isTransacted();
    TxdPropertyData* txd;
    UnTxdPropertyData* untxd;
    holdersOfKind(this, transacted, txd, untxd);
    // A validator takes and may replace an item: the number's is made.
    bool heard = false;
    if (firstValidatedOf(txd, untxd, this, heard)) {
        ConstItemRef item = number.item();
        return setValue(item, type);
    }
    if (type == kPropertyModFull && !heard) {
        // With nobody else listening the walks would call nobody, and the
        // store calls nobody either: nothing can drop this property meanwhile.
        storeAs(transacted, number);
        return true;
    }
    ConstPropertyRef keep(this);
    if (type == kPropertyModFull) {
        change(number);
        return true;
    }
    storeAs(transacted, number);
    notifyKind(this, transacted, type);
    return true;
}

// Twin record ----------------------------------------------------------------------

TxdPropertyTwin::TxdPropertyTwin(akTXN::Manager& manager, UnTxdPropertyData* holder)
    : RefCountedObject(manager), mAnchor(holder ? holder->anchor() : nullptr) {}

UnTxdPropertyData* TxdPropertyTwin::untxd() const { return mAnchor ? mAnchor->holder() : nullptr; }

// Transacted holder ----------------------------------------------------------------

TxdPropertyData::TxdPropertyData(akTXN::Manager& manager) : RefCountedObject(manager) {}

TxdPropertyData::~TxdPropertyData() {
    // Freed without onTxnDestroy (outside a transaction): the untransacted
    // side must not keep pointing here.
    untieTwin();
}

void TxdPropertyData::untieTwin() {
    UnTxdPropertyData* u = untxdTwin();
    if (u && u->link() == this) u->clearLink();
}

void TxdPropertyData::onTxnSerialize(akTXN::Serializer& serializer) {
    serializer.beginObject(this, &TxdPropertyData::restoreHook);
    RefCountedObject::onTxnSerialize(serializer);
    serializer.member(&mMembers);
    serializer.member(&mValue);
    serializer.member(&mTwin);
    serializer.endObject(this);
}

void TxdPropertyData::restoreHook(void* object, akTXN::Restorer& restorer) {
    TxdPropertyData* holder = static_cast<TxdPropertyData*>(object);
    const PropertyValue* was = holder->peek();
    const PropertyValue before = was ? *was : PropertyValue();
    restorer.restore();
    UnTxdPropertyData* u = holder->untxdTwin();
    if (!u) return;
    // Deleting the holder cleared the untransacted side's link; the restored
    // twin ties the two together again.
    if (!u->link()) u->setLink(holder);
    const PropertyValue* is = holder->peek();
    const PropertyValue after = is ? *is : PropertyValue();
    if (after.sameAs(before) || (after.form() == PropertyValue::None && before.form() == PropertyValue::None))
        return;
    vn::Reference<UnTxdPropertyData> keep(u);
    const vn::vector<vn::Reference<UnTxdProperty>> members = snapshot(u->members());
    for (const vn::Reference<UnTxdProperty>& m : members) Property::sendModified(m.get(), kPropertyModBegin);
    u->setValue(after, false);
    for (const vn::Reference<UnTxdProperty>& m : members) {
        Property::sendModified(m.get(), kPropertyModChange);
        Property::sendModified(m.get(), kPropertyModEnd);
    }
}

void TxdPropertyData::onTxnRestored() {
    RefCountedObject::onTxnRestored();
    for (TxdProperty* m : vn::vector<TxdProperty*>(mMembers)) m->sendRestored();
}

void TxdPropertyData::onTxnDestroy() {
    RefCountedObject::onTxnDestroy();
    willModify();
    untieTwin();
    mTwin = nullptr;
}

void TxdPropertyData::setValue(const PropertyValue& value, bool passOn) {
    if (isFreshRecord(mValue.get())) {
        // Nothing has seen this record's value but this holder: taking the
        // new value in place is what a new record plus the old one's
        // deletion inside the same level would leave behind. The record's
        // creation is recorded in this level, and so is this holder's
        // modification (it took the record then), so recording either again
        // only clears their checksum marks.
        akTXN::Manager* manager = mValue->manager();
        if (manager->isEnabled())
            if (akTXN::ObjectChecksum* checksums = manager->checksums()) {
                checksums->unmark(this);
                checksums->unmark(mValue.get());
            }
        mValue->replace(value);
    } else {
        willModify();
        mValue = PropertyValueRecord::create(*manager(), value);
    }
    // From the record: value may have been the one the record replaced.
    if (passOn)
        if (UnTxdPropertyData* u = untxdTwin()) u->setValue(mValue->value(), false);
}

namespace {

// A twin holding the same stored value may have made its item already: both
// then show one item, as when the item itself was stored.
const ConstItemRef& itemOf(const PropertyValue& value, const PropertyValue* twin) {
    if (!value.madeItem() && value.isNumber() && twin && twin->madeItem() && twin->sameAs(value))
        value.adoptItem(twin->madeItem());
    return value.item();
}

}  // namespace

ConstItemRef TxdPropertyData::value() const {
    if (!mValue) return ConstItemRef();
    const UnTxdPropertyData* u = untxdTwin();
    return itemOf(mValue->value(), u ? &u->peek() : nullptr);
}

void TxdPropertyData::setTwin(UnTxdPropertyData* holder) {
    willModify();
    mTwin = new TxdPropertyTwin(*manager(), holder);
}

UnTxdPropertyData* TxdPropertyData::untxdTwin() const { return mTwin ? mTwin->untxd() : nullptr; }

void TxdPropertyData::removeMember(TxdProperty* property) {
    if (!contains(mMembers, property)) return;
    willModify();
    eraseFirst(mMembers, property);
}

void TxdPropertyData::addMember(TxdProperty* property) {
    willModify();
    mMembers.push_back(property);
}

// Transacted property --------------------------------------------------------------

TxdProperty::TxdProperty(akTXN::Manager& manager, const vnString::CString& name)
    : Property(name, true), RefCountedObject(manager), mData(new TxdPropertyData(manager)) {
    mData->addMember(this);
}

TxdProperty::~TxdProperty() {
    // Freed without onTxnDestroy (outside a transaction): leave the holder
    // unrecorded, so its member list never names a freed property.
    if (mData && contains(mData->members(), this)) {
        vn::vector<TxdProperty*>& members = const_cast<vn::vector<TxdProperty*>&>(mData->members());
        eraseFirst(members, this);
    }
}

void TxdProperty::onTxnSerialize(akTXN::Serializer& serializer) {
    serializer.beginObject(this, nullptr);
    RefCountedObject::onTxnSerialize(serializer);
    serializer.member(&mData);
    serializer.endObject(this);
}

void TxdProperty::onTxnRestored() {
    RefCountedObject::onTxnRestored();
    sendRestored();
}

void TxdProperty::onTxnDestroy() {
    RefCountedObject::onTxnDestroy();
    if (mData) mData->removeMember(this);
}

void TxdProperty::sendRestored() { mRestoredSignal.send(ConstPropertyRef(this)); }

void TxdProperty::store(const PropertyValue& value) {
    // A property that a transaction deleted has no holder until undo.
    if (mData) mData->setValue(value, true);
}

void TxdProperty::moveTo(const vn::Reference<TxdPropertyData>& holder) {
    const vn::Reference<TxdPropertyData> target(holder);  // holder may be mData itself
    if (!target || !mData) return;
    willModify();
    rehome(this, mData, target);
}

// Untransacted holder and property -------------------------------------------------

UnTxdPropertyData::UnTxdPropertyData() : mAnchor(new UnTxdPropertyAnchor(this)) {}

UnTxdPropertyData::~UnTxdPropertyData() {
    // Every twin record naming this holder, restored or not, now names none.
    mAnchor->clear();
}

void UnTxdPropertyData::setValue(const PropertyValue& value, bool passOn) {
    mValue = value;
    // A linked holder that a transaction deleted keeps its memory for undo
    // but takes no values.
    if (passOn && mLink && mLink->isTxnActive()) mLink->setValue(value, false);
}

const ConstItemRef& UnTxdPropertyData::value() const {
    return itemOf(mValue, mLink ? mLink->peek() : nullptr);
}

void UnTxdPropertyData::removeMember(UnTxdProperty* property) { eraseFirst(mMembers, property); }

UnTxdProperty::UnTxdProperty(const vnString::CString& name) : UnTxdProperty(name, new UnTxdPropertyData) {}

UnTxdProperty::UnTxdProperty(const vnString::CString& name, ConstItemRef value)
    : UnTxdProperty(name, new UnTxdPropertyData) {
    mData->setValue(value, true);
}

UnTxdProperty::UnTxdProperty(const vnString::CString& name, const vn::Reference<UnTxdPropertyData>& holder)
    : Property(name, false), mData(holder) {
    mData->addMember(this);
}

UnTxdProperty::~UnTxdProperty() { mData->removeMember(this); }

void UnTxdProperty::destroy() const { delete this; }

void UnTxdProperty::store(const PropertyValue& value) { mData->setValue(value, true); }

void UnTxdProperty::moveTo(const vn::Reference<UnTxdPropertyData>& holder) {
    const vn::Reference<UnTxdPropertyData> target(holder);  // holder may be mData itself
    if (!target) return;
    rehome(this, mData, target);
}

// Groups ---------------------------------------------------------------------------

PropertyGroupIterator::PropertyGroupIterator(const Property* start, bool skipStart)
    : mStart(start), mSkipStart(skipStart) {
    TxdPropertyData* txd;
    UnTxdPropertyData* untxd;
    rawHoldersOf(start, txd, untxd);
    mTxd = txd;
    mUntxd = untxd;
    this->skipStart();
}

bool PropertyGroupIterator::isValid() const { return mTxdIndex < txdCount() || mUntxdIndex < untxdCount(); }

PropertyRef PropertyGroupIterator::current() const { return PropertyRef(member()); }

Property* PropertyGroupIterator::member() const {
    if (mTxdIndex < txdCount()) return mTxd->members()[mTxdIndex];
    return mUntxd->members()[mUntxdIndex];
}

void PropertyGroupIterator::next() {
    if (mTxdIndex < txdCount())
        ++mTxdIndex;
    else
        ++mUntxdIndex;
    skipStart();
}

void PropertyGroupIterator::skipStart() {
    if (!mSkipStart || !isValid()) return;
    const Property* c = mTxdIndex < txdCount() ? static_cast<const Property*>(mTxd->members()[mTxdIndex])
                                               : mUntxd->members()[mUntxdIndex];
    if (c == mStart) {
        if (mTxdIndex < txdCount())
            ++mTxdIndex;
        else
            ++mUntxdIndex;
    }
}

// Property sets --------------------------------------------------------------------

PropertyRef PropertySet::find(const vnString::CString& name) const {
    Map::const_iterator found = mProperties.find(name);
    return found == mProperties.end() ? PropertyRef() : found->second;
}

void PropertySet::add(PropertyRef property) {
    if (!property) return;
    mProperties[property->name()] = property;
}

// Creation and linking -------------------------------------------------------------

PropertyRef createTxdProperty(akTXN::Manager& manager, const vnString::CString& name) {
    return PropertyRef(new TxdProperty(manager, name));
}

PropertyRef createUnTxdProperty(const vnString::CString& name) {
    return PropertyRef(new UnTxdProperty(name));
}

PropertyRef createUnTxdView(const PropertyRef& source) {
    if (!source) return PropertyRef();
    if (UnTxdProperty* u = asUnTxd(source.get())) return PropertyRef(new UnTxdProperty(u->name(), u->data()));
    TxdProperty* t = asTxd(source.get());
    if (!t) return PropertyRef();
    vn::Reference<TxdPropertyData> holder = t->data();
    if (UnTxdPropertyData* twin = holder->untxdTwin())
        return PropertyRef(new UnTxdProperty(t->name(), vn::Reference<UnTxdPropertyData>(twin)));
    vn::Reference<UnTxdPropertyData> created(new UnTxdPropertyData);
    if (const PropertyValue* v = holder->peek()) created->setValue(*v, false);
    holder->setTwin(created.get());
    created->setLink(holder.get());
    return PropertyRef(new UnTxdProperty(t->name(), created));
}

void linkProperties(const PropertyRef& source, const PropertyRef& target) {
    if (!source || !target) return;
    // 1. The source group's members, held while they move.
    vn::vector<vn::Reference<TxdProperty>> movingTxd;
    vn::vector<vn::Reference<UnTxdProperty>> movingUntxd;
    vn::Reference<TxdPropertyData> sourceTxd;
    vn::Reference<UnTxdPropertyData> sourceUntxd;
    holdersOf(source, sourceTxd, sourceUntxd);
    if (sourceTxd) movingTxd = snapshot(sourceTxd->members());
    if (sourceUntxd) movingUntxd = snapshot(sourceUntxd->members());

    // 2. The target's holders.
    vn::Reference<TxdPropertyData> txd;
    vn::Reference<UnTxdPropertyData> untxd;
    holdersOf(target, txd, untxd);
    if (!txd && !untxd) return;

    // 3 and 4. A holder of the missing kind, twinned without a value.
    if (txd && !untxd && !movingUntxd.empty()) {
        untxd = new UnTxdPropertyData;
        txd->setTwin(untxd.get());
        untxd->setLink(txd.get());
    }
    if (untxd && !txd && !movingTxd.empty()) {
        txd = new TxdPropertyData(*movingTxd[0]->data()->manager());
        txd->setTwin(untxd.get());
        untxd->setLink(txd.get());
    }

    // 5. Every member moves, in list order.
    for (const vn::Reference<TxdProperty>& p : movingTxd) p->moveTo(txd);
    for (const vn::Reference<UnTxdProperty>& p : movingUntxd) p->moveTo(untxd);
}

}  // namespace akSupport
