#pragma once

// Properties: named values (property-list items) shared by a group of linked
// properties. Setting a value through one member validates it, stores it for
// the whole group and tells every other member through its modified signal.
// A transacted property keeps its value in an undoable holder on a
// transaction manager; an untransacted one in a plain holder. A transacted
// holder may be twinned with one untransacted holder; both then hold the same
// value and their members form one group (transacted members first).

#include "Base/vnMap.h"
#include "Base/vnRTB.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"
#include "Resources/PropertyList/akPLST.h"
#include "Support/akTxnManager.h"

namespace akSupport {

// What a modified signal reports; Full is only an argument of setValue and
// stands for Begin, the store, Change and End.
enum PropertyModType {
    kPropertyModBegin = 0,
    kPropertyModChange = 1,
    kPropertyModEnd = 2,
    kPropertyModFull = 3,
};

class Property;
class TxdProperty;
class TxdPropertyData;
class UnTxdProperty;
class UnTxdPropertyData;

using PropertyRef = vn::Reference<Property>;
using ConstPropertyRef = vn::Reference<const Property>;
using ConstItemRef = vn::Reference<akPLST::Item const>;

// A property's value as its holders keep it: an item, or a number with or
// without its range (the bounded form, an array of value, minimum and
// maximum) whose item is made when first asked for and then kept, so that
// numbers are written and read without making and freeing items (so one
// thread at a time reads a group's values, as it writes them). Every stored
// value has a stamp of its own; a value passed between twinned holders
// keeps it.
class PropertyValue {
public:
    enum Form : unsigned char { None, Item, Number, Bounded };

    PropertyValue() = default;
    explicit PropertyValue(ConstItemRef item);
    static PropertyValue number(double value);
    static PropertyValue bounded(double value, double minimum, double maximum);

    Form form() const { return mForm; }
    bool isNumber() const { return mForm == Number || mForm == Bounded; }
    // The number (the value of a bounded one) and the range; a number form only.
    double number() const { return mNumbers[0]; }
    double minimum() const { return mNumbers[1]; }
    double maximum() const { return mNumbers[2]; }
    // The item: null for None; a number's is made on the first ask.
    const ConstItemRef& item() const {
        if (!mItem && isNumber()) makeItem();
        return mItem;
    }
    // The item if there is one already, without making it.
    const ConstItemRef& madeItem() const { return mItem; }
    // Takes the item a twin made for the same stored value.
    void adoptItem(const ConstItemRef& item) const { mItem = item; }
    // The same stored value, or the same item.
    bool sameAs(const PropertyValue& other) const {
        return (mForm != None && mStamp == other.mStamp) || (mItem && mItem.get() == other.mItem.get());
    }

private:
    void makeItem() const;
    static unsigned long long nextStamp();

    mutable ConstItemRef mItem;
    double mNumbers[3] = {0, 0, 0};
    unsigned long long mStamp = 0;
    Form mForm = None;
};

// The common interface of both kinds. The base keeps no count: references
// retain and release through the kind's own count. The two kinds are final,
// so the kind flag dispatches the operations every write runs several times
// (reading the value, holding a member) without a virtual call.
class Property {
public:
    using ValidateSignal = vnRTB::Signal2Args<ConstPropertyRef, ConstItemRef&>;
    using ModifiedSignal = vnRTB::Signal2Args<ConstPropertyRef, PropertyModType>;
    using RestoredSignal = vnRTB::SignalArg<ConstPropertyRef>;

    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    virtual ~Property() = default;

