/*
 * Copies a kernel B-spline into one heap block of doubles and builds kernel splines back from it.
 * reshape sets the counts, provides the block and points knots, cvs and the box corners into it;
 * setSpline and assignment then fill in the contents. With rational input each point is stored as
 * plain coordinates followed by its weight. checkRational and getBox cache their results behind
 * weightsChecked and boxValid, so code that edits cvs in place has to call invalidate before using
 * either again.
 */
#include "Kernel/vnNKCompactSpline.h"

#include "Kernel/nk_knots.h"
#include "Kernel/nk_spline.h"

#include <cstring>
#include <string>

namespace vnNK {

// The member initialisers have already made this an empty spline, which assignment can clear or
// reshape. The reference-count base starts from its own default instead of copying the other's.
nkCompactSpline::nkCompactSpline(const nkCompactSpline& other) : vn::ReferenceCount() { *this = other; }

nkCompactSpline::nkCompactSpline(const nk_spline* spline) { setSpline(spline); }

nkCompactSpline::~nkCompactSpline() { clear(); }

// knots, cvs, boxMin and boxMax point into storage, so they are reset together with it and must
// not be deleted on their own.
void nkCompactSpline::clear() {
    delete[] storage;
    span = degree = form = dim = dimh = 0;
    inputRat = reallyRat = weightsChecked = boxValid = false;
    boxMin = boxMax = nullptr;
    spanHint = numCVs = order = firstKnot = lastKnot = 0;
    storage = knots = cvs = nullptr;
}

long nkCompactSpline::blockSize() const {
    // For n = 2, p = 3 and three plain coordinates this is 9 knots, 5 * 3 = 15 point values and 6
    // box values: 30 doubles.
    return (span + 2L * degree + 1) + static_cast<long>(span + degree) * dimh + 2L * dim;
}

nkCompactSpline& nkCompactSpline::operator=(const nkCompactSpline& other) {
    if (this == &other) return *this;
    if (!other.storage) {
        // An empty source leaves nothing behind, not a block of the old shape.
        clear();
        return *this;
    }
    reshape(other.span, other.degree, other.form, other.dim, other.inputRat);
    std::memcpy(storage, other.storage, sizeof(double) * static_cast<std::size_t>(blockSize()));
    // reshape has just reset these flags for a fresh shape, so they are copied after it. The box
    // corners came across with the block.
    reallyRat = other.reallyRat;
    weightsChecked = other.weightsChecked;
    boxValid = other.boxValid;
    spanHint = other.spanHint;
    return *this;
}

void nkCompactSpline::reshape(int n, int p, int newForm, int newDim, bool rational) {
    // The form does not affect the size and may change freely. A kept block retains its old knots,
    // points and spanHint, while a new one starts at zero.
    bool keep = storage && n == span && p == degree && newDim == dim && rational == inputRat;
    if (!keep) clear();
    span = n, degree = p, dim = newDim, inputRat = rational;
    form = newForm;
    dimh = dim + (rational ? 1 : 0);
    reallyRat = rational;
    weightsChecked = false;
    boxValid = false;
    numCVs = n + p;
    order = p + 1;
    firstKnot = -p;
    lastKnot = n + p;
    if (!keep) {
        storage = new double[static_cast<std::size_t>(blockSize())]();
        spanHint = 0;
    }
    // Offset by p so that knots[-p] is the first double of the block. With n = 2 and p = 3, knots
    // starts at double 3 and cvs at double 9.
    knots = storage + p;
    cvs = storage + (n + 2 * p + 1);
    boxMin = cvs + static_cast<long>(numCVs) * dimh;
    boxMax = boxMin + dim;
}

void nkCompactSpline::setSpline(const nk_spline* s) {
    if (!s) {
        clear();
        return;
    }
    // With rat == -1 the extra value of each point becomes an ordinary coordinate and the spline
    // counts as non-rational; with rat == 1 it stays a weight beyond dim.
    int kdim = s->rat == -1 ? s->dim + 1 : s->dim;
    reshape(s->n, s->m, s->form, kdim, s->rat == 1);
    int p = degree, n = span;
    int i = 1 - p;
    for (nk_snode* node = nk_spline_first_node(s); node && i <= n + p - 1; node = node->next, ++i)
        knots[i] = node->t ? *node->t : 0.0;
    if (p >= 2) {
        // Needs the inner knots from the loop above. With knots[1 - p] = 2 and knots[2 - p] = 5
        // the new first knot is -1; a repeated end knot has spacing 0 and is repeated once more.
        knots[-p] = knots[1 - p] - (knots[2 - p] - knots[1 - p]);
        knots[n + p] = knots[n + p - 1] + (knots[n + p - 1] - knots[n + p - 2]);
    } else {
        knots[-p] = knots[1 - p];
        knots[n + p] = knots[n + p - 1];
    }
    nk_snode* node = s->node0;
    for (int k = 0; k < numCVs && node; ++k, node = node->next)
        if (node->Pw) std::memcpy(cvs + static_cast<long>(k) * dimh, node->Pw, sizeof(double) * dimh);
}

nk_spline* nkCompactSpline::makeSpline() const {
    if (!storage) return nullptr;
    nk_spline* s = nk_spline_new(dim, nullptr, nullptr, 0, degree, span, inputRat ? 1 : 0, form);
    if (!s) return nullptr;
    int i = 1 - degree;
    for (nk_snode* node = nk_spline_first_node(s); node; node = node->next, ++i) {
        // Each node first gets a knot double of its own; nk_spline_share_knots runs after all the
        // values are set.
        node->t = nk_alloc_doubles(1);
        if (!node->t) {
            nk_spline_free(&s);
            return nullptr;
        }
        *node->t = knots[i];
    }
    nk_snode* node = s->node0;
    for (int k = 0; k < numCVs && node; ++k, node = node->next)
        std::memcpy(node->Pw, cvs + static_cast<long>(k) * dimh, sizeof(double) * dimh);
    nk_spline_share_knots(s);
    s->node = s->node0;
    return s;
}

void nkCompactSpline::checkRational(double tol) {
    if (weightsChecked) return;
    weightsChecked = true;
    if (!inputRat || !cvs) {
        reallyRat = false;
        return;
    }
    double w0 = cvs[dim];
    for (int k = 0; k < numCVs; ++k) {
        double w = cvs[static_cast<long>(k) * dimh + dim];
        // Written as a negation so that a NaN weight also ends here and leaves reallyRat set. The
        // comparison is strict: with tol = 0 even equal weights keep the spline rational.
        if (!(w0 - w < tol && w - w0 < tol)) return;
    }
    reallyRat = false;
}

void nkCompactSpline::invalidate() {
    reallyRat = inputRat;
    weightsChecked = false;
    boxValid = false;
}

void nkCompactSpline::getBox(double* min, double* max) {
    if (!storage) return;
    if (!boxValid) {
        // An inverted box, so the first point replaces both corners for coordinates within 1e200
        // in magnitude.
        for (int c = 0; c < dim; ++c) boxMin[c] = 1e200, boxMax[c] = -1e200;
        for (int k = 0; k < numCVs; ++k) {
            const double* p = cvs + static_cast<long>(k) * dimh;
            for (int c = 0; c < dim; ++c) {
                if (p[c] < boxMin[c]) boxMin[c] = p[c];
                if (p[c] > boxMax[c]) boxMax[c] = p[c];
            }
        }
        boxValid = true;
    }
    std::memcpy(min, boxMin, sizeof(double) * dim);
    std::memcpy(max, boxMax, sizeof(double) * dim);
}

void nkCompactSpline::getDomain(double& t0, double& t1) const {
    if (!knots) {
        t0 = t1 = 0.0;
        return;
    }
    t0 = knots[0];
    t1 = knots[span];
}

void nkCompactSpline::dump(void (*print)(const char* line)) const {
    char line[128];
    print("--------------------");
    std::snprintf(line, sizeof line, "nkCompactSpline: degree: %d", degree);
    print(line);
    std::snprintf(line, sizeof line, "                 span: %d", span);
    print(line);
    std::snprintf(line, sizeof line, "                 form: %d", form);
    print(line);
    std::snprintf(line, sizeof line, "                 dim dimh: %d %d", dim, dimh);
    print(line);
    std::snprintf(line, sizeof line, "                  input rat: %d really rat: %d", inputRat ? 1 : 0,
                  reallyRat ? 1 : 0);
    print(line);
    print("knots: ");
    for (int i = -degree; knots && i <= span + degree; ++i) {
        std::snprintf(line, sizeof line, "       : %f", knots[i]);
        print(line);
    }
    print("CVs:");
    // An empty spline has null knots and cvs, so it prints the headings without any values.
    for (int k = 0; cvs && k < numCVs; ++k) {
        std::string text = "  cv: ";
        for (int c = 0; c < dimh; ++c) {
            std::snprintf(line, sizeof line, "%f ", cvs[static_cast<long>(k) * dimh + c]);
            text += line;
        }
        print(text.c_str());
    }
}

namespace {
// The print callback receives nothing but the line, so the file reaches it through this variable,
// which is set for the duration of one dump.
FILE* dump_target = nullptr;
void to_file(const char* line) { std::fprintf(dump_target, "%s\n", line); }
}  // namespace

void nkCompactSpline::dump(FILE* file) const {
    dump_target = file;
    dump(to_file);
    dump_target = nullptr;
}

void distinctKnots(const double* knots, int count, vn::vector<int>& multiplicities,
                   vn::vector<double>& values) {
    multiplicities.clear();
    values.clear();
    if (!knots || count < 1) return;
    double current = knots[0];
    int run = 1;
    for (int i = 1; i < count; ++i) {
        if (knots[i] != current) {
            multiplicities.push_back(run);
            values.push_back(current);
            current = knots[i];
            run = 1;
        } else {
            ++run;
        }
    }
    // The loop stores a run when the next value differs, so the last run is still pending here.
    // The knots 0 0 0 1 2 2 give lengths 3, 1, 2 and values 0, 1, 2.
    multiplicities.push_back(run);
    values.push_back(current);
}

}  // namespace vnNK
