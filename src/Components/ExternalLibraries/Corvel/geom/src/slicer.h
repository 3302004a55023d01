// Cutting a mesh into slices and the slices into flat parts: settings, the
// problems reported to the user, and the union-find the joins are kept in.
#pragma once

#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "ExternalLibraries/Corvel/base/src/error.h"
#include "ExternalLibraries/Corvel/base/src/prop_manager.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "ExternalLibraries/Corvel/geom/src/slice.h"

namespace corvel {

// Union-find over integer keys (part addresses). A key without a parent
// entry is its own representative; a missing rank is 0.
class disjoint_sets_t {
public:
    std::unordered_map<long, long> parent;
    std::unordered_map<long, unsigned char> rank;

    disjoint_sets_t();
    ~disjoint_sets_t();

    bool is_root(long x) const { return parent.find(x) == parent.end(); }
    // With path compression; a key never joined is returned unchanged and
    // stores nothing.
    long find(long x);
    // Compares the ranks of x and y themselves (not of their roots); ties
    // keep x's representative.
    long join(long x, long y);
};

namespace slicer {

using error_list_t = std::vector<boost::shared_ptr<error_t>>;

// Every slicing and layout setting with its default, bounds, units and help.
void register_props(prop_manager& manager);

// The parts need more pages than the caller allows. Not caught by the slicer.
class too_many_pages_t : public std::exception {};

// "<step>: <what()>", the same class the base library reports with.
using exceptional_error_t = corvel::exceptional_error_t;

class part_too_small_error_t : public error_t {
public:
    ~part_too_small_error_t() override;
    std::string message() const override;
};

// A stretch of a stacked model where the planes cut nothing: the layers on
// either side of it do not touch. Heights are measured from the foot of the
// first layer.
struct empty_band_t {
    int below = 0, above = 0;  // the numbers of the layers on either side
    double from = 0, to = 0;
};

class multiple_components_error_t : public error_t {
public:
    std::vector<std::vector<boost::shared_ptr<part_t>>> components;
    // Stacked layers, glued where they overlap, rather than crossing slices
    // joined by notches: the summary says what fails to join the pieces.
    bool layers = false;
    // The empty bands between stacked layers, which nothing joins across,
    // in the units named.
    std::vector<empty_band_t> bands;
    std::string units;

    ~multiple_components_error_t() override;
    std::string message() const override;
    // The same in one line for a user: how many pieces, how many parts the
    // largest holds and the names of a few parts outside it.
    std::string summary() const;
};

class multiple_notches_error_t : public error_t {
public:
    boost::weak_ptr<slice_t> slice;
    boost::weak_ptr<part_t> part;
    std::vector<vec_t<2, double>> points;
    // The crossing slice's number when the error was made, used once the
    // slice itself is gone.
    int slice_number = 0;

    ~multiple_notches_error_t() override;
    std::string message() const override;
};

class notch_intersects_hole_error_t : public error_t {
public:
    boost::weak_ptr<slice_t> slice;
    std::vector<vec_t<2, double>> points;

    ~notch_intersects_hole_error_t() override;
    std::string message() const override;
};

class two_spline_parts_intersect_t : public error_t {
public:
    boost::weak_ptr<slice_t> slice;
    std::vector<vec_t<2, double>> points;

    ~two_spline_parts_intersect_t() override;
    std::string message() const override;
};

}  // namespace slicer
}  // namespace corvel