    bool isTransacted() const { return mTransacted; }
    // A full change: validate, Begin to the others, store, Change, End.
    // Returns false when a validator replaced the item (which is stored).
    virtual bool setValue(ConstItemRef& value);
    // Stores and sends one type to the others; Full performs a full change.
    virtual bool setValue(ConstItemRef& value, PropertyModType type);
    // As setValue(item, type) with the number's item, made only when a
    // validator is to be asked.
    bool setNumber(const PropertyValue& number, PropertyModType type);
    // The group's value; null when none was ever set.
    virtual ConstItemRef value() const = 0;
    // The value as the holder keeps it (not held), or null when there is
    // none; for reading numbers without their items.
    inline const PropertyValue* peekValue() const;
    inline void retain() const;
    inline void release() const;
    // Sent after undo or redo restored the property; null when untransacted.
    virtual RestoredSignal* restoredSignal() { return nullptr; }

    const vnString::CString& name() const { return mName; }
    // The part after the last '.', or the whole name.
    vnString::CString basename() const;

    // Offered a proposed value before it is stored; a listener may replace it.
    ValidateSignal validateSignal;
    ModifiedSignal modifiedSignal;

    // Asks the validators of the first member of the group that has any;
    // true when the value still holds the same item.
    static bool validate(const Property* property, ConstItemRef& value);
    static void sendModified(const Property* property, PropertyModType type);
    // Every other member of the group.
    static void notifyGroup(const Property* property, PropertyModType type);

protected:
    Property(const vnString::CString& name, bool transacted) : mName(name), mTransacted(transacted) {}

    // The first member of the group with a validator, or null.
    static Property* firstValidated(const Property* property);

    // Stores in this property's holder and passes the value on to its twin.
    virtual void store(const PropertyValue& value) = 0;

private:
    // Begin to the others, store, Change, End (validation done).
    void change(const PropertyValue& value);
    // store of the kind the caller has read, without the virtual call.
    void storeAs(bool transacted, const PropertyValue& value);

    vnString::CString mName;
    bool mTransacted;
};

// Links a transacted holder's twin record to an untransacted holder without
// owning it; the holder clears it when it goes, so a twin record restored by
// undo never reaches a freed holder.
class UnTxdPropertyAnchor : public vn::ReferenceCount {
public:
    explicit UnTxdPropertyAnchor(UnTxdPropertyData* holder) : mHolder(holder) {}
    UnTxdPropertyData* holder() const { return mHolder; }
    void clear() { mHolder = nullptr; }

private:
    UnTxdPropertyData* mHolder;
};

// The twin record of a transacted holder: names its untransacted holder.
class TxdPropertyTwin : public akTXN::RefCountedObject {
public:
    TxdPropertyTwin(akTXN::Manager& manager, UnTxdPropertyData* holder);
    UnTxdPropertyData* untxd() const;

private:
    vn::Reference<UnTxdPropertyAnchor> mAnchor;
};

// The value record: one immutable value (a number's item is made on demand).
class PropertyValueRecord : public akTXN::RefCountedObject {
public:
    static PropertyValueRecord* create(akTXN::Manager& manager, const PropertyValue& value) {
        return new PropertyValueRecord(manager, value);
    }
    const PropertyValue& value() const { return mValue; }
    // Only while nothing but the holder that made it has seen it.
    void replace(const PropertyValue& value) { mValue = value; }
    // Whether the record's creation is recorded in its manager's innermost
    // open level (and only there, so no saved state can name the record).
    bool createdInOpenLevel() const { return mLevel != 0 && mLevel == manager()->openLevel(); }
    // At least 32 bytes, as any immutable holder.
    void onTxnGetSize(akTXN::ObjectSize& size) const override {
        size.raiseOwn(32);
        RefCountedObject::onTxnGetSize(size);
    }

private:
    PropertyValueRecord(akTXN::Manager& manager, const PropertyValue& value)
        : RefCountedObject(manager), mValue(value), mLevel(manager.recordingLevel()) {}
    PropertyValue mValue;
    unsigned long long mLevel;
};

// The undoable holder of a transacted group's value.
class TxdPropertyData : public akTXN::RefCountedObject {
public:
    explicit TxdPropertyData(akTXN::Manager& manager);
    ~TxdPropertyData() override;

