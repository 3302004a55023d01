#include "Application/UI/akUIFactory.h"

namespace akUI {

void FileDialog::setFilter(const Filter& filter) {
    // Copied first: the filter may be one of those held.
    const Filter kept = filter;
    filters.clear();
    filters.push_back(kept);
}

}  // namespace akUI
