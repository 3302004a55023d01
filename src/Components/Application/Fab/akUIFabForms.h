#pragma once

// The forms catalogue: the ready-made models shipped with the application,
// listed by name in "Forms.lua" of the resource loader's forms folder (an
// array of dictionaries with a "name" and a "file" relative to that
// folder), and the file dialog through which the user picks a model of
// their own. The catalogue is read again on every call, so a changed file
// shows at once. A missing or malformed catalogue reads as no forms; an
// entry without both texts, and an index outside the list, give empty
// answers. Main thread only.

#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"
#include "Resources/PropertyList/akPLST.h"

namespace akUI {

struct FormInfo {
    vnString::CString name;
    vnString::CString file;
};

}  // namespace akUI

// Two texts, each moved by its bytes.
template <>
struct vn::is_trivially_relocatable<akUI::FormInfo> : std::true_type {};

namespace akUI {

// The catalogue's root array; null when the file is missing or its root is
// no array.
vn::Reference<akPLST::Array> loadFormList();
// One record per element, in order; an element that is no dictionary, or
// whose "name" or "file" is no text, gives empty texts.
void readFormInfos(vn::vector<FormInfo>& forms, const vn::Reference<akPLST::Array>& list);

int fabGetNumForms();
vn::vector<vnString::CString> fabGetFormNames();
vnString::CString fabGetFormNameByIndex(int index);
// The forms folder, '/', and the entry's file text; empty when no entry
// carries exactly that name (case matters).
vnString::CString fabGetFormFilename(const vnString::CString& name);
vnString::CString fabGetFormFilenameByIndex(int index);
// The model file the user picks in the host's file dialog ("Model Files":
// stl, obj); empty when none was picked.
vnString::CString fabGetFormOpenFilename();

}  // namespace akUI