    void onTxnSerialize(akTXN::Serializer& serializer) override;
    void onTxnRestored() override;
    void onTxnDestroy() override;

    // Records the change and stores a new value record; with passOn the value
    // also goes to the twinned untransacted holder.
    void setValue(ConstItemRef item, bool passOn) { setValue(PropertyValue(item), passOn); }
    void setValue(const PropertyValue& value, bool passOn);
    ConstItemRef value() const;
    // The stored value, or null when none was ever set.
    const PropertyValue* peek() const { return mValue ? &mValue->value() : nullptr; }
    const PropertyValueRecord* valueRecord() const { return mValue.get(); }
    // Replaces the twin record (recorded).
    void setTwin(UnTxdPropertyData* holder);
    UnTxdPropertyData* untxdTwin() const;
    // Leaves the first equal entry out (recorded); does nothing for a stranger.
    void removeMember(TxdProperty* property);
    void addMember(TxdProperty* property);
    const vn::vector<TxdProperty*>& members() const { return mMembers; }

private:
    static void restoreHook(void* object, akTXN::Restorer& restorer);
    void untieTwin();

    vn::vector<TxdProperty*> mMembers;
    vn::Reference<PropertyValueRecord> mValue;
    vn::Reference<TxdPropertyTwin> mTwin;
};

class TxdProperty final : public Property, public akTXN::RefCountedObject {
public:
    TxdProperty(akTXN::Manager& manager, const vnString::CString& name);
    ~TxdProperty() override;

    ConstItemRef value() const override { return mData ? mData->value() : ConstItemRef(); }
    const PropertyValue* peekValue() const { return mData ? mData->peek() : nullptr; }
    void retain() const { const_cast<TxdProperty*>(this)->RefCountedObject::retain(); }
    void release() const { const_cast<TxdProperty*>(this)->RefCountedObject::release(); }
    void retain() override { RefCountedObject::retain(); }
    void release() override { RefCountedObject::release(); }
    RestoredSignal* restoredSignal() override { return &mRestoredSignal; }

    void onTxnSerialize(akTXN::Serializer& serializer) override;
    void onTxnRestored() override;
    void onTxnDestroy() override;

    vn::Reference<TxdPropertyData> data() const { return mData; }
    TxdPropertyData* holder() const { return mData.get(); }
    // Moves into another holder; only this property hears Begin, Change, End.
    // A null holder changes nothing.
    void moveTo(const vn::Reference<TxdPropertyData>& holder);
    void sendRestored();

protected:
    void store(const PropertyValue& value) override;
    friend class Property;

private:
    vn::Reference<TxdPropertyData> mData;
    RestoredSignal mRestoredSignal;
};

// The plain holder of an untransacted group's value.
class UnTxdPropertyData : public vn::ReferenceCount {
public:
    UnTxdPropertyData();
    ~UnTxdPropertyData() override;

    // With passOn (and an active linked holder) the value is also stored, and
    // recorded, in the linked transacted holder.
    void setValue(ConstItemRef item, bool passOn) { setValue(PropertyValue(item), passOn); }
    void setValue(const PropertyValue& value, bool passOn);
    const ConstItemRef& value() const;
    const PropertyValue& peek() const { return mValue; }
    TxdPropertyData* link() const { return mLink; }
    void setLink(TxdPropertyData* holder) { mLink = holder; }
    void clearLink() { mLink = nullptr; }
    const vn::vector<UnTxdProperty*>& members() const { return mMembers; }
    void addMember(UnTxdProperty* property) { mMembers.push_back(property); }
    void removeMember(UnTxdProperty* property);
    UnTxdPropertyAnchor* anchor() const { return mAnchor.get(); }

private:
    vn::vector<UnTxdProperty*> mMembers;
    PropertyValue mValue;
    TxdPropertyData* mLink = nullptr;
    vn::Reference<UnTxdPropertyAnchor> mAnchor;
};

class UnTxdProperty final : public Property {
public:
    explicit UnTxdProperty(const vnString::CString& name);
    UnTxdProperty(const vnString::CString& name, ConstItemRef value);
    UnTxdProperty(const vnString::CString& name, const vn::Reference<UnTxdPropertyData>& holder);
    ~UnTxdProperty() override;

