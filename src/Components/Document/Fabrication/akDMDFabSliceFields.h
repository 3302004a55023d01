#pragma once

// The slice parameters' fields described once: the member, its default,
// the property it is copied to and its place in the packet. Defaults,
// copying, the journal, the packet and the property set all run over this
// table, so a field is added or changed in one place. A field the slicer
// registers a setting for takes the slicer's default (slicer-defaults.h).

#include <cfloat>
#include <tuple>
#include <type_traits>

#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-defaults.h"

namespace akDMD::sliceFields {

// The packet's fixed run of values comes first, in slot order; after it the
// mode, then optional arrays (spline points, distribution, frame
// translation) that older files may lack.
inline constexpr int kAfterMode = -1;
inline constexpr int kFixedSlots = 18;

template <class T>
struct Field {
    Value<T> FabSliceParams::*member;
    T defaultValue;
    // The property that receives the value unchanged; null where the
    // property set derives its values (units, frame, switches and lists
    // that depend on the mode) or takes nothing.
    const char* key;
    // The place in the packet's fixed run, or kAfterMode.
    int packetSlot;
};

// In declared order, which is the journal's order. The packet's order of the
// numbers is the file's own and differs from it.
inline const auto& fields() {
    using P = FabSliceParams;
    using vnString::CString;
    using Points = vn::vector<vnLinear::Point2>;
    using Depths = vn::vector<double>;
    namespace slicer = corvel::slicer::defaults;
    // Member, default, property key, place in the packet.
    // clang-format off
    static const auto table = std::make_tuple(
        Field<CString>{&P::units,                     CString("in"),                    nullptr,             0},
        Field<vnLinear::AffineMatrix>{&P::sliceFrame, vnLinear::AffineMatrix::Identity, nullptr,             1},
        Field<bool>{&P::splitLargeParts,              slicer::split_large_parts,        nullptr,             2},
        Field<bool>{&P::checkThinness,                slicer::is_check_thinness,        "is_check_thinness", 3},
        Field<bool>{&P::outline,                      slicer::is_outline,               "is_outline",        4},
        Field<double>{&P::minArea,                    slicer::filter_area,              "filter_area",       5},
        Field<double>{&P::kerf,                       slicer::kerf,                     "kerf",              7},
        Field<double>{&P::sliceOffset,                slicer::slice_offset,             "slice_offset",      8},
        Field<double>{&P::sliceDepth,                 0.6,                              nullptr,             9},
        Field<double>{&P::stockWidth,                 slicer::stock_width,              "stock_width",       10},
        Field<double>{&P::stockHeight,                slicer::stock_height,             "stock_height",      11},
        Field<double>{&P::stockDepth,                 slicer::stock_depth,              "stock_depth",       12},
        Field<double>{&P::reserved1,                  -1.0,                             nullptr,             13},
        Field<double>{&P::reserved2,                  -1.0,                             nullptr,             14},
        Field<double>{&P::reserved3,                  DBL_MAX,                          nullptr,             6},
        Field<double>{&P::partDiameter,               slicer::biscuit_diameter,         "biscuit_diameter",  15},
        Field<Depths>{&P::depths1,                    Depths(),                         nullptr,             16},
        Field<Depths>{&P::depths2,                    Depths(),                         nullptr,             17},
        Field<Points>{&P::splinePoints,               Points(),                         nullptr,             kAfterMode});
    // clang-format on
    return table;
}

// Calls f(field) for every field in declared order.
template <class F>
void forEach(F&& f) {
    std::apply([&](const auto&... field) { (f(field), ...); }, fields());
}

// Calls f(field) for the fields at one place of the packet: a slot of the
// fixed run or kAfterMode.
template <class F>
void forEachAt(int slot, F&& f) {
    forEach([&](const auto& field) {
        if (field.packetSlot == slot) f(field);
    });
}

// Whether a field's member is the given one (members of other types never are).
template <class T, class U>
bool is(Value<T> FabSliceParams::*member, Value<U> FabSliceParams::*other) {
    if constexpr (std::is_same_v<T, U>)
        return member == other;
    else
        return false;
}

}  // namespace akDMD::sliceFields
