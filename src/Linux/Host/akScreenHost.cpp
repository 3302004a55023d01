/*
 * Refuses a named screen by default, and launches screens so that a false answer and a thrown
 * std::exception both come back as false with a reason; other exceptions pass through.
 */
#include "Host/akScreenHost.h"

#include <exception>

namespace akHost {

bool ScreenHost::present(const std::string& name, const std::vector<std::string>&, std::string& problem) {
    problem = "no screen is called \"" + name + "\": this program presents none";
    return false;
}

bool launchScreens(ScreenHost& screens, Session& session, std::string& problem) {
    try {
        if (screens.launch(session)) return true;
        problem = "the screens could not start";
    } catch (const std::exception& e) {
        problem = std::string("the screens could not start: ") + e.what();
    }
    return false;
}

}  // namespace akHost
