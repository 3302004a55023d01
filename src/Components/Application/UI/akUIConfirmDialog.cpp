/*
 * Stores the host's answer, discarding any index written when show returns false.
 */
#include "Application/UI/akUIConfirmDialog.h"

namespace akUI {

void ConfirmDialog::run() {
    int chosen = -1;
    if (!show(chosen)) chosen = -1;
    result = chosen;
}

}  // namespace akUI
