#pragma once

// What the headless driver and the window need of a program's screens: the
// launch on a started session, the window the screens are in, the user's
// settings and the memory warning; and what the screens need of the host:
// the surface their 3D views draw into. The program's application delegate
// answers these.

#include <string>
#include <vector>

namespace vnPlatform {
class UserDefaults;
class Window;
}  // namespace vnPlatform

namespace akHost {

class GLSurface;
class Session;

class ScreenHost {
public:
    virtual ~ScreenHost() = default;
    // Builds the window and the first screen on the session, which outlives
    // the screens. False when they cannot start.
    virtual bool launch(Session& session) = 0;
    // Null before the launch.
    virtual vnPlatform::Window* screenWindow() = 0;
    virtual vnPlatform::UserDefaults& userDefaults() = 0;
    virtual void didReceiveMemoryWarning() = 0;
    // Shows the screen called name over the others, set up with the files
    // as the program's presenter of that screen sets it up. False, with the
    // reason in problem, when no screen has the name or the files do not
    // suit it. Here: the program presents none.
    virtual bool present(const std::string& name, const std::vector<std::string>& files,
                         std::string& problem);

    // What the screens' 3D views draw into, set by the host before the
    // launch; null: the screens show no model. Not owned; it outlives the
    // screens.
    GLSurface* documentSurface() const { return mDocumentSurface; }
    void setDocumentSurface(GLSurface* surface) { mDocumentSurface = surface; }
    // Whose context the screens' off-screen pictures of the document are
    // drawn in: the document surface unless set (the window draws the
    // document itself, yet the screens draw pictures in its context). Not
    // owned; it outlives the screens.
    GLSurface* pictureSurface() const { return mPictureSurface ? mPictureSurface : mDocumentSurface; }
    void setPictureSurface(GLSurface* surface) { mPictureSurface = surface; }

private:
    GLSurface* mDocumentSurface = nullptr;
    GLSurface* mPictureSurface = nullptr;
};

// Launches the screens on the started session, as the headless driver and
// the window both do. False, with the reason in problem, when they do not
// start.
bool launchScreens(ScreenHost& screens, Session& session, std::string& problem);

}  // namespace akHost
