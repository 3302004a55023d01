#pragma once

// What the core asks of the host layer: its factory of dialogs, property
// bars and text rasteriser, and the dialogs themselves. The host implements
// them; the core fills a dialog in, runs it and reads the answer.

#include <vector>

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

// A question with buttons. result is the index of the chosen button, -1
// when no choice was made.
class ConfirmDialog : public vn::ReferenceCount {
public:
    // type is the caller's code for the button.
    struct Button {
        int type;
        vnString::IString label;
    };

    void setTitle(const vnString::IString& text) { title = text; }
    void setMessage(const vnString::IString& text) { message = text; }
    void addButton(int type) { buttons.push_back(Button{type, vnString::IString()}); }

    // Shows the dialog; result is -1 when the host gave no answer.
    void run();
    bool isCancelled() const { return result < 0 || std::size_t(result) >= buttons.size(); }
    // The type of the chosen button; only when not cancelled.
    int getResultButton() const { return buttons[result].type; }

    vnString::IString title;
    vnString::IString message;
    std::vector<Button> buttons;
    int result = -1;

protected:
    // The host shows the dialog: true with the chosen button's index in
    // result, false when no choice was made.
    virtual bool show(int& result) = 0;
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
