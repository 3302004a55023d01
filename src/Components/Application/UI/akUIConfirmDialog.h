#pragma once

// A question with buttons that the core fills in and runs and the host
// shows: the unsaved-changes question and the import error report.

#include <cstddef>
#include <vector>

#include "Base/vnReference.h"
#include "Base/vnString.h"

namespace akUI {

// result is the index of the chosen button, -1 when no choice was made.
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
    // An index the buttons do not have counts as no choice, so
    // getResultButton never reads past them.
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

}  // namespace akUI
