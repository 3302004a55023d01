#include "ExternalLibraries/Corvel/geom/src/part.h"

#include <cmath>
#include <sstream>
#include <utility>

namespace corvel {

namespace {

const vec_t<3, double> kOutline(0, 0, 1);
const vec_t<3, double> kHole(0, 1, 0);
const vec_t<3, double> kLabel(1, 0, 0);

void check(bool ok, const char* function, int line, const char* condition) {
    if (!ok) assertion_failed(function, __FILE__, line, condition);
}

polygon_t reversed(const polygon_t& p) { return polygon_t(p.rbegin(), p.rend()); }

}  // namespace

split_part_error_t::~split_part_error_t() = default;

std::string split_part_error_t::message() const { return "joinery split part into multiple components"; }

thin_part_error_t::~thin_part_error_t() = default;

std::string thin_part_error_t::message() const {
    std::ostringstream text;
    text << '[';
    for (size_t i = 0; i < thin_areas.size(); ++i) {
        if (i) text << ", ";
        print(text, thin_areas[i].begin(), thin_areas[i].end(), '[', ']', ", ");
    }
    text << ']';
    return format("part is thin near %s", text.str().c_str());
}

part_t::part_t(double gap_spacing_, double min_point_spacing_)
    : gap_spacing(gap_spacing_), min_point_spacing(min_point_spacing_) {}

void part_t::install_polygon(const polygon_t& polygon, vec_t<3, double> color, double gap) {
    check(!(color == kLabel), "install_polygon", __LINE__, "color != vec_t<3>(1,0,0)");
    if (polygon.size() < 3) return;
    polygons.push_back(polygon);  // push_back copes with polygon being one of ours
    colors.push_back(color);
    gaps.push_back(gap);
    box = bounding_box(polygons);
}

void part_t::subtract_polygons(const polygons_t& cut, double min_area) {
    check(!polygons.empty(), "subtract_polygons", __LINE__, "polygons.size()");
    check(signed_poly_area(polygons[0]) > 0, "subtract_polygons", __LINE__,
          "signed_poly_area(polygons[0]) > 0");
    for (size_t k = 1; k < polygons.size(); ++k) {
        check(signed_poly_area(polygons[k]) <= 0, "subtract_polygons", __LINE__,
              "signed_poly_area(polygons[k]) <= 0");
        check(colors[k] == kHole, "subtract_polygons", __LINE__, "colors[k]==vec_t<3>(0,1,0)");
        check(gaps[k] == 0, "subtract_polygons", __LINE__, "gaps[k]==0");
    }
    const vec_t<3, double> c0 = colors[0];
    const double g0 = gaps[0];

    polygons = polygon_difference(polygons, cut);
    if (min_area != 0) {
        const part_list_t pieces = polygons_to_parts(polygons, 0, 0, 0);
        polygons.clear();
        for (const auto& piece : pieces)
            if (signed_poly_area(piece->polygons) >= min_area)
                polygons.insert(polygons.end(), piece->polygons.begin(), piece->polygons.end());
    }

    colors.resize(polygons.size());
    gaps.resize(polygons.size());
    int pieces = 0;
    size_t largest = 0;
    double largest_area = -INFINITY;
    for (size_t i = 0; i < polygons.size(); ++i) {
        const double a = signed_poly_area(polygons[i]);
        if (a > 0) {
            colors[i] = c0;
            gaps[i] = g0;
            ++pieces;
        } else {
            colors[i] = kHole;
            gaps[i] = 0;
        }
        if (a > largest_area) {
            largest_area = a;
            largest = i;
        }
    }
    // A cut that removes everything leaves nothing to swap.
    if (!polygons.empty()) {
        std::swap(polygons[0], polygons[largest]);
        std::swap(colors[0], colors[largest]);
        std::swap(gaps[0], gaps[largest]);
    }
    if (pieces >= 2) errors.push_back(boost::shared_ptr<error_t>(new split_part_error_t));
    // The old box goes stale when the cut or min_area removes an extreme.
    box = bounding_box(polygons);
}

part_list_t polygons_to_parts(polygons_t polygons, double gap_spacing, double outline_gap,
                              double min_point_spacing) {
    std::vector<polygon_t> kept;
    std::vector<double> A;
    for (polygon_t& p : polygons) {
        const double a = signed_poly_area(p);
        if (a == 0) continue;
        kept.push_back(std::move(p));
        A.push_back(a);
    }
    const size_t n = kept.size();

    std::vector<int> parent(n, -1);
    for (size_t i = 0; i < n; ++i) {
        double best = INFINITY;
        for (size_t j = 0; j < n; ++j) {
            const double aj = std::fabs(A[j]);
            if (!(aj > std::fabs(A[i])) || !(aj < best)) continue;
            if (!inside_polygon(kept[i], kept[j])) continue;
            best = aj;
            parent[i] = static_cast<int>(j);
        }
    }

    // Parity of the nesting depth: -1 until known.
    std::vector<int> odd(n, -1);
    for (size_t pass = 0; pass < n; ++pass)
        for (size_t i = 0; i < n; ++i) {
            if (parent[i] < 0)
                odd[i] = 0;
            else if (odd[parent[i]] >= 0)
                odd[i] = 1 - odd[parent[i]];
        }

    part_list_t parts;
    for (size_t i = 0; i < n; ++i) {
        if (odd[i] != 0) continue;
        boost::shared_ptr<part_t> part(new part_t(gap_spacing, min_point_spacing));
        part->install_polygon(A[i] < 0 ? reversed(kept[i]) : kept[i], kOutline, outline_gap);
        for (size_t j = 0; j < n; ++j)
            if (parent[j] == static_cast<int>(i))
                part->install_polygon(A[j] > 0 ? reversed(kept[j]) : kept[j], kHole, 0);
        if (!part->polygons.empty()) parts.push_back(part);
    }
    return parts;
}

part_list_t polygons_to_parts_like(const boost::shared_ptr<part_t>& model, const polygons_t& polygons) {
    return polygons_to_parts(polygons, model->gap_spacing, model->gaps.at(0), model->min_point_spacing);
}

}  // namespace corvel
