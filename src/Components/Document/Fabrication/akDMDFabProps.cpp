// The fabrication library's property set built from the slice parameters:
// the slicer's settings, the application's declarations on top of them, and
// the copy of the attribute's fields with units, page size and the choices
// that depend on the slicing mode.

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "Document/Fabrication/akDMDFabSliceFields.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "ExternalLibraries/Corvel/base/src/prop_manager.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-defaults.h"
#include "ExternalLibraries/Corvel/geom/src/slicer.h"
#include "Support/akUnits.h"

namespace akDMD {

namespace {

using corvel::prop_t;
using Vec3 = corvel::vec_t<3, double>;

// Metres of one PostScript point (0.0254 / 72).
constexpr double kMetresPerPoint = 0.00035277777777777776;

// The unit of a text code; anything unknown counts as inches.
akSupport::Unit unitOf(const vnString::CString& units) {
    akSupport::Unit unit = akSupport::Inch;
    akSupport::unitFromText(units.c_str(), unit);
    return unit;
}

// The text codes slicing offers, in the order the property lists them.
std::vector<std::string> unitChoices() {
    std::vector<std::string> choices;
    for (akSupport::Unit unit :
         {akSupport::Inch, akSupport::Foot, akSupport::Millimetre, akSupport::Centimetre})
        choices.push_back(akSupport::unitText(unit));
    return choices;
}

Vec3 toVec(const vnLinear::Vector& v) { return Vec3(v.x, v.y, v.z); }
Vec3 toVec(const vnLinear::Point& p) { return Vec3(p.x, p.y, p.z); }

// Sets what a declaration adds beside its value; null texts are left alone.
template <class P>
P& describe(P& p, int group, bool advanced, const char* units, const char* info) {
    p.group = group;
    p.advanced = advanced;
    if (units) p.set_units(units);
    if (info) p.set_info(info);
    return p;
}

template <class T>
prop_t<T>& declare(corvel::prop_manager& m, const char* name, const T& value, bool emit, int group,
                   bool advanced, const char* units = nullptr, const char* info = nullptr) {
    return describe(*m.add_prop<T>(name, value, emit), group, advanced, units, info);
}

const char* const kPageHelp[] = {
    "if specified, sets the width of a 'page,' a smaller unit into\nwhich parts will be arranged, that will "
    "be "
    "tiled\nonto a piece of stock",
    "if specified, sets the height of a 'page,' a smaller unit into\nwhich parts will be arranged, that will "
    "be "
    "tiled\nonto a piece of stock",
};

std::vector<double> sorted(const vn::vector<double>& list) {
    std::vector<double> out(list.begin(), list.end());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

boost::shared_ptr<corvel::prop_manager> FabSliceParams::buildProps() const {
    boost::shared_ptr<corvel::prop_manager> props(new corvel::prop_manager);
    // Only the slicer's own settings: the plan settings of the library's
    // driver declare another part offset than the one declared here.
    corvel::slicer::register_props(*props);
    declareProps(props);
    copyToProps(props);
    return props;
}

void FabSliceParams::declareProps(const boost::shared_ptr<corvel::prop_manager>& props) const {
    corvel::prop_manager& m = *props;
    const char* doc = units.get().c_str();
    declare<std::string>(m, "prograname", "PyxoLumetra", true, 0, false);
    declare<std::string>(m, "output_dir", "", false, 0, false);
    declare<std::string>(m, "filename", "", false, 1, false);
    declare<double>(m, "scale", 1.0, true, 2, false);
    declare<Vec3>(m, "dims", Vec3(0, 0, 0), true, 2, false, doc);
    {
        prop_t<double>& p = declare<double>(m, "decimation", 0.0, true, 1, false);
        p.set_min(0.0);
        p.set_max(1.0);
    }
    describe(*m.add_enum_prop("units", unitChoices(), doc, true), 2, false, nullptr, nullptr);
    declare<double>(m, "unit_conversion", 72.0, true, 1, false);
    declare<Vec3>(m, "set_dims", Vec3(-1, -1, -1), true, 0, false);
    describe(*m.add_enum_prop("format", {"eps", "pdf", "dxf", "none"}, "eps", false), 4, false, nullptr,
             nullptr);
    declare<bool>(m, "is_save_biscuits", false, false, 4, false, nullptr, "export biscuits with output");
    declare<bool>(m, "is_fine_split", false, true, 4, true);
    declare<double>(m, "biscuit_tab_size", 0.025, true, 4, true, doc);
    declare<double>(m, "page_width", -1.0, true, 4, true, doc, kPageHelp[0]);
    declare<double>(m, "page_height", -1.0, true, 4, true, doc, kPageHelp[1]);
    declare<double>(
        m, "part_offset", corvel::slicer::inches::part_spacing, true, 4, true, "in",
        "sets the minimum distance of any part to the stock boundary, and half the minimum distance "
        "between parts");
    struct BiscuitStock {
        const char* name;
        double value;
        const char* info;
    };
    static const BiscuitStock stock[] = {
        {"biscuit_stock_width", 6.0,
         "width of the stock for biscuits to be printed on,\nif is_save_biscuits is selected"},
        {"biscuit_stock_height", 6.0,
         "height of the stock for biscuits to be printed on,\nif is_save_biscuits is selected"},
        {"biscuit_stock_depth", 0.057,
         "depth of the stock for biscuits to be printed on,\nif is_save_biscuits is selected"},
        // The slicer declared it already with the same default: only the
        // description changes, and its help text stays the slicer's.
        {"biscuit_diameter", corvel::slicer::defaults::biscuit_diameter, nullptr},
    };
    for (const BiscuitStock& row : stock)
        declare<double>(m, row.name, row.value, true, 3, true, doc, row.info).set_min(0.0);
}

double FabSliceParams::sliceSpacing() const { return mMode == Stacked ? stockDepth.get() : sliceDepth.get(); }

corvel::slicer::cut_sizes_t FabSliceParams::cutSizes() const {
    return corvel::slicer::cut_sizes(
        akSupport::UnitValue(1.0, akSupport::Inch).convertTo(unitOf(units)).value, kerf);
}

void FabSliceParams::copyToProps(const boost::shared_ptr<corvel::prop_manager>& props) const {
    corvel::prop_manager& m = *props;
    const akSupport::Unit code = unitOf(units);
    m.set<double>("unit_conversion", akSupport::UnitValue::metresPerUnit(code) / kMetresPerPoint);
    m.set<std::string>("units", units.get().c_str());
    const vnLinear::AffineMatrix& frame = sliceFrame.get();
    m.set<Vec3>("slice_normal", toVec(frame.getZAxis()));
    m.set<Vec3>("slice_up", toVec(frame.getYAxis()));
    m.set<bool>("is_waffle", isInterlocked());
    m.set<bool>("split_large_parts", splitLargeParts.get() || !isInterlocked());
    // The fields the property set takes as they are.
    sliceFields::forEach([&](const auto& field) {
        using T = std::decay_t<decltype(field.defaultValue)>;
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double>)
            if (field.key) m.set<T>(field.key, (this->*field.member).get());
    });
    // Sizes a cut keeps whatever the unit: dovetails an inch long (a foot
    // long they would leave no room on the sheet, a millimetre long no tab
    // to hold), outline points merged within 0.02 in, parts 5 mm clear of
    // every sheet edge and 1/8 in apart.
    const corvel::slicer::cut_sizes_t sizes = cutSizes();
    m.set<double>("max_connector_size", sizes.dovetail);
    m.set<double>("min_point_spacing", sizes.point_spacing);
    m.set<double>("part_offset", sizes.part_spacing);
    m.set<double>("page_width", stockWidth - 2 * sizes.sheet_margin);
    m.set<double>("page_height", stockHeight - 2 * sizes.sheet_margin);
    if (isInterlocked()) {
        m.set<std::vector<double>>("depths1", sorted(depths1));
        m.set<std::vector<double>>("depths2", sorted(depths2));
    }
    // Every mode cuts a family without positions at its own spacing: the
    // slicer's default (0.15 of whatever unit) ignored sliceDepth and could
    // be thinner than the stock.
    if (mMode != None) m.set<double>("slice_depth", sliceSpacing());
    switch (mMode) {
        case Stacked:
        case Interlocked:
            break;
        case Spline: {
            std::vector<corvel::vec_t<2, double>> points;
            for (const vnLinear::Point2& p : splinePoints.get()) points.emplace_back(p.x, p.y);
            m.set<std::vector<corvel::vec_t<2, double>>>("spline_points", points);
            break;
        }
        case Radial:
            m.set<Vec3>("radial_center", toVec(frame.getOrigin()));
            m.set<int>("radial_slices", depths2.get().size());
            m.set<double>("radial_offset", 0.0);
            break;
        case None:
            break;
    }
}

}  // namespace akDMD
