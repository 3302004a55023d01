#pragma once

// Bindings of a typed document field to a named property of a tool, in both
// directions: the tool's property shows the field, and a new property value
// becomes a committed change of the field.

#include "Document/Model/akDMDModification.h"
#include "Support/akPropertyAccess.h"
#include "Support/akTxnObject.h"

namespace akDMD {

class ValuePropertyConnection : public akTXN::RefCountedObject {
public:
    explicit ValuePropertyConnection(akTXN::Manager* manager) : RefCountedObject(*manager) {}

    // The bound property (held counted); null when none is bound. A reference,
    // so a tool matching a change against its connections counts nothing.
    const akSupport::PropertyRef& getProperty() const { return mProperty; }
    void setProperty(const akSupport::PropertyRef& property) {
        willModify();
        mProperty = property;
    }

    // Copies the document field into the property.
    virtual void valueToProperty() = 0;
    // Copies the property into the document field: a committed change when
    // the two differ, nothing otherwise.
    virtual void propertyToValue() = 0;

    void onTxnSerialize(akTXN::Serializer& s) override {
        s.beginObject(this, nullptr);
        RefCountedObject::onTxnSerialize(s);
        s.member(&mProperty);
        s.endObject(this);
    }

protected:
    akSupport::PropertyRef mProperty;
};

// The connection of one Value<T>; the adaptor belongs to the tool that made it.
template <class T, class Adaptor>
class TypedValuePropertyConnection : public ValuePropertyConnection {
public:
    TypedValuePropertyConnection(akTXN::Manager* manager, Value<T>* value, Adaptor adaptor = Adaptor())
        : ValuePropertyConnection(manager), mValue(value), mAdaptor(adaptor) {}

    Value<T>* value() const { return mValue; }
    Adaptor& adaptor() { return mAdaptor; }

    void valueToProperty() override {
        akSupport::set<T>(mProperty, mValue->get(), akSupport::kPropertyModFull);
    }
    void propertyToValue() override {
        if (!mProperty) return;
        mValue->assign(akSupport::get<T>(akSupport::ConstPropertyRef(mProperty.get())));
    }

private:
    Value<T>* mValue;
    Adaptor mAdaptor;
};

}  // namespace akDMD