    ConstItemRef value() const override { return mData->value(); }
    const PropertyValue* peekValue() const {
        const PropertyValue& v = mData->peek();
        return v.form() == PropertyValue::None ? nullptr : &v;
    }
    void retain() const { ++mCount; }
    void release() const {
        if (--mCount == 0) destroy();
    }

    vn::Reference<UnTxdPropertyData> data() const { return mData; }
    UnTxdPropertyData* holder() const { return mData.get(); }
    // Moves into another holder (a null one changes nothing); only this
    // property hears Begin, Change, End.
    void moveTo(const vn::Reference<UnTxdPropertyData>& holder);

protected:
    void store(const PropertyValue& value) override;
    friend class Property;

private:
    // The last reference went (out of line, as the transacted kind's).
    [[gnu::noinline]] void destroy() const;

    mutable int mCount = 0;
    vn::Reference<UnTxdPropertyData> mData;
};

namespace detail {

// The property as its kind. Opaque to the optimizer: where a new property of
// one kind is in sight, it would take the other kind's branch for an access
// beyond the new object.
template <class P>
inline const P* asKind(const Property* property) {
    asm("" : "+r"(property));
    return static_cast<const P*>(property);
}

}  // namespace detail

inline const PropertyValue* Property::peekValue() const {
    if (mTransacted) return detail::asKind<TxdProperty>(this)->peekValue();
    return detail::asKind<UnTxdProperty>(this)->peekValue();
}

inline void Property::retain() const {
    if (mTransacted)
        detail::asKind<TxdProperty>(this)->retain();
    else
        detail::asKind<UnTxdProperty>(this)->retain();
}

inline void Property::release() const {
    if (mTransacted)
        detail::asKind<TxdProperty>(this)->release();
    else
        detail::asKind<UnTxdProperty>(this)->release();
}

// Walks a property's group: the members of its transacted holder, then those
// of the twinned untransacted holder, each in joining order.
class PropertyGroupIterator {
public:
    PropertyGroupIterator(const Property* start, bool skipStart);
    bool isValid() const;
    PropertyRef current() const;
    // The current member, not held.
    Property* member() const;
    void next();

private:
    int txdCount() const { return mTxd ? mTxd->members().size() : 0; }
    int untxdCount() const { return mUntxd ? mUntxd->members().size() : 0; }
    void skipStart();

    // Only compared: the caller holds the start.
    const Property* mStart;
    bool mSkipStart;
    int mTxdIndex = 0;
    int mUntxdIndex = 0;
    vn::Reference<TxdPropertyData> mTxd;
    vn::Reference<UnTxdPropertyData> mUntxd;
};

// Properties by name, traversed in name order.
class PropertySet : public vn::ReferenceCount {
public:
    using Map = vn::map<vnString::CString, PropertyRef>;

    PropertyRef find(const vnString::CString& name) const;
    // Replaces (and releases) a property of the same name; null is ignored.
    void add(PropertyRef property);
    const Map& properties() const { return mProperties; }

private:
    Map mProperties;
};

PropertyRef createTxdProperty(akTXN::Manager& manager, const vnString::CString& name);
PropertyRef createUnTxdProperty(const vnString::CString& name);
// A new untransacted property in the source's group (the host's handle on a
// tool's property); null for a null source.
PropertyRef createUnTxdView(const PropertyRef& source);
// Moves every member of the source's group into the target's group.
void linkProperties(const PropertyRef& source, const PropertyRef& target);

}  // namespace akSupport
