#pragma once

// What the core asks of the host layer: its factory of dialogs, property
// bars and text rasteriser, and the dialogs themselves. The host implements
// them; the core fills a dialog in, runs it and reads the answer.

#include <vector>

#include "Application/UI/akUIConfirmDialog.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"

namespace akGR {
class StringRenderer;
}
namespace vnOS {
class Filename;
}

namespace akUI {

class CursorManager;
class PropertyBar;

// The host's file chooser.
class FileDialog : public vn::ReferenceCount {
public:
    // One choice of file kinds: the text the user sees and the extensions
    // (without the dot) it admits.
    struct Filter {
        vnString::IString description;
        std::vector<vnString::IString> extensions;
    };

    // False asks for an existing file to open, true for a file to write.
    void setSaveMode(bool save) { saveMode = save; }
    // Leaves the one filter.
    void setFilter(const Filter& filter);

    // True with the chosen file; false when the user chose none.
    virtual bool run(vnOS::Filename& chosen) = 0;

    std::vector<Filter> filters;
    bool saveMode = false;
};

// The host's factory. The host creates it before the application, which
// keeps it without owning it.
class Factory {
public:
    virtual ~Factory() = default;

    virtual vn::Reference<FileDialog> createFileDialog() = 0;
    virtual vn::Reference<ConfirmDialog> createConfirmDialog() = 0;
    // Null when the host has none; not owned by the caller.
    virtual CursorManager* getCursorManager() = 0;
    // A new property bar, owned by the caller.
    virtual PropertyBar* createPropertyBar() = 0;
    // Owned by the factory; may be null.
    virtual akGR::StringRenderer* getStringRenderer() = 0;
};

}  // namespace akUI
