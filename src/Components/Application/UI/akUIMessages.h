#pragma once

// The application core's start-up messages and its module start-up. The
// application broadcasts InitializeToolsMsg and InitializeFunctionsMsg once,
// while it starts; each document broadcasts InitializePropertyBarMsg while
// it is set up. Modules connect their listeners through registration units,
// once per message bus.

#include "Support/akBroadcaster.h"

namespace akUI {

class Application;
class FunctionTable;
class PropertyBar;
class ToolSet;

// Carries the application's tool and action registry (not owned).
class InitializeToolsMsg : public akSupport::Broadcaster::Message {
public:
    explicit InitializeToolsMsg(ToolSet* tools) : mTools(tools) {}
    ToolSet* getTools() const { return mTools; }

private:
    ToolSet* mTools;
};

// Carries the application's function table (not owned).
class InitializeFunctionsMsg : public akSupport::Broadcaster::Message {
public:
    explicit InitializeFunctionsMsg(FunctionTable* registry) : mRegistry(registry) {}
    FunctionTable* getRegistry() const { return mRegistry; }

private:
    FunctionTable* mRegistry;
};

// Broadcast with no property bar; a listener may supply the document's.
class InitializePropertyBarMsg : public akSupport::Broadcaster::Message {
public:
    explicit InitializePropertyBarMsg(Application* owner) : application(owner) {}

    Application* application;
    PropertyBar* propertyBar = nullptr;
};

// One module's listeners, connected to a bus at most once: the unit's flag
// says they are still to be connected, and the bus sets it again when it is
// destroyed, so the next bus gets them too.
class RegistrationUnit {
public:
    using Connect = void (*)(akSupport::Broadcaster& bus);

    explicit RegistrationUnit(Connect connect) : mConnect(connect) {}
    RegistrationUnit(const RegistrationUnit&) = delete;
    RegistrationUnit& operator=(const RegistrationUnit&) = delete;

    // Connects through the bus of the call information in force, when that
    // bus has not had this unit's listeners yet.
    void run();
    bool isPending() const { return mPending; }

private:
    Connect mConnect;
    bool mPending = true;
};

// Lists a unit for initModule, after those listed before; the unit must
// live as long as the process.
void addRegistrationUnit(RegistrationUnit* unit);

// The application core's module start-up: runs the listed registration
// units in order. The application runs it with the other modules'
// start-ups, before any message is broadcast.
void initModule();

}  // namespace akUI
