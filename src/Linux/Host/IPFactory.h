#pragma once

// The host's factory of the objects the core asks it for. Its dialogs
// answer at once without showing anything: every confirm dialog ends with
// no choice (-1) and every file dialog with no file. A confirm dialog is
// handed to the factory's confirm observer, when one is set, before it
// answers, so a driver can show what was asked. Its property bars
// forward what they are asked to the host's property tool bar, when the
// host has one (none yet: then nothing happens). No cursor manager; the
// text rasteriser is the factory's own.

#include <functional>
#include <memory>
#include <string>
#include <utility>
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
    // Sees every confirm dialog the core runs, filled in, before it answers;
    // an empty one (the start) sees nothing. Dialogs made before a change
    // keep the observer of their making.
    using ConfirmObserver = std::function<void(const akUI::ConfirmDialog&)>;
    void setConfirmObserver(ConfirmObserver observer) { mConfirmObserver = std::move(observer); }

    vn::Reference<akUI::FileDialog> createFileDialog() override;
    vn::Reference<akUI::ConfirmDialog> createConfirmDialog() override;
    akUI::CursorManager* getCursorManager() override { return nullptr; }
    akUI::PropertyBar* createPropertyBar() override;
    akGR::StringRenderer* getStringRenderer() override;

private:
    akUI::Application* mApplication = nullptr;
    PropertyToolBar* mToolBar = nullptr;
    ConfirmObserver mConfirmObserver;
    std::unique_ptr<akStringRenderer> mStringRenderer;
};

}  // namespace akHost
