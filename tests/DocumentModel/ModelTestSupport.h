#pragma once

// Fixtures of the document-model tests: the services of a running
// application (message bus, image service, class registry, transaction
// manager entry), a probe attribute that logs what reaches it, object
// classes that make probes, and stand-ins for the camera and history classes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Document/History/akHSTManager.h"
#include "Document/Model/akDMDAttribute.h"
#include "Document/Model/akDMDBoundingBox.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDClass.h"
#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDModification.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDPacketInterface.h"
#include "Document/Model/akDMDTransform.h"
#include "Document/Model/akDMDTxnManager.h"
#include "PacketFile/DocumentTestSupport.h"
#include "Support/akTxnManager.h"

namespace model_test {

// Everything the probes and listeners report, in order.
inline std::vector<std::string>& events() {
    static std::vector<std::string> log;
    return log;
}

// An attribute with two doubles and a vector of doubles, logging its hooks
// under its tag.
class Probe : public akDMD::Attribute {
public:
    Probe(akDMD::Object* owner, int tag) : Attribute(owner), mTag(tag) {}
    explicit Probe(akPF::ReadInterface& in) : Attribute(in) {}

    static akDMD::Attribute* make(akDMD::Object* owner) { return new Probe(owner, 9); }

    void onModified(const akDMD::Modification&) override { log("modified"); }
    void onEarlierModified(const akDMD::Modification&) override { log("earlier"); }
    void onTxnSerialize(akTXN::Serializer& s) override {
        s.beginObject(this, nullptr);
        Attribute::onTxnSerialize(s);
        x.serialize(s);
        y.serialize(s);
        list.serialize(s);
        viaAlloc.serialize(s);
        s.endObject(this);
    }

    void writePacket(akPF::WriteInterface& out) const {
        writePacketBase(out);
        out.context->beginSubPacket();
        out.context->writeInt(mTag);
        out.context->writeDouble(x);
        out.context->writeDouble(y);
        out.context->endSubPacket();
    }
    void readPacket(akPF::ReadInterface& in) {
        readPacketBase(in);
        in.context->beginSubPacket();
        mTag = in.context->readInt();
        x.setUnrecorded(in.context->readDouble());
        y.setUnrecorded(in.context->readDouble());
        in.context->endSubPacket();
    }

    void link(Probe& other) { joinRing(other); }
    int tag() const { return mTag; }

    akDMD::Value<double> x{this};
    akDMD::Value<double> y{this};
    akDMD::Value<vn::vector<double>> list{this};
    // Opens its records through the allocation function, as a field bound
    // to a tool's property does.
    akDMD::Value<double> viaAlloc{this, &akDMD::Value<double>::allocModification<Probe>};

private:
    void log(const char* what) { events().push_back(std::string(what) + " " + std::to_string(mTag)); }
    int mTag = 0;
};

// A probe whose changes are not journaled.
class Untransacted : public Probe {
public:
    using Probe::Probe;
    bool isTransacted() const override { return false; }
};

// Makes objects of count probes tagged 0, 1, ...; counts what it built.
class ProbeClass : public akDMD::Class {
public:
    ProbeClass(const char* identifier, int count) : Class(identifier), mCount(count) { ++sLive; }
    ~ProbeClass() override { --sLive; }

    void addFactory(AttributeFactory factory) { attributeFactories.push_back(factory); }

    akDMD::Object* lastBuilt = nullptr;
    static inline int sLive = 0;

protected:
    akDMD::Object* buildObject() override {
        akDMD::Object* object = akDMD::Object::create(this);
        for (int i = 0; i < mCount; ++i) object->addAttribute(new Probe(object, i));
        lastBuilt = object;
        return object;
    }

private:
    int mCount;
};

// The application around the document model: bus, image service, registry
// (with the camera and history classes when asked) and the manager, which
// the history finds through its own entry.
struct Services {
    document_test::Services base;
    akTXN::Manager manager;
    akDMD::TxnManager entry{&manager};
    akHST::TxnManager historyEntry{&manager};
    akDMD::ClassRegistry registry;

    explicit Services(bool withDocumentClasses = true) {
        base.info.add(&entry);
        base.info.add(&historyEntry);
        base.info.add(&registry);
        if (withDocumentClasses) {
            registry.add(new akDMD::CameraClass);
            registry.add(new akDMD::HistoryClass);
        }
        events().clear();
    }

    // Deletes the document and its objects at once, whatever is open.
    void dispose(akDMD::Document* document) {
        const bool enabled = manager.isEnabled();
        manager.setEnabled(false);
        document->destroyDocument();
        manager.setEnabled(enabled);
    }
    void dispose(akDMD::Object* object) {
        const bool enabled = manager.isEnabled();
        manager.setEnabled(false);
        object->destroyObject();
        manager.setEnabled(enabled);
    }

    // A new object of count probes, in no document.
    akDMD::Object* makeObject(int count = 4, const char* identifier = "test.probes") {
        akDMD::Class* descriptor = registry.find(identifier);
        if (!descriptor) {
            descriptor = new ProbeClass(identifier, count);
            registry.add(descriptor);
        }
        return descriptor->createObject();
    }
};

inline Probe* probe(const akDMD::Object* object, int index) {
    return static_cast<Probe*>(object->getAttributes()[index]);
}

// Appends "<name> <what>" to the events for each signal it hears.
struct Listener {
    explicit Listener(const char* name) : mName(name) {}
    void onModification(const akDMD::Modification&) { events().push_back(mName); }
    void onObject(const akDMD::Object*) { ++count; }
    void onDocument(const akDMD::Document*) { ++count; }

    void listen(vnRTB::SignalArg<const akDMD::Modification&>& signal) {
        vnRTB::connectMember(signal,
                             new vnRTB::FunctionArgMember<const akDMD::Modification&, Listener>(
                                 this, &Listener::onModification),
                             client);
    }

    int count = 0;
    vnRTB::Client client;

private:
    std::string mName;
};

}  // namespace model_test
