/*
 * Runs the registration units that connect the module's listeners to the current message bus.
 * Order matters where units register functions under the same name, since a later entry replaces
 * an earlier one.
 */
#include "Application/Fab/akUIFabCommands.h"
#include "Application/Fab/akUIFabTool.h"
#include "Application/UI/akUIApplicationFunctions.h"
#include "Application/UI/akUIMessages.h"
#include "Application/UI/akUIRevolvedImport.h"
#include "Application/UI/akUIViewFunctions.h"
#include "Base/vnVector.h"
#include "Support/akCallInfo.h"

namespace akUI {

namespace {

vn::vector<RegistrationUnit*>& units() {
    // Built on first use, so a unit listed during static initialisation finds the list ready
    // whichever source file is initialised first.
    static vn::vector<RegistrationUnit*> list;
    return list;
}

}  // namespace

void RegistrationUnit::run() {
    akSupport::Broadcaster* bus = akSupport::CallInfo::current().get<akSupport::Broadcaster>();
    // Without a bus in the call context nothing is connected, and a later run can still do it.
    if (bus && bus->needsConnection(mPending)) mConnect(*bus);
}

void addRegistrationUnit(RegistrationUnit* unit) {
    if (unit) units().push_back(unit);
}

void initModule() {
    revolvedImportUnit().run();
    fabToolUnit().run();
    initFabCommands();
    for (RegistrationUnit* unit : units()) unit->run();
    viewFunctionUnit().run();
    // Last: the application's own functions replace any registered before
    // them under the same name.
    applicationFunctionUnit().run();
}

}  // namespace akUI
