#include "Host/akHostFactory.h"

#include "Support/akProperty.h"

namespace akHost {

namespace {

class FileDialog : public akUI::FileDialog {
public:
    bool run(vnOS::Filename&) override { return false; }
};

class ConfirmDialog : public akUI::ConfirmDialog {
protected:
    bool show(int&) override { return false; }
};

class PropertyBar : public akUI::PropertyBar {
public:
    explicit PropertyBar(std::vector<PropertyBarCall>& log) : mLog(log) {}
    void hide() override { mLog.push_back(PropertyBarCall{PropertyBarCall::kHide, {}, {}}); }

protected:
    void create(const char* name, akSupport::PropertySet& properties) override {
        record(PropertyBarCall::kCreate, name, properties);
    }
    void update(const char* name, akSupport::PropertySet& properties) override {
        record(PropertyBarCall::kUpdate, name, properties);
    }

private:
    void record(PropertyBarCall::Kind kind, const char* name, akSupport::PropertySet& properties) {
        PropertyBarCall call{kind, name ? name : "", {}};
        for (const auto& entry : properties.properties()) call.properties.emplace_back(entry.first.c_str());
        mLog.push_back(std::move(call));
    }

    std::vector<PropertyBarCall>& mLog;
};

}  // namespace

vn::Reference<akUI::FileDialog> Factory::createFileDialog() {
    ++mFileDialogs;
    return new FileDialog;
}

vn::Reference<akUI::ConfirmDialog> Factory::createConfirmDialog() {
    vn::Reference<akUI::ConfirmDialog> dialog(new ConfirmDialog);
    mDialogs.push_back(dialog);
    return dialog;
}

akUI::PropertyBar* Factory::createPropertyBar() { return new PropertyBar(mCalls); }

}  // namespace akHost
