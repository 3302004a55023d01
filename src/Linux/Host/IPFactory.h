#pragma once

// The host's factory of the objects the core asks it for. Its dialogs
// answer at once without showing anything: every confirm dialog ends with
// no choice (-1) and every file dialog with no file, so messages the core
// shows through dialogs do not reach the user here. Its property bars
// forward what they are asked to the host's property tool bar, when the
// host has one (none yet: then nothing happens). No cursor manager; the
// text rasteriser is the factory's own.

#include <memory>
#include <string>
#include <vector>

#include "Application/UI/akUIFactory.h"

namespace akSupport {
class Property;
}
namespace akUI {
class Application;
}

namespace akHost {

class akStringRenderer;

// Where the property bars show the current tool's properties.
class PropertyToolBar {
public:
    virtual ~PropertyToolBar() = default;
    // The properties in their set's order, under the tool's name.
    virtual void showWithProperties(const std::vector<akSupport::Property*>& properties,
                                    const std::string& name) = 0;
    virtual void remove() = 0;
};

class IPFactory : public akUI::Factory {
public:
    IPFactory();
    ~IPFactory() override;
    IPFactory(const IPFactory&) = delete;
    IPFactory& operator=(const IPFactory&) = delete;

    // Set by the launch code right after the application exists.
    void setApplication(akUI::Application* application) { mApplication = application; }
    akUI::Application* getApplication() const { return mApplication; }
    // Not owned; null (the start) makes the property bars do nothing.
    void setPropertyToolBar(PropertyToolBar* toolBar) { mToolBar = toolBar; }
    PropertyToolBar* getPropertyToolBar() const { return mToolBar; }

    vn::Reference<akUI::FileDialog> createFileDialog() override;
    vn::Reference<akUI::ConfirmDialog> createConfirmDialog() override;
    akUI::CursorManager* getCursorManager() override { return nullptr; }
    akUI::PropertyBar* createPropertyBar() override;
    akGR::StringRenderer* getStringRenderer() override;

private:
    akUI::Application* mApplication = nullptr;
    PropertyToolBar* mToolBar = nullptr;
    std::unique_ptr<akStringRenderer> mStringRenderer;
};

}  // namespace akHost
