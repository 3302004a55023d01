#include "Geom/vnGeomRevolve.h"

#include "Geom/vnGeomNormals.h"

#include "Base/vnLinear.h"
#include "Base/vnList.h"
#include "Base/vnVector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vnGeom {

namespace {

constexpr double kAxisTolerance = 1e-6;

// A run of profile points revolved together; a pole is an axis point that
// becomes a single vertex.
struct RevolvePiece {
    std::vector<vnLinear::Point2> points;
    bool startPole = false;
    bool endPole = false;
};

// The profile's points with axis x set to exactly 0, and its axis points by
// ascending height, one per height.
struct RevolveProfile {
    std::vector<vnLinear::Point2> points;
    std::vector<int> axisPoints;

    void build(const Polyline2d& profile);
    void dropRunInteriors();
    void split(std::vector<RevolvePiece>& pieces) const;

private:
    // From profile index from forward (wrapping) to index to: the two ends as
    // poles, and between them only the points off the axis.
    RevolvePiece between(int from, int to) const;
};

void RevolveProfile::build(const Polyline2d& profile) {
    const int n = profile.getNumPoints();
    points.resize(std::size_t(n));
    double twiceArea = 0;
    for (int i = 0; i < n; ++i) {
        const Polyline2d::vertex2d& p = profile.getPoint(i);
        const Polyline2d::vertex2d& q = profile.getPoint((i + 1) % n);
        twiceArea += p.x * q.y - q.x * p.y;
        points[std::size_t(i)] = vnLinear::Point2(p.x < kAxisTolerance ? 0.0 : p.x, p.y);
    }
    // Counter-clockwise, the material lies left of every piece, so the winding of every piece faces out of
    // it: up the outer side away from the axis, down the side of a cavity around the axis towards it.
    if (twiceArea < 0) std::reverse(points.begin(), points.end());
    axisPoints.clear();
    for (int i = 0; i < n; ++i)
        if (points[std::size_t(i)].x == 0) axisPoints.push_back(i);
    // Equal heights keep the first point in profile order, so no piece runs
    // from an axis point back to itself around the whole outline.
    std::stable_sort(axisPoints.begin(), axisPoints.end(),
                     [&](int a, int b) { return points[std::size_t(a)].y < points[std::size_t(b)].y; });
    axisPoints.erase(
        std::unique(axisPoints.begin(), axisPoints.end(),
                    [&](int a, int b) { return points[std::size_t(a)].y == points[std::size_t(b)].y; }),
        axisPoints.end());
    dropRunInteriors();
}

void RevolveProfile::dropRunInteriors() {
    const std::size_t m = axisPoints.size();
    if (m < 3) return;
    std::vector<int> kept{axisPoints[0]};
    for (std::size_t k = 1; k + 1 < m; ++k)
        if (std::abs(axisPoints[k - 1] - axisPoints[k]) != 1 ||
            std::abs(axisPoints[k + 1] - axisPoints[k]) != 1)
            kept.push_back(axisPoints[k]);
    kept.push_back(axisPoints[m - 1]);
    axisPoints.swap(kept);
}

RevolvePiece RevolveProfile::between(int from, int to) const {
    const int n = int(points.size());
    RevolvePiece piece;
    piece.startPole = piece.endPole = true;
    piece.points.push_back(points[std::size_t(from)]);
    for (int i = (from + 1) % n; i != to; i = (i + 1) % n)
        if (points[std::size_t(i)].x > 0) piece.points.push_back(points[std::size_t(i)]);
    piece.points.push_back(points[std::size_t(to)]);
    return piece;
}

void RevolveProfile::split(std::vector<RevolvePiece>& pieces) const {
    const int n = int(points.size());
    if (axisPoints.empty()) {
        RevolvePiece ring;
        ring.points = points;
        pieces.push_back(std::move(ring));
        return;
    }
    if (axisPoints.size() == 1) {
        // The pole first; other axis points share its height and count as it.
        RevolvePiece piece;
        piece.startPole = true;
        const int pole = axisPoints[0];
        piece.points.push_back(points[std::size_t(pole)]);
        for (int k = 1; k < n; ++k) {
            const vnLinear::Point2& p = points[std::size_t((pole + k) % n)];
            if (p.x > 0) piece.points.push_back(p);
        }
        pieces.push_back(std::move(piece));
        return;
    }
    pieces.push_back(between(axisPoints.front(), axisPoints.back()));
    for (std::size_t k = 1; k < axisPoints.size(); ++k) {
        RevolvePiece piece = between(axisPoints[k], axisPoints[k - 1]);
        if (piece.points.size() >= 3) pieces.push_back(std::move(piece));
    }
}

// The vertices and triangles of one piece revolved in c steps.
void buildPieceMesh(CompactMesh& mesh, const RevolvePiece& piece, int c) {
    const int n = int(piece.points.size());
    const int poles = int(piece.startPole) + int(piece.endPole);
    const int rings = n - poles;
    const int numVertices = n * c - poles * (c - 1);
    std::vector<float> positions;
    positions.reserve(std::size_t(numVertices) * 3);
    auto pole = [&](const vnLinear::Point2& p) {
        positions.insert(positions.end(), {0.0f, 0.0f, float(p.y)});
    };
    if (piece.startPole) pole(piece.points.front());
    for (int i = piece.startPole ? 1 : 0; i < n - (piece.endPole ? 1 : 0); ++i) {
        const vnLinear::Point2& p = piece.points[std::size_t(i)];
        for (int k = 0; k < c; ++k) {
            const double theta = vnLinear::degreesToRadians(double(k) / c * 360.0);
            // k = 0 is written as (x, 0, y): no rounding of cos 0 and sin 0.
            const double x = k == 0 ? p.x : p.x * std::cos(theta), y = k == 0 ? 0.0 : p.x * std::sin(theta);
            positions.insert(positions.end(), {float(x), float(y), float(p.y)});
        }
    }
    if (piece.endPole) pole(piece.points.back());
    mesh.setVertices(numVertices, positions.data());

    std::vector<MeshTriangle> triangles;
    const int first = piece.startPole ? 1 : 0;
    auto R = [&](int ring) { return first + ring * c; };
    if (rings > 0) {
        if (piece.startPole)
            for (int a = 0; a < c; ++a) triangles.emplace_back(0, R(0) + (a + 1) % c, R(0) + a);
        const int bands = poles == 0 ? rings : rings - 1;
        for (int i = 0; i < bands; ++i) {
            const int r0 = R(i), r1 = R((i + 1) % rings);
            for (int a = 0; a < c; ++a) {
                const int b = (a + 1) % c;
                triangles.emplace_back(r0 + b, r1 + b, r1 + a);
                triangles.emplace_back(r0 + a, r0 + b, r1 + a);
            }
        }
        const int last = R(rings - 1);
        if (piece.startPole && !piece.endPole)
            for (int a = 0; a < c; ++a) triangles.emplace_back(last + (a + 1) % c, 0, last + a);
        if (piece.endPole)
            for (int a = 0; a < c; ++a) triangles.emplace_back(numVertices - 1, last + a, last + (a + 1) % c);
    }
    mesh.setTriangles(int(triangles.size()), triangles.data());
}

}  // namespace

void revolvePolyline(vn::Reference<CompactMesh>& out, const Polyline2d& profile, int segments) {
    const int c = std::max(segments, 3);
    // Vertices and triangles are counted in int: a mesh past that is none.
    if (double(profile.getNumPoints()) * c * 2 > double(std::numeric_limits<int>::max() / 3)) {
        out = nullptr;
        return;
    }
    double maxX = -HUGE_VAL;
    for (int i = 0; i < profile.getNumPoints(); ++i) maxX = std::max(maxX, profile.getPoint(i).x);
    if (!(maxX >= kAxisTolerance)) {
        out = nullptr;
        return;
    }
    RevolveProfile analysed;
    analysed.build(profile);
    std::vector<RevolvePiece> pieces;
    analysed.split(pieces);

    std::vector<vn::Reference<CompactMesh>> meshes;
    vn::list<MeshPlacement> placements;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        vn::Reference<CompactMesh> mesh(new CompactMesh());
        buildPieceMesh(*mesh, pieces[p], c);
        addMeshPlacement(placements, mesh.get());
        meshes.push_back(mesh);
    }
    vn::Reference<CompactMesh> merged(new CompactMesh());
    meshMerge(*merged, placements);
    out = merged;
}

}  // namespace vnGeom
