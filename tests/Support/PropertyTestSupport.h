/*
 * Attaches recorders to a property's signals so that a test can compare what was heard with an
 * exact list. Each class hands vnRTB a member function and its own address, so an object has to
 * stay in place while it is connected. A test writes through a property and then reads the public
 * fields.
 */
#pragma once

// Listeners for property tests: an Ear records the modification types and
// restored signals one property hears; a Validator records that it was asked
// and may replace the proposed item.

#include <string>
#include <vector>

#include "Support/akPropertyAccess.h"

namespace proptest {

using akSupport::ConstItemRef;
using akSupport::ConstPropertyRef;
using akSupport::PropertyModType;
using akSupport::PropertyRef;

class Ear {
public:
    Ear() = default;
    explicit Ear(const PropertyRef& property) { listen(property); }

    void listen(const PropertyRef& property) {
        vnRTB::connectMember(
            property->modifiedSignal,
            new vnRTB::Function2ArgsMember<ConstPropertyRef, PropertyModType, Ear>(this, &Ear::modified),
            mClient);
        // A property whose restoredSignal is null is still heard, but only for modifications.
        if (auto* signal = property->restoredSignal())
            vnRTB::connectMember(
                *signal, new vnRTB::FunctionArgMember<ConstPropertyRef, Ear>(this, &Ear::restore), mClient);
    }
    void modified(ConstPropertyRef property, PropertyModType type) {
        types.push_back(int(type));
        // Read during the signal, this shows whether the store came before the notice. The
        // pointers own nothing.
        if (type == akSupport::kPropertyModChange) valuesAtChange.push_back(property->value().get());
    }
    void restore(ConstPropertyRef) { ++restored; }
    void reset() {
        types.clear();
        valuesAtChange.clear();
        restored = 0;
    }

    std::vector<int> types;
    std::vector<const akPLST::Item*> valuesAtChange;
    int restored = 0;

private:
    // Declared last, so it is destroyed before the vectors the handlers fill.
    vnRTB::Client mClient;
};

class Validator {
public:
    explicit Validator(const PropertyRef& property, ConstItemRef replacement = ConstItemRef())
        : mReplacement(replacement) {
        vnRTB::connectMember(property->validateSignal,
                             new vnRTB::Function2ArgsMember<ConstPropertyRef, ConstItemRef&, Validator>(
                                 this, &Validator::validate),
                             mClient);
    }
    void validate(ConstPropertyRef, ConstItemRef& value) {
        ++asked;
        // Assigning through the reference changes the item that the write goes on with.
        if (mReplacement) value = mReplacement;
    }

    int asked = 0;

private:
    ConstItemRef mReplacement;
    vnRTB::Client mClient;
};

inline ConstItemRef number(double v) { return ConstItemRef(new akPLST::Double(v)); }

inline double numberOf(const PropertyRef& p) {
    double v = -999;
    // v keeps -999 if convert does not assign it.
    akPLST::convert(v, p->value());
    return v;
}

inline std::vector<int> full() { return {0, 1, 2}; }

}  // namespace proptest
