/*
 * Checks how object classes are registered, found by identifier and used to create objects. The
 * registry owns the descriptors added to it, while objects created outside a document are disposed
 * by the test. Core classes arrive by another route: a hook connects to the current bus, and a
 * broadcast message then carries the registry to be filled.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ModelTestSupport.h"

using namespace model_test;

namespace {

// Skips entries marked as disconnected, which can still be in the list.
int connections(const vnRTB::ConnectionList& signal) {
    int n = 0;
    for (const vnRTB::Connection* c = signal.head; c; c = c->next) n += c->disconnected ? 0 : 1;
    return n;
}

}  // namespace

TEST(ClassRegistry, FindsByIdentifierAndADuplicateReplaces) {
    {
        akDMD::ClassRegistry registry;
        EXPECT_EQ(registry.find("tvnx.ak.dmd.meshClass"), nullptr);
        auto* first = new ProbeClass("test.same", 1);
        auto* second = new ProbeClass("test.same", 2);
        auto* other = new ProbeClass("test.other", 1);
        registry.add(first);
        registry.add(other);
        registry.add(second);
        // The registry must not take the same pointer twice, or it would delete it twice at the
        // end of the scope.
        registry.add(second);  // the same descriptor again changes nothing
        EXPECT_EQ(registry.find("test.same"), second);
        EXPECT_EQ(registry.find("test.other"), other);
        // A shorter string that is only the start of an identifier must not match.
        EXPECT_EQ(registry.find("test.sam"), nullptr);
        // The replaced descriptor may have made objects: it lives on.
        EXPECT_EQ(ProbeClass::sLive, 3);
    }
    EXPECT_EQ(ProbeClass::sLive, 0);
}

TEST(ClassRegistry, CreateObjectReturnsWhatBuildObjectMadeThenRunsTheFactories) {
    Services services(false);
    auto* plain = new ProbeClass("test.plain", 2);
    auto* extended = new ProbeClass("test.extended", 2);
    // The factory runs after the class has built its two attributes, so its probe, with tag 9,
    // comes third.
    extended->addFactory(&Probe::make);
    services.registry.add(plain);
    services.registry.add(extended);

    akDMD::Object* a = plain->createObject();
    EXPECT_EQ(a, plain->lastBuilt);
    EXPECT_EQ(a->getClass(), plain);
    EXPECT_EQ(a->getAttributes().size(), 2);
    EXPECT_EQ(a->getDocument(), nullptr);

    akDMD::Object* b = extended->createObject();
    EXPECT_EQ(b, extended->lastBuilt);
    ASSERT_EQ(b->getAttributes().size(), 3);
    EXPECT_EQ(probe(b, 0)->tag(), 0);
    EXPECT_EQ(probe(b, 1)->tag(), 1);
    EXPECT_EQ(probe(b, 2)->tag(), 9);
    EXPECT_EQ(probe(b, 2)->object(), b);
    services.dispose(a);
    services.dispose(b);
}

TEST(ClassRegistry, TheCoreHookConnectsOncePerBusAndAgainOnANewBus) {
    // The call info keeps the address of the bus beside it, so a Context must not be moved; hence
    // the heap allocation.
    struct Context {
        akSupport::Broadcaster bus;
        akSupport::CallInfo info;
        Context() { info.add(&bus); }
    };
    auto context = std::make_unique<Context>();
    Context* current = context.get();
    // Reads current at each call, so changing that pointer is enough to switch buses.
    akSupport::CallInfo::setProvider([&]() -> const akSupport::CallInfo& { return current->info; });

    akDMD::hookCoreClassRegistration();
    akDMD::hookCoreClassRegistration();
    EXPECT_EQ(connections(current->bus.getSignal<akDMD::RegisterClassesMsg>(0)), 1);
    akDMD::ClassRegistry registry;
    akDMD::RegisterClassesMsg message(&registry);
    EXPECT_EQ(message.getRegistry(), &registry);
    current->bus.broadcast(message);
    EXPECT_NE(dynamic_cast<akDMD::CameraClass*>(registry.find(akDMD::kCameraClassId)), nullptr);

    // The new context is built before the old one is destroyed, so the two buses have different
    // addresses. Nothing may ask the provider until current is set on the next line.
    context = std::make_unique<Context>();  // the first bus goes, a new one comes
    current = context.get();
    EXPECT_EQ(connections(current->bus.getSignal<akDMD::RegisterClassesMsg>(0)), 0);
    akDMD::hookCoreClassRegistration();
    akDMD::hookCoreClassRegistration();
    EXPECT_EQ(connections(current->bus.getSignal<akDMD::RegisterClassesMsg>(0)), 1);
    // Other keys are left alone.
    EXPECT_EQ(connections(current->bus.getSignal<akDMD::RegisterClassesMsg>(1)), 0);

    context.reset();
    // The provider refers to locals of this test, so it must be replaced before they go out of
    // scope.
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
}

TEST(ClassRegistry, CreateCameraMakesACameraObjectInNoDocument) {
    Services services(false);
    // With no camera class registered the result is null.
    EXPECT_EQ(akDMD::CameraClass::createCamera(), nullptr);  // not registered
    services.registry.add(new akDMD::CameraClass);
    akDMD::Camera* camera = akDMD::CameraClass::createCamera();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera->object(), nullptr);
    EXPECT_EQ(camera->object()->getDocument(), nullptr);
    EXPECT_EQ(camera->object()->getClass()->getIdentifier(), akDMD::kCameraClassId);
    EXPECT_EQ(camera->object()->getAttributes().size(), 1);
    // The camera is in no document, so its object has to be disposed here.
    services.dispose(camera->object());
}
