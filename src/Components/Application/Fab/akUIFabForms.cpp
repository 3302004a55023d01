/*
 * Answers questions about the forms catalogue and lets the user pick a model file. Catalogue data
 * takes one path: loadFormList parses the Lua file into an array, readFormInfos turns that into
 * records, and the name and path functions search a fresh set of them. Nothing is kept between
 * calls, so an index stays good only while the file is unchanged. The dialog function stands apart
 * and does not touch the catalogue.
 */
#include "Application/Fab/akUIFabForms.h"

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIFactory.h"
#include "Base/vnFilename.h"
#include "Resources/akPLSTLua.h"
#include "Resources/akRESLoader.h"
#include "Support/akCallInfo.h"

namespace akUI {

namespace {

const char* const kCatalogue = "Forms.lua";

const akRES::Loader* loader() { return akSupport::CallInfo::current().get<akRES::Loader>(); }

vnString::CString text(const vn::Reference<akPLST::Dictionary>& entry, const char* key) {
    if (!entry) return vnString::CString();
    const vn::Reference<akPLST::String> value = akPLST::asString(entry->get(vnString::CString(key)));
    return value ? value->value() : vnString::CString();
}

vn::vector<FormInfo> readCatalogue() {
    vn::vector<FormInfo> forms;
    readFormInfos(forms, loadFormList());
    return forms;
}

}  // namespace

vn::Reference<akPLST::Array> loadFormList() {
    const akRES::Loader* resources = loader();
    if (!resources) return vn::Reference<akPLST::Array>();
    const vnString::IString path =
        vnOS::Filename::join(resources->getFormsFolder(), vnString::IString(kCatalogue));
    vn::Reference<akPLST::Item> root;
    akPLST::readLuaFile(root, path);
    return akPLST::asArray(root);
}

void readFormInfos(vn::vector<FormInfo>& forms, const vn::Reference<akPLST::Array>& list) {
    forms.clear();
    if (!list) return;
    forms.reserve(list->size());
    for (int i = 0; i < list->size(); ++i) {
        const vn::Reference<akPLST::Dictionary> entry = akPLST::asDictionary(list->get(i));
        // A malformed entry is stored too, with empty texts, so that record i stays array element
        // i and the number of records agrees with fabGetNumForms.
        forms.push_back(FormInfo{text(entry, "name"), text(entry, "file")});
    }
}

int fabGetNumForms() {
    const vn::Reference<akPLST::Array> list = loadFormList();
    return list ? list->size() : 0;
}

vn::vector<vnString::CString> fabGetFormNames() {
    const vn::vector<FormInfo> forms = readCatalogue();
    vn::vector<vnString::CString> names;
    names.reserve(forms.size());
    for (const FormInfo& form : forms) names.push_back(form.name);
    return names;
}

vnString::CString fabGetFormNameByIndex(int index) {
    const vn::vector<FormInfo> forms = readCatalogue();
    return index >= 0 && index < int(forms.size()) ? forms[index].name : vnString::CString();
}

vnString::CString fabGetFormFilename(const vnString::CString& name) {
    const vn::vector<FormInfo> forms = readCatalogue();
    const akRES::Loader* resources = loader();
    if (!resources) return vnString::CString();
    for (const FormInfo& form : forms) {
        if (!(form.name == name)) continue;
        // The first entry of that name decides: without a file text the answer is empty, even if a
        // later entry of the same name has one.
        if (form.file.empty()) return vnString::CString();
        const vnString::IString path =
            vnOS::Filename::join(resources->getFormsFolder(), vnString::IString(form.file));
        return vnString::CString(path.asCString());
    }
    return vnString::CString();
}

// Reads the catalogue twice, once to turn the index into a name and again inside
// fabGetFormFilename. With three forms, 0 to 2 are looked up, while -1 and 3 end at the range
// test.
vnString::CString fabGetFormFilenameByIndex(int index) {
    const vn::vector<FormInfo> forms = readCatalogue();
    if (index < 0 || index >= int(forms.size())) return vnString::CString();
    // By name: with two entries of one name, the first one's file.
    return fabGetFormFilename(forms[index].name);
}

vnString::CString fabGetFormOpenFilename() {
    Application* app = akSupport::CallInfo::current().get<Application>();
    Factory* factory = akSupport::CallInfo::current().get<Factory>();
    if (!app || !factory) return vnString::CString();
    CallInfoGuard guard(app);
    guard.enter();
    vnOS::Filename chosen;
    bool picked = false;
    {
        // The inner block ends the context and lets go of the dialog before the guard leaves. The
        // chosen file and the picked flag are declared outside it because the answer is made from
        // them afterwards.
        Context context(app, Context::ApplicationLevel);
        const vn::Reference<FileDialog> dialog = factory->createFileDialog();
        if (dialog) {
            FileDialog::Filter filter;
            filter.description = vnString::IString("Model Files");
            filter.extensions = {vnString::IString("stl"), vnString::IString("obj")};
            dialog->setFilter(filter);
            picked = dialog->run(chosen);
        }
    }
    guard.leave();
    return picked ? vnString::CString(chosen.path.asCString()) : vnString::CString();
}

}  // namespace akUI
