/*
 * Sends the first show to create and each later one to update; the private flag is never cleared,
 * so hiding the bar does not bring create back.
 */
#include "Application/UI/akUIPropertyBar.h"

namespace akUI {

void PropertyBar::show(const char* name, akSupport::PropertySet& properties) {
    if (!shown) {
        shown = true;
        create(name, properties);
    } else {
        update(name, properties);
    }
}

}  // namespace akUI
