// Labels and registration marks on the parts the fabrication pipeline makes,
// as plans makes them: the ready-made kits opened as projects, and the
// built-in torus in each crossing mode. No two label or mark boxes overlap,
// and every box lies inside its part's material; what finds no room is left
// off (with a warning the plans program prints), never drawn over.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICallStack.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMASliceDistributions.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/Model/akDMDModification.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "Geom/vnGeomMesh.h"
#include "Host/akHostSession.h"
#include "PacketFile/akPFHeader.h"
#include "Platform/vnPlatformPaths.h"
#include "Support/akTask.h"
#include "Support/akUnits.h"
#include "support/shapes.h"

// A named namespace: the test files of this folder are compiled in batches.
namespace label_room {

namespace fs = std::filesystem;
using akDMD::FabSliceParams;
using vec2 = corvel::vec_t<2, double>;
using corvel::part_t;

// Runs body as one operation of the application, as a host runs a command.
template <class F>
class StepTask : public akSupport::Task {
public:
    explicit StepTask(F& body) : akSupport::Task(0), mBody(body) {}

protected:
    void run() override { mBody(); }

private:
    F& mBody;
};

template <class F>
void step(akHost::Session& session, F body) {
    akUI::CallInfoGuard guard(&session.application());
    guard.enter();
    session.application().addTask(vn::Reference<akSupport::Task>(new StepTask<F>(body)));
}

// The torus plans slices when given no model: 11 units across, 3 thick.
vn::Reference<vnGeom::CompactMesh> torus() {
    const shapes::Mesh shape = shapes::torus(4, 1.5, 48, 24);
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(int(shape.vertices.size())));
    float* v = mesh->getVertices();
    for (const shapes::Point3& p : shape.vertices)
        for (double c : p) *v++ = float(c);
    mesh->setNumTriangles(int(shape.triangles.size()));
    vnGeom::MeshTriangle* t = mesh->getTriangles();
    for (const auto& f : shape.triangles) *t++ = vnGeom::MeshTriangle(f[0], f[1], f[2]);
    return mesh;
}

// The triangles (polygons as fans) of an OFF file, as one mesh times scale.
vn::Reference<vnGeom::CompactMesh> readOff(const fs::path& path, double scale) {
    std::ifstream in(path);
    std::string word;
    std::size_t nv = 0, nf = 0, ne = 0;
    in >> word >> nv >> nf >> ne;
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(int(nv)));
    float* v = mesh->getVertices();
    for (std::size_t i = 0; i < 3 * nv; ++i) {
        double x = 0;
        in >> x;
        v[i] = float(x * scale);
    }
    std::vector<vnGeom::MeshTriangle> triangles;
    for (std::size_t f = 0; f < nf && in; ++f) {
        std::size_t k = 0;
        in >> k;
        std::vector<int> c(k);
        for (int& x : c) in >> x;
        for (std::size_t j = 1; j + 1 < k; ++j) triangles.emplace_back(c[0], c[j], c[j + 1]);
    }
    mesh->setNumTriangles(int(triangles.size()));
    std::copy(triangles.begin(), triangles.end(), mesh->getTriangles());
    return mesh;
}

