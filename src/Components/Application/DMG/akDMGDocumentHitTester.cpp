/*
 * Keeps one heap-allocated signal per configuration and event type and owns the two nested hit
 * filters.
 */
#include "Application/DMG/akDMGDocumentHitTester.h"

namespace akDMG {

bool DocumentHitTester::Key::operator<(const Key& other) const {
    if (config < other.config) return true;
    if (other.config < config) return false;
    return type < other.type;
}

DocumentHitTester::DocumentHitTester()
    : mPropertyFilter(new akGR::DrawItemPropertyHitFilter), mComposingFilter(new akGR::ComposingHitFilter) {
    mComposingFilter->addFilter(vn::Reference<akGR::HitFilter>(mPropertyFilter.get()));
}

DocumentHitTester::~DocumentHitTester() {
    for (auto& entry : mSignals) delete entry.second;
    mSignals.clear();
    mPropertyFilter = nullptr;
    mComposingFilter = nullptr;
}

// The map slot is taken by reference, so a null from first insertion is replaced in place; later
// requests for an equal key return that same signal.
DocumentHitTester::Signal& DocumentHitTester::getSignal(const akGR::HitTestConfig& config, EventType type) {
    Signal*& signal = mSignals[Key{config, type}];
    if (!signal) signal = new Signal;
    return *signal;
}

}  // namespace akDMG
