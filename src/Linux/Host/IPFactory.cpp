/*
 * Supplies the core with dialogs, property bars and a text renderer. A confirm dialog carries its
 * own copy of the observer from its creation, while a property bar refers back to the factory and
 * asks for the tool bar at each call, so the factory must outlive its bars.
 */
#include "Host/IPFactory.h"

#include <utility>

#include "Application/UI/akUIPropertyBar.h"
#include "Host/akStringRenderer.h"
#include "Support/akProperty.h"

namespace akHost {

namespace {

class FileDialog : public akUI::FileDialog {
public:
    // The caller's filename is left as it was.
    bool run(vnOS::Filename&) override { return false; }
};

class ConfirmDialog : public akUI::ConfirmDialog {
public:
    explicit ConfirmDialog(IPFactory::ConfirmObserver observer) : mObserver(std::move(observer)) {}

protected:
    bool show(int&) override {
        if (mObserver) mObserver(*this);
        return false;
    }

private:
    IPFactory::ConfirmObserver mObserver;
};

// Reads the factory's tool bar at each call: the host may set it later.
class PropertyBar : public akUI::PropertyBar {
public:
    explicit PropertyBar(IPFactory& factory) : mFactory(factory) {}
    void hide() override {
        if (PropertyToolBar* toolBar = mFactory.getPropertyToolBar()) toolBar->remove();
    }

protected:
    // Creating and updating are the same here, because the tool bar gets the full list each time.
    void create(const char* name, akSupport::PropertySet& properties) override { forward(name, properties); }
    void update(const char* name, akSupport::PropertySet& properties) override { forward(name, properties); }

private:
    void forward(const char* name, akSupport::PropertySet& properties) {
        PropertyToolBar* toolBar = mFactory.getPropertyToolBar();
        if (!toolBar) return;
        std::vector<akSupport::Property*> list;
        // These are raw pointers, so the list does not keep the properties alive.
        for (const auto& entry : properties.properties()) list.push_back(entry.second.get());
        // A std::string cannot be built from a null pointer, so a null name becomes an empty one.
        toolBar->showWithProperties(list, name ? name : "");
    }

    IPFactory& mFactory;
};

}  // namespace

IPFactory::IPFactory() : mStringRenderer(std::make_unique<akStringRenderer>()) {}

// Defined here because the header only declares akStringRenderer, and unique_ptr needs the full
// type to delete it.
IPFactory::~IPFactory() = default;

akGR::StringRenderer* IPFactory::getStringRenderer() { return mStringRenderer.get(); }

vn::Reference<akUI::FileDialog> IPFactory::createFileDialog() { return new FileDialog; }

vn::Reference<akUI::ConfirmDialog> IPFactory::createConfirmDialog() {
    return new ConfirmDialog(mConfirmObserver);
}

akUI::PropertyBar* IPFactory::createPropertyBar() { return new PropertyBar(*this); }

}  // namespace akHost