// The scanned bunny of CGAL's data archive (the documentation of
// libcgal-dev) at 0.156 units across, times k.
vn::Reference<vnGeom::CompactMesh> bunny(double k) {
    const fs::path dir = fs::temp_directory_path() / ("label-room-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string command =
        "tar -xzf /usr/share/doc/libcgal-dev/data.tar.gz -C '" + dir.string() + "' data/meshes/bunny00.off";
    vn::Reference<vnGeom::CompactMesh> mesh;
    if (std::system(command.c_str()) == 0) mesh = readOff(dir / "data/meshes/bunny00.off", 0.156 * k);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return mesh;
}

// A box on a part: a rectangle about centre with half-sizes along axis and
// across it.
struct Box {
    std::string what;
    vec2 centre, axis, half;
    int ownHole = -1;  // the polygon a mark's box holds by design

    vec2 corner(int k) const {
        const vec2 across(-axis[1], axis[0]);
        const double s = (k == 0 || k == 3) ? -1 : 1, t = k < 2 ? -1 : 1;
        return centre + s * half[0] * axis + t * half[1] * across;
    }
    // p in the box's own frame.
    vec2 local(vec2 p) const {
        const vec2 d = p - centre;
        return vec2(d[0] * axis[0] + d[1] * axis[1], -d[0] * axis[1] + d[1] * axis[0]);
    }
};

// The smallest box along axis around the points of strokes[first, last).
Box strokesBox(const std::string& what, const corvel::polygons_t& strokes, size_t first, size_t last,
               vec2 axis) {
    const double len = std::hypot(axis[0], axis[1]);
    axis = len > 0 ? vec2(axis[0] / len, axis[1] / len) : vec2(1, 0);
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (size_t k = first; k < last && k < strokes.size(); ++k)
        for (const vec2& p : strokes[k]) {
            const double u = p[0] * axis[0] + p[1] * axis[1], v = -p[0] * axis[1] + p[1] * axis[0];
            lo[0] = std::min(lo[0], u), hi[0] = std::max(hi[0], u);
            lo[1] = std::min(lo[1], v), hi[1] = std::max(hi[1], v);
        }
    const double u = (lo[0] + hi[0]) / 2, v = (lo[1] + hi[1]) / 2;
    Box b;
    b.what = what;
    b.axis = axis;
    b.centre = vec2(u * axis[0] - v * axis[1], u * axis[1] + v * axis[0]);
    b.half = vec2((hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2);
    return b;
}

// Whether two boxes share a point (separating axes of both).
bool overlap(const Box& a, const Box& b) {
    for (const Box* frame : {&a, &b}) {
        const Box* other = frame == &a ? &b : &a;
        double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
        for (int k = 0; k < 4; ++k) {
            const vec2 p = frame->local(other->corner(k));
            for (int i = 0; i < 2; ++i) lo[i] = std::min(lo[i], p[i]), hi[i] = std::max(hi[i], p[i]);
        }
        for (int i = 0; i < 2; ++i)
            if (lo[i] > frame->half[i] || hi[i] < -frame->half[i]) return false;
    }
    return true;
}

// Whether the segment p-q meets the box (clipped in the box's frame).
bool segmentMeets(const Box& b, vec2 p, vec2 q) {
    const vec2 a = b.local(p), d = b.local(q) - a;
    double t0 = 0, t1 = 1;
    for (int i = 0; i < 2; ++i) {
        if (d[i] == 0) {
            if (a[i] < -b.half[i] || a[i] > b.half[i]) return false;
            continue;
        }
        double u = (-b.half[i] - a[i]) / d[i], w = (b.half[i] - a[i]) / d[i];
        if (u > w) std::swap(u, w);
        t0 = std::max(t0, u), t1 = std::min(t1, w);
        if (t0 > t1) return false;
    }
    return true;
}

bool insidePolygon(const corvel::polygon_t& poly, vec2 p) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
        if ((poly[i][1] > p[1]) != (poly[j][1] > p[1]) &&
            p[0] < (poly[j][0] - poly[i][0]) * (p[1] - poly[i][1]) / (poly[j][1] - poly[i][1]) + poly[i][0])
            in = !in;
    return in;
}

// Whether the box lies in the part's material: its centre inside an odd
// number of the part's polygons (an outline, not a hole; a part that a slot
// cut in two has two outlines), and no edge of the part but its own hole's
// meeting it.
bool insideMaterial(const part_t& part, const Box& b) {
    bool in = false;
    for (size_t k = 0; k < part.polygons.size(); ++k) {
        const corvel::polygon_t& poly = part.polygons[k];
        if (poly.empty()) continue;
        in ^= int(k) != b.ownHole && insidePolygon(poly, b.centre);
        if (int(k) == b.ownHole) continue;
        for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
            if (segmentMeets(b, poly[j], poly[i])) return false;
    }
    return in;
}

const corvel::vec_t<3, double> kTick(0.6, 0.2, 1.0), kHole(0, 1, 0), kGuide(1, 1, 0);

// Whether a line of the outline as the plans draw it (each polygon in
// dashes, their points thinned to the part's point spacing) meets the box;
// its own hole aside. The drawn line cuts corners the polygon has.
bool drawnOutlineMeets(const part_t& part, const Box& b) {
    for (size_t k = 0; k < part.polygons.size() && k < part.gaps.size(); ++k) {
        if (int(k) == b.ownHole || part.polygons[k].size() < 3) continue;
        for (const corvel::polygon_t& piece :
             corvel::dash_polygon(part.polygons[k], part.gap_spacing, part.gaps[k])) {
            if (piece.empty()) continue;
            const corvel::polygon_t line = corvel::thin_poly(piece, part.min_point_spacing);
            for (size_t i = 1; i < line.size(); ++i)
                if (segmentMeets(b, line[i - 1], line[i])) return true;
        }
    }
    return false;
}

// The first stroke of the guide outlines (the next layer's outline drawn on
// the part) that meets the box, or -1.
int guideThrough(const part_t& part, const Box& b) {
    for (size_t k = 0; k < part.labels.size() && k < part.label_colors.size(); ++k) {
        if (!(part.label_colors[k] == kGuide)) continue;
        const corvel::polygon_t& line = part.labels[k];
        for (size_t i = 1; i < line.size(); ++i)
            if (segmentMeets(b, line[i - 1], line[i])) return int(k);
    }
    return -1;
}

// The boxes of a part: one per text along its direction, and one per
// registration mark around its hole and the ticks that number it.
std::vector<Box> boxesOf(const part_t& part, int& marks) {
    std::vector<Box> boxes;
    for (const corvel::label_text_t& t : part.label_texts)
        boxes.push_back(
            strokesBox("label \"" + t.text + "\"", part.labels, t.first, t.first + t.count, t.direction));
    for (const vec2& m : part.mark_points) {
        corvel::polygons_t strokes;
        int hole = -1;
        double area = HUGE_VAL;
        for (size_t k = 1; k < part.polygons.size() && k < part.colors.size(); ++k) {
            if (!(part.colors[k] == kHole) || !insidePolygon(part.polygons[k], m)) continue;
            const double a = std::abs(corvel::signed_poly_area(part.polygons[k]));
            if (a < area) area = a, hole = int(k);
        }
        if (hole >= 0) strokes.push_back(part.polygons[size_t(hole)]);
        for (size_t k = 0; k < part.labels.size() && k < part.label_colors.size(); ++k)
            if (part.label_colors[k] == kTick && !part.labels[k].empty() && part.labels[k][0] == m)
                strokes.push_back(part.labels[k]);
        std::ostringstream what;
        what << "mark at (" << m[0] << ", " << m[1] << ")";
        Box b = strokesBox(what.str(), strokes, 0, strokes.size(), vec2(1, 0));
        b.ownHole = hole;
        boxes.push_back(b);
        ++marks;
    }
    return boxes;
}

struct Case {
    const char* name;
    const char* kit;  // a project of the kits folder, or null for the torus
    FabSliceParams::Mode mode;
    double stock[2];                  // the torus's stock, 0 for the default 16 x 12
    bool stacked;                     // one name per part at least, and registration marks
    double bunny = 0;                 // the bunny times this instead of the torus
    const char* units = "in";         // the unit the model is read in
    double stockSize[3] = {0, 0, 0};  // a stock given in that unit, as --stock gives it
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The kits as they ship; the torus in each crossing mode, and on a stock
// small enough that its parts are split into pieces joined by dovetails,
// each naming the piece it joins.
const Case kCases[] = {
    {"Vase", "Vase.plyx", FabSliceParams::None, {0, 0}, false},
    {"Torus", "Torus.plyx", FabSliceParams::None, {0, 0}, true},
    {"RoundedBox", "RoundedBox.plyx", FabSliceParams::None, {0, 0}, false},
    {"Egg", "Egg.plyx", FabSliceParams::None, {0, 0}, false},
    {"Star", "Star.plyx", FabSliceParams::None, {0, 0}, false},
    {"Wave", "Wave.plyx", FabSliceParams::None, {0, 0}, true},
    {"Heart", "Heart.plyx", FabSliceParams::None, {0, 0}, true},
    {"TorusInterlocked", nullptr, FabSliceParams::Interlocked, {0, 0}, false},
    {"TorusRadial", nullptr, FabSliceParams::Radial, {0, 0}, false},
    {"TorusSpline", nullptr, FabSliceParams::Spline, {0, 0}, false},
    {"TorusStackedInPieces", nullptr, FabSliceParams::Stacked, {6, 5}, true},
    {"TorusInterlockedInPieces", nullptr, FabSliceParams::Interlocked, {6, 5}, false},
    // The bunny read in feet: parts a few stock depths across.
    {"BunnyInFeetInterlocked", nullptr, FabSliceParams::Interlocked, {0, 0}, false, 1, "ft"},
    {"BunnyInFeetStacked", nullptr, FabSliceParams::Stacked, {0, 0}, true, 1, "ft"},
    {"BunnyInFeetRadial", nullptr, FabSliceParams::Radial, {0, 0}, false, 1, "ft"},
    {"BunnyInFeetSpline", nullptr, FabSliceParams::Spline, {0, 0}, false, 1, "ft"},
    {"BunnyTimesTenInFeetOnThinStock",
     nullptr,
     FabSliceParams::Interlocked,
     {0, 0},
     false,
     10,
     "ft",
     // Crossing slices 0.05 ft apart: the stock is less deep, or they
     // would cut into each other.
     {4, 2, 0.04}},
    // Names beside the guide outline of the layer above.
    {"BunnyTimesThirtyStacked", nullptr, FabSliceParams::Stacked, {0, 0}, true, 30},
};

class LabelRoom : public ::testing::TestWithParam<Case> {};

// The torus set up as plans sets it up for a mode: slices every slice depth,
// eight about the axis in radial mode, the default path in spline mode.
akDMA::FabPipeline* torusPipeline(akHost::Session& session, const Case& c) {
    const FabSliceParams::Mode mode = c.mode;
    vn::Reference<vnGeom::CompactMesh> mesh = c.bunny > 0 ? bunny(c.bunny) : torus();
    if (!mesh) return nullptr;
    akDMA::FabPipeline* pipeline = nullptr;
    step(session, [&] { pipeline = akDMA::createFabObjects(mesh); });
    if (!pipeline) return nullptr;
    step(session, [&] {
        FabSliceParams* params = pipeline->getSliceParams();
        akDMD::TypedMod<FabSliceParams> m(params);
        params->setMode(mode);
        // As plans reads --units: the default lengths keep their size.
        if (std::string(c.units) != "in") {
            akSupport::Unit unit = akSupport::Inch;
            akSupport::unitFromText(c.units, unit);
            const double perInch = akSupport::UnitValue(1.0, akSupport::Inch).convertTo(unit).value;
            params->units.assign(vnString::CString(c.units), &m);
            for (akDMD::Value<double>* length :
                 {&params->stockWidth, &params->stockHeight, &params->stockDepth, &params->sliceDepth,
                  &params->partDiameter})
                length->assign(length->get() * perInch, &m);
        }
        if (c.stockSize[0] > 0) {
            params->stockWidth.assign(c.stockSize[0], &m);
            params->stockHeight.assign(c.stockSize[1], &m);
            params->stockDepth.assign(c.stockSize[2], &m);
        }
        if (c.stock[0] > 0) {
            params->stockWidth.assign(c.stock[0], &m);
            params->stockHeight.assign(c.stock[1], &m);
            params->splitLargeParts.assign(true, &m);
        }
        m.commit();
    });
    if (mode == FabSliceParams::Stacked) {
        step(session, [&] { pipeline->setAutoRun(true); });
        return pipeline;
    }
    if (mode == FabSliceParams::Spline) step(session, [&] { akDMA::refreshSplinePoints(pipeline); });
    step(session, [&] {
        FabSliceParams* params = pipeline->getSliceParams();
        const double spacing = params->sliceDepth.get();
        akDMD::TypedMod<FabSliceParams> m(params);
        akDMA::distributeDepthsBySpacing(pipeline, &m, spacing);
        if (mode == FabSliceParams::Radial)
            akDMA::distributeSecondDepths(pipeline, &m, 8);
        else
            akDMA::distributeDepthsForMode(pipeline, &m, spacing);
        m.commit();
    });
    step(session, [&] { pipeline->setAutoRun(true); });
    return pipeline;
}

TEST_P(LabelRoom, LabelsAndMarksKeepClearOfEachOtherInsideTheirParts) {
    const Case& c = GetParam();
    akHost::Session session;
    akDMA::FabPipeline* pipeline = nullptr;
    if (c.kit) {
        const fs::path kit = fs::path(vnPlatform::Paths::bundleResources()) / "media/Library/Forms" / c.kit;
        ASSERT_TRUE(fs::exists(kit)) << kit;
        akPF::Header header;
        ASSERT_TRUE(session.openDocument(vnString::IString(kit.c_str()), header)) << kit;
        pipeline = akDMA::findPipeline();
    } else {
        pipeline = torusPipeline(session, c);
    }
    ASSERT_NE(pipeline, nullptr);
    ASSERT_NE(pipeline->getSlices(), nullptr);
    const akDMD::FabSlices::PartList& parts = pipeline->getSlices()->getParts();
    ASSERT_FALSE(parts.empty());

    int texts = 0, marks = 0, faults = 0;
    for (const boost::shared_ptr<part_t>& part : parts) {
        const std::vector<Box> boxes = boxesOf(*part, marks);
        texts += int(part->label_texts.size());
        for (size_t a = 0; a < boxes.size(); ++a) {
            if (!insideMaterial(*part, boxes[a])) {
                ++faults;
                ADD_FAILURE() << "part " << part->name << ": the " << boxes[a].what << " leaves it";
            }
            if (drawnOutlineMeets(*part, boxes[a])) {
                ++faults;
                ADD_FAILURE() << "part " << part->name << ": the " << boxes[a].what
                              << " crosses the outline as it is drawn";
            }
            if (const int line = guideThrough(*part, boxes[a]); line >= 0) {
                ++faults;
                ADD_FAILURE() << "part " << part->name << ": the " << boxes[a].what
                              << " crosses the guide outline drawn as stroke " << line;
            }
            for (size_t b = a + 1; b < boxes.size(); ++b)
                if (overlap(boxes[a], boxes[b])) {
                    ++faults;
                    ADD_FAILURE() << "part " << part->name << ": the " << boxes[a].what << " and the "
                                  << boxes[b].what << " overlap";
                }
            if (faults > 40) return;  // enough to tell
        }
    }
    // Each part's name and, where parts meet, the numbers and names that
    // say which goes where; stacked parts are tied by marks instead.
    if (c.bunny > 0) {
        // Parts a few stock depths across: some names find no room and are
        // left off, in words.
        EXPECT_GT(texts, 0);
        if (c.stacked) {
            EXPECT_GT(marks, 0);
        }
    } else if (c.stacked) {
        EXPECT_GE(texts, int(parts.size()));
        EXPECT_GT(marks, 0);
    } else {
        EXPECT_GT(texts, int(parts.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(KitsAndTorus, LabelRoom, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// The box grown by d on every side.
Box grown(Box b, double d) {
    b.half = vec2(b.half[0] + d, b.half[1] + d);
    return b;
}

// Parts small beside their texts: the torus in pieces (names at the joints
// by the dovetails' cut lines and the marks' holes), the bunny read in feet
// (notch numbers and names a few hundredths of an inch high) and the bunny
// x 30 stacked.
const Case kSmallCases[] = {
    {"TorusStackedOnSixInchStock", nullptr, FabSliceParams::Stacked, {6, 6}, true},
    {"TorusStackedOnFourInchStock", nullptr, FabSliceParams::Stacked, {4, 4}, true},
    {"TorusInterlockedInPieces", nullptr, FabSliceParams::Interlocked, {6, 5}, false},
    {"BunnyInFeetInterlocked", nullptr, FabSliceParams::Interlocked, {0, 0}, false, 1, "ft"},
    {"BunnyInFeetStacked", nullptr, FabSliceParams::Stacked, {0, 0}, true, 1, "ft"},
    {"BunnyInFeetSpline", nullptr, FabSliceParams::Spline, {0, 0}, false, 1, "ft"},
    {"BunnyTimesThirtyStacked", nullptr, FabSliceParams::Stacked, {0, 0}, true, 30},
};

class TextSize : public ::testing::TestWithParam<Case> {};

// Every text on a part is large enough for a laser to mark (0.02 in high at
// least) and keeps 0.005 in from the lines cut (the kerf is 0).
TEST_P(TextSize, TextsAreMarkableAndClearOfTheCuts) {
    const Case& c = GetParam();
    akHost::Session session;
    akDMA::FabPipeline* pipeline = torusPipeline(session, c);
    ASSERT_NE(pipeline, nullptr);
    ASSERT_NE(pipeline->getSlices(), nullptr);
    akSupport::Unit unit = akSupport::Inch;
    akSupport::unitFromText(c.units, unit);
    const double inch = akSupport::UnitValue(1.0, akSupport::Inch).convertTo(unit).value;
    int texts = 0, faults = 0;
    for (const boost::shared_ptr<part_t>& part : pipeline->getSlices()->getParts())
        for (const corvel::label_text_t& t : part->label_texts) {
            ++texts;
            const Box b =
                strokesBox("label \"" + t.text + "\"", part->labels, t.first, t.first + t.count, t.direction);
            const double high = 2 * b.half[1] / inch;
            if (high < 0.02 * (1 - 1e-9)) {
                ADD_FAILURE() << "part " << part->name << ": the " << b.what << " is " << high << " in high";
                ++faults;
            }
            const Box room = grown(b, 0.005 * inch * (1 - 1e-6));
            if (!insideMaterial(*part, room) || drawnOutlineMeets(*part, room)) {
                ADD_FAILURE() << "part " << part->name << ": the " << b.what
                              << " comes within 0.005 in of a cut line";
                ++faults;
            }
            if (faults > 40) return;  // enough to tell
        }
    EXPECT_GT(texts, 0);
}

INSTANTIATE_TEST_SUITE_P(SmallParts, TextSize, ::testing::ValuesIn(kSmallCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace label_room
