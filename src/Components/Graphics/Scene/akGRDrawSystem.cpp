#include "Graphics/Scene/akGRDrawSystem.h"

#include "Support/akCallInfo.h"

namespace akGR {

DrawSystem* currentDrawSystem() { return akSupport::CallInfo::current().get<DrawSystem>(); }

}  // namespace akGR
