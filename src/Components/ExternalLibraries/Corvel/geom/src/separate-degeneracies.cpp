// Separation of near-degenerate features before the edge-face search.
#include <algorithm>
#include <boost/random/mersenne_twister.hpp>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"
#include "ExternalLibraries/Corvel/geom/src/tree-pairs.h"

namespace corvel {

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;
using v3 = vec_t<3, double>;

namespace {

v3 unit_or_x(const v3& v) {
    const double l = length(v);
    return l == 0 ? v3(1, 0, 0) : v / l;
}

segment_t<3> edge_segment(const MyMesh& mesh, EdgeHandle e) {
    return segment_t<3>(to_vec(mesh.point(mesh.to_vertex_handle(mesh.halfedge_handle(e, 0)))),
                        to_vec(mesh.point(mesh.to_vertex_handle(mesh.halfedge_handle(e, 1)))));
}

void corners(const MyMesh& mesh, FaceHandle f, VertexHandle c[3]) {
    const HalfedgeHandle h = mesh.halfedge_handle(f);
    c[0] = mesh.to_vertex_handle(h);
    c[1] = mesh.to_vertex_handle(mesh.next_halfedge_handle(h));
    c[2] = mesh.from_vertex_handle(h);
}

triangle_t<3> face_triangle(const MyMesh& mesh, FaceHandle f) {
    VertexHandle c[3];
    corners(mesh, f, c);
    return triangle_t<3>(to_vec(mesh.point(c[0])), to_vec(mesh.point(c[1])), to_vec(mesh.point(c[2])));
}

const MyMesh& mesh_of(const void* m) { return *static_cast<const MyMesh*>(m); }

template <class T>
box_t<3, double> box_of(const T& element, int n, double grow) {
    box_t<3, double> box;
    for (int i = 0; i < n; ++i) box.enlarge(element[i]);
    box.min -= v3(grow);
    box.max += v3(grow);
    return box;
}

// The step's working state: the element lists, their trees, the generator
// and the budget.
class Separator {
public:
    Separator(MyMesh& mesh, double min_dist, double max_move, long budget,
              std::vector<EFIntersection>* crossings = nullptr)
        : mesh_(mesh), min_dist_(min_dist), max_move_(max_move), budget_(budget), crossings_(crossings) {}

    // True when nothing moved: the crossings, if asked for, are then those
    // the last pass met.
    bool run() {
        for (;;) {
            pass();
            rebuild();
            if (!run_phases()) return still_;  // true means: the topology changed, start over
        }
    }

    // After run() returned true: the tree of the last pass, face i at leaf
    // index i, as fresh as a new one over the mesh.
    std::unique_ptr<abb_tree_t<3, 2>> take_triangle_tree() { return std::move(triangle_tree_); }

private:
    // A face as the sweep over close face pairs sees it. Each edge and
    // vertex belongs to the first face in index order that has it, so a
    // pair of faces stands for the pairs of their own edges and vertices.
    // Edge k runs from corner k + 2 to corner k (mod 3).
    struct FaceInfo {
        std::int32_t corner[3];
        std::int32_t edge[3];
        std::uint16_t owns = 0;   // bit k: edge k; bit 3 + k: corner k
        std::uint16_t first = 0;  // bit k: edge k's segment starts at corner k
    };

    // One crossing the sweep found: edge, leaf position of the face, hit.
    struct SweptHit {
        std::int32_t edge;
        std::uint32_t leaf;
        ray_intersection_result_t<3> hit;
    };

    MyMesh& mesh_;
    double min_dist_, max_move_;
    long budget_;
    long spent_ = 0;  // moves
    long passes_ = 0;
    boost::random::mt19937 rng_{5489u};
    std::unique_ptr<abb_tree_t<3, 1>> segment_tree_;
    std::unique_ptr<abb_tree_t<3, 0>> point_tree_;
    std::unique_ptr<abb_tree_t<3, 2>> triangle_tree_;
    // Where each element's leaf is: the leaves hold the elements as the
    // trees know them, so no second copy is kept.
    std::vector<std::uint32_t> segment_leaf_, point_leaf_, triangle_leaf_;
    // Nothing moved since the trees were built: the mesh is as they hold it,
    // and the crossings each edge's query meets are the final ones.
    bool still_ = true;
    std::vector<EFIntersection>* crossings_;
    // Query results, kept between queries so each one allocates nothing.
    std::vector<const abb_leaf_t<3, 1>*> near_edges_;
    std::vector<const abb_leaf_t<3, 0>*> near_vertices_;
    std::vector<ray_intersection_result_t<3>> hits_;

    // The elements whose last query of the first phase found nothing to
    // move and whose query would still find the same: nothing it meets has
    // moved since. A pass asks only the others; the answers, and so the
    // moves and the draws, are those of asking every element. Moves are
    // few and local where the features do not come apart, and each pass
    // over the whole mesh was most of the separation's time.
    std::vector<char> edge_settled_, face_settled_;
    double reject_ = 0, unsettle_reach_ = 0;
    std::vector<const abb_leaf_t<3, 1>*> unsettled_edges_;
    std::vector<const abb_leaf_t<3, 2>*> unsettled_faces_;

    // The sweep: while nothing moved since the rebuild, one walk over the
    // close face pairs answers every element's query of the first passes,
    // and the segment and point trees are built only once an element needs
    // its own query.
    bool sweepable_ = false;
    std::vector<FaceInfo> faces_;  // in the face tree's leaf order
    int first_edge_near_edge_ = 0;
    int first_face_near_vertex_ = 0;
    std::vector<SweptHit> swept_hits_;       // by edge, then leaf position
    std::vector<std::int32_t> close_edges_;  // edges with two crossings close together

    // Whether the n points of an element come into box. The trees' leaf
    // boxes hold every place an element has been since the rebuild, so a
    // query meets many that have since moved away; those farther from the
    // queried element than min_dist by far more than the rounding of the
    // distances (reject_) are passed over before the exact test, which
    // would find them as far.
    template <class T>
    static bool meets(const box_t<3, double>& box, const T& element, int n) {
        for (int a = 0; a < 3; ++a) {
            double lo = element[0][a], hi = lo;
            for (int k = 1; k < n; ++k) {
                lo = std::min(lo, element[k][a]);
                hi = std::max(hi, element[k][a]);
            }
            if (lo > box.max[a] || hi < box.min[a]) return false;
        }
        return true;
    }

    // Counts one more against limit; past it, gives up with what ran out.
    static void count(long& used, long limit, const char* what) {
        if (++used > limit)
            throw data_error(format("separate_degeneracies: gave up after %ld %s", limit, what));
    }

    void spend_on_a_move() {
        count(spent_, budget_, "moves; the mesh has too many near-degenerate features");
        still_ = false;
    }

    // A pass queries every element (a rebuild builds every tree): its work
    // grows with the mesh, where a move's grows with the log of it. Moves
    // that do not settle went on pass after pass until the budget of moves
    // ran out, in time of the square of the mesh. No separation among the
    // tests and the benchmarks took more than 17 passes and 2 rebuilds, nor
    // one of 142 real models more than 6.
    static constexpr long kMaxPasses = 64;
    // Where the features come apart, the moves of a pass soon grow fewer
    // than ever before; where they do not, they hover. Of 142 real models
    // and the tests no separation went more than 7 passes without a new
    // fewest; fuzzed soups go on so for 60 passes over thousands of faces.
    static constexpr long kPassesWithoutFewerMoves = 16;
    long moves_before_pass_ = 0, fewest_moves_ = 0, passes_without_fewer_ = 0;

    void pass() {
        static const char* const kWhat =
            "passes over the mesh; its near-degenerate features do not come apart";
        const long moves = spent_ - moves_before_pass_;
        moves_before_pass_ = spent_;
        if (moves > 0 && (fewest_moves_ == 0 || moves < fewest_moves_)) {
            fewest_moves_ = moves;
            passes_without_fewer_ = 0;
        } else if (fewest_moves_ > 0 && ++passes_without_fewer_ >= kPassesWithoutFewerMoves) {
            throw data_error(format("separate_degeneracies: gave up after %ld %s", passes_, kWhat));
        }
        count(passes_, kMaxPasses, kWhat);
    }

    // Keeps the crossings of edge e's query that share no corner with it, in
    // the order the tree gave them.
    void collect(const EdgeHandle e, VertexHandle va, VertexHandle vb,
                 const std::vector<ray_intersection_result_t<3>>& hits) {
        for (const auto& hit : hits) {
            const FaceHandle f(hit.leaf->index);
            bool touches = false;
            for (auto v = mesh_.cfv_iter(f); v.is_valid(); ++v) touches |= *v == va || *v == vb;
            if (!touches) record(e, hit);
        }
    }

    void record(const EdgeHandle e, const ray_intersection_result_t<3>& hit) {
        EFIntersection r;
        r.type = EFIntersection::edge_face;
        r.edge = e;
        r.face = FaceHandle(hit.leaf->index);
        r.t = hit.t;
        r.barycentric = hit.barycentric;
        r.point = hit.point;
        crossings_->push_back(std::move(r));
    }

    double draw() {
        for (;;) {
            const double u = static_cast<double>(rng_());
            const double r = min_dist_ + (max_move_ - min_dist_) * u / 4294967296.0;
            if (r < max_move_) return r;
        }
    }

    // The tree over the count elements element(mesh, i) read straight from
    // the mesh, with where each element's leaf is.
    template <class Tree>
    void build(std::unique_ptr<Tree>& tree, std::vector<std::uint32_t>& leaf_of, std::size_t count,
               typename Tree::element_fn element) {
        tree = std::make_unique<Tree>(std::vector<typename Tree::primitive_type>());
        tree->init(count, element, &mesh_);
        leaf_of.assign(count, 0);
        for (std::size_t p = 0; p < tree->leaves.size(); ++p)
            leaf_of[static_cast<std::size_t>(tree->leaves[p].index)] = static_cast<std::uint32_t>(p);
    }

    void rebuild() {
        still_ = true;
        edge_settled_.assign(mesh_.n_edges(), 0);
        face_settled_.assign(mesh_.n_faces(), 0);
        segment_tree_.reset();
        point_tree_.reset();
        triangle_tree_.reset();
        faces_.clear();
        build(triangle_tree_, triangle_leaf_, mesh_.n_faces(), [](const void* m, std::size_t f) {
            return face_triangle(mesh_of(m), FaceHandle(static_cast<int>(f)));
        });
        const box_t<3, double>& all = triangle_tree_->box();
        const double reach = std::max({std::fabs(all.min[0]), std::fabs(all.min[1]), std::fabs(all.min[2]),
                                       std::fabs(all.max[0]), std::fabs(all.max[1]), std::fabs(all.max[2])});
        reject_ = min_dist_ + 1e-10 * (1 + reach);
        unsettle_reach_ = 2 * std::max(min_dist_, 0.0) + 1e-11 * (1 + reach);
        sweepable_ = describe_faces();
        if (!sweepable_) ensure_trees();
    }

    // The segment and point trees, built from the mesh as the rebuild found
    // it (nothing has moved before they are needed): the same trees as if
    // built then.
    void ensure_trees() {
        if (segment_tree_) return;
        build(segment_tree_, segment_leaf_, mesh_.n_edges(), [](const void* m, std::size_t e) {
            return edge_segment(mesh_of(m), EdgeHandle(static_cast<int>(e)));
        });
        build(point_tree_, point_leaf_, mesh_.n_vertices(), [](const void* m, std::size_t v) {
            return to_vec(mesh_of(m).point(VertexHandle(static_cast<int>(v))));
        });
    }

    // Fills faces_; false when the sweep cannot stand for the queries: an
    // element is deleted or on no face, or a position is not finite.
    bool describe_faces() {
        if (!std::isfinite(min_dist_) || mesh_.n_faces() < 2) return false;
        for (VertexHandle v : mesh_.all_vertices()) {
            const auto& p = mesh_.point(v);
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
            if (mesh_.has_vertex_status() && mesh_.status(v).deleted()) return false;
        }
        if (mesh_.has_edge_status())
            for (EdgeHandle e : mesh_.all_edges())
                if (mesh_.status(e).deleted()) return false;
        if (mesh_.has_face_status())
            for (FaceHandle f : mesh_.all_faces())
                if (mesh_.status(f).deleted()) return false;
        std::vector<char> edge_seen(mesh_.n_edges(), 0), vertex_seen(mesh_.n_vertices(), 0);
        std::size_t edges = 0, vertices = 0;
        faces_.resize(mesh_.n_faces());
        for (std::size_t f = 0; f < faces_.size(); ++f) {
            FaceInfo& info = faces_[triangle_leaf_[f]];
            HalfedgeHandle h = mesh_.halfedge_handle(FaceHandle(static_cast<int>(f)));
            for (int k = 0; k < 3; ++k, h = mesh_.next_halfedge_handle(h)) {
                const EdgeHandle e = mesh_.edge_handle(h);
                const VertexHandle v = mesh_.to_vertex_handle(h);
                info.corner[k] = v.idx();
                info.edge[k] = e.idx();
                if (mesh_.halfedge_handle(e, 0) == h) info.first |= static_cast<std::uint16_t>(1u << k);
                if (!edge_seen[static_cast<std::size_t>(e.idx())]) {
                    edge_seen[static_cast<std::size_t>(e.idx())] = 1;
                    info.owns |= static_cast<std::uint16_t>(1u << k);
                    ++edges;
                }
                if (!vertex_seen[static_cast<std::size_t>(v.idx())]) {
                    vertex_seen[static_cast<std::size_t>(v.idx())] = 1;
                    info.owns |= static_cast<std::uint16_t>(1u << (3 + k));
                    ++vertices;
                }
            }
        }
        if (edges != mesh_.n_edges() || vertices != mesh_.n_vertices()) {
            faces_.clear();
            return false;
        }
        return true;
    }

    // Edge k of a face as its segment, with the vertices at its ends.
    static segment_t<3> face_edge(const FaceInfo& info, const triangle_t<3>& tri, int k, int ends[2]) {
        const int from = (k + 2) % 3;
        const bool first = info.first & (1u << k);
        const int s0 = first ? k : from, s1 = first ? from : k;
        ends[0] = info.corner[s0];
        ends[1] = info.corner[s1];
        return segment_t<3>(tri[s0], tri[s1]);
    }

    // One walk over the close face pairs in place of each element's query
    // from the first passes: the first edge with an edge too close, the
    // first face with a vertex too close, and every edge's crossings with
    // the faces it does not touch. The exact tests of the queries decide,
    // on the elements the queries would meet; only the order of meeting
    // differs, and the hits are put back into the tree's order.
    void sweep() {
        first_edge_near_edge_ = static_cast<int>(mesh_.n_edges());
        first_face_near_vertex_ = static_cast<int>(mesh_.n_faces());
        swept_hits_.clear();
        close_edges_.clear();
        const abb_tree_t<3, 2>& tree = *triangle_tree_;
        const box_t<3, double>& box = tree.box();
        const double reach = std::max({std::fabs(box.min[0]), std::fabs(box.min[1]), std::fabs(box.min[2]),
                                       std::fabs(box.max[0]), std::fabs(box.max[1]), std::fabs(box.max[2])});
        // Above min_dist by far more than the rounding of the queries'
        // boxes and of the segment test's slab parameters.
        const double margin = std::max(min_dist_, 0.0) + 1e-11 * (1 + 2 * reach);
        for_close_leaf_pairs(tree, margin, [&](std::size_t p, std::size_t q) {
            sweep_pair(tree, p, q, margin);
            sweep_pair(tree, q, p, margin);
        });
        std::sort(swept_hits_.begin(), swept_hits_.end(), [](const SweptHit& x, const SweptHit& y) {
            return x.edge != y.edge ? x.edge < y.edge : x.leaf < y.leaf;
        });
        // An edge whose crossings come closer than min_dist takes its own
        // query: the faces it touches, which the sweep leaves out, decide
        // which pairs are next to each other.
        std::vector<double> ts;
        for (std::size_t i = 0; i < swept_hits_.size();) {
            std::size_t j = i;
            ts.clear();
            while (j < swept_hits_.size() && swept_hits_[j].edge == swept_hits_[i].edge)
                ts.push_back(swept_hits_[j++].hit.t);
            std::stable_sort(ts.begin(), ts.end());
            const EdgeHandle e(swept_hits_[i].edge);
            const v3 a = to_vec(mesh_.point(mesh_.to_vertex_handle(mesh_.halfedge_handle(e, 0))));
            const v3 b = to_vec(mesh_.point(mesh_.to_vertex_handle(mesh_.halfedge_handle(e, 1))));
            for (std::size_t k = 0; k + 1 < ts.size(); ++k)
                if ((ts[k + 1] - ts[k]) * length(b - a) < min_dist_) {
                    close_edges_.push_back(e.idx());
                    break;
                }
            i = j;
        }
    }

    // The queries of face p's own elements against the elements of face q.
    void sweep_pair(const abb_tree_t<3, 2>& tree, std::size_t p, std::size_t q, double margin) {
        const abb_leaf_t<3, 2>& lp = tree.leaves[p];
        const abb_leaf_t<3, 2>& lq = tree.leaves[q];
        const FaceInfo& fp = faces_[p];
        const FaceInfo& fq = faces_[q];
        const triangle_t<3>& tp = tree.primitive(lp);
        const triangle_t<3>& tq = tree.primitive(lq);
        auto corner_of = [](const FaceInfo& f, int v) {
            return f.corner[0] == v || f.corner[1] == v || f.corner[2] == v;
        };
        // Face q's own edges (no arrays of points: zeroing them costs more
        // than the tests).
        int count = 0, own_q[3];
        for (int l = 0; l < 3; ++l)
            if (fq.owns & (1u << l)) own_q[count++] = l;
        const v3 tlo = vmin(vmin(tq[0], tq[1]), tq[2]), thi = vmax(vmax(tq[0], tq[1]), tq[2]);
        const v3 grow(min_dist_);
        for (int k = 0; k < 3; ++k) {
            if (!(fp.owns & (1u << k))) continue;
            const int i = fp.edge[k];
            int ends[2];
            const segment_t<3> si = face_edge(fp, tp, k, ends);
            const v3 lo = vmin(si[0], si[1]), hi = vmax(si[0], si[1]);
            // Edges against edges; the query box as box_of makes it.
            if (i < first_edge_near_edge_) {
                const v3 qlo = lo - grow, qhi = hi + grow;
                for (int n = 0; n < count; ++n) {
                    const int l = own_q[n];
                    const int a0 = fq.corner[(l + 2) % 3], a1 = fq.corner[l];
                    if (ends[0] == a0 || ends[0] == a1 || ends[1] == a0 || ends[1] == a1) continue;
                    // The edge's leaf box in the edge tree: the box of its two ends.
                    const v3 lo_q = vmin(tq[(l + 2) % 3], tq[l]), hi_q = vmax(tq[(l + 2) % 3], tq[l]);
                    bool meets = true;
                    for (int a = 0; a < 3; ++a) meets &= !(lo_q[a] > qhi[a] || hi_q[a] < qlo[a]);
                    int other[2];
                    if (meets && segment_segment_distance(si, face_edge(fq, tq, l, other)) < min_dist_) {
                        first_edge_near_edge_ = i;
                        break;
                    }
                }
            }
            // The edge's crossing with face q, unless it touches q.
            if (corner_of(fq, ends[0]) || corner_of(fq, ends[1])) continue;
            bool meets = true;
            for (int a = 0; a < 3; ++a) meets &= lo[a] - margin <= thi[a] && tlo[a] <= hi[a] + margin;
            if (!meets) continue;
            ray_intersection_result_t<3> hit;
            if (tree.segment_meets_leaf(tree.segment_ray(si[0], si[1]), lq, hit))
                swept_hits_.push_back({i, static_cast<std::uint32_t>(q), hit});
        }
        // Face p against the vertices of face q.
        if (lp.index >= first_face_near_vertex_ || !(fq.owns >> 3)) return;
        const v3 qlo = vmin(vmin(tp[0], tp[1]), tp[2]) - grow, qhi = vmax(vmax(tp[0], tp[1]), tp[2]) + grow;
        for (int l = 0; l < 3; ++l) {
            if (!(fq.owns & (1u << (3 + l)))) continue;
            const v3& v = tq[l];
            bool inside = true;
            for (int a = 0; a < 3; ++a) inside &= !(v[a] > qhi[a] || v[a] < qlo[a]);
            if (!inside || corner_of(fp, fq.corner[l])) continue;
            const v3 n = unit_or_x(cross(tp[1] - tp[0], tp[2] - tp[0]));
            if (plane_distance(v, plane_t(tp[0], n)) < min_dist_ &&
                triangle_point_distance(v, tp) < min_dist_) {
                first_face_near_vertex_ = lp.index;
                return;
            }
        }
    }

    const segment_t<3>& segment(int e) const {
        return segment_tree_->primitive(segment_tree_->leaves[segment_leaf_[static_cast<std::size_t>(e)]]);
    }
    // Before the point tree is built, the mesh is as the rebuild found it.
    v3 point(int v) const {
        if (!point_tree_) return to_vec(mesh_.point(VertexHandle(v)));
        return point_tree_->primitive(point_tree_->leaves[point_leaf_[static_cast<std::size_t>(v)]]);
    }
    const triangle_t<3>& triangle(int f) const {
        return triangle_tree_->primitive(triangle_tree_->leaves[triangle_leaf_[static_cast<std::size_t>(f)]]);
    }

    void move(VertexHandle v, const v3& by) { mesh_.set_point(v, mesh_.point(v) + to_point(by)); }

    void refit(const std::vector<VertexHandle>& moved) {
        std::unordered_set<EdgeHandle, HandleHash> edges(10);
        std::unordered_set<FaceHandle, HandleHash> faces(10);
        for (VertexHandle v : moved) {
            const v3 was = point(v.idx());
            point_tree_->update_leaf(v.idx(), was, to_vec(mesh_.point(v)));
            for (FaceHandle f : get_incident_faces(mesh_, v)) faces.insert(f);
            for (EdgeHandle e : get_incident_edges(mesh_, v)) edges.insert(e);
        }
        for (EdgeHandle e : edges) {
            const segment_t<3> was = segment(e.idx());
            segment_tree_->update_leaf(e.idx(), was, edge_segment(mesh_, e));
        }
        for (FaceHandle f : faces) {
            const triangle_t<3> was = triangle(f.idx());
            triangle_tree_->update_leaf(f.idx(), was, face_triangle(mesh_, f));
        }
        unsettle(moved, edges);
    }

    // An edge's query meets the edges whose leaf boxes (every place they
    // have been since the rebuild) come within min_dist of its segment's
    // box, and a face's the vertices whose leaf boxes come within min_dist
    // of its triangle's: those near a moved element's leaf box, by twice
    // that and the rounding of the boxes, are asked again.
    void unsettle(const std::vector<VertexHandle>& moved,
                  const std::unordered_set<EdgeHandle, HandleHash>& edges) {
        // One query over the box of all the moved elements: they lie close
        // together, around the vertices of one move.
        const auto near = [&](const auto& from, const std::vector<std::uint32_t>& leaf_of,
                              const auto& elements, const auto& to, auto& found, std::vector<char>& settled) {
            box_t<3, double> box;
            for (const auto element : elements)
                box.enlarge(from.leaf_box(from.leaves[leaf_of[static_cast<std::size_t>(element.idx())]]));
            if (box.empty()) return;
            box.min -= v3(unsettle_reach_);
            box.max += v3(unsettle_reach_);
            found.clear();
            to.intersect_box(box, found);
            for (const auto* leaf : found) settled[static_cast<std::size_t>(leaf->index)] = 0;
        };
        near(*segment_tree_, segment_leaf_, edges, *segment_tree_, unsettled_edges_, edge_settled_);
        near(*point_tree_, point_leaf_, moved, *triangle_tree_, unsettled_faces_, face_settled_);
    }

    bool share_vertex(EdgeHandle a, EdgeHandle b) const {
        const VertexHandle a0 = mesh_.to_vertex_handle(mesh_.halfedge_handle(a, 0));
        const VertexHandle a1 = mesh_.to_vertex_handle(mesh_.halfedge_handle(a, 1));
        const VertexHandle b0 = mesh_.to_vertex_handle(mesh_.halfedge_handle(b, 0));
        const VertexHandle b1 = mesh_.to_vertex_handle(mesh_.halfedge_handle(b, 1));
        return a0 == b0 || a0 == b1 || a1 == b0 || a1 == b1;
    }

    std::vector<VertexHandle> ends(EdgeHandle e) const {
        return {mesh_.to_vertex_handle(mesh_.halfedge_handle(e, 0)),
                mesh_.to_vertex_handle(mesh_.halfedge_handle(e, 1))};
    }

    // One move for edge i against a close edge, or false.
    bool edge_against_edges(int i) {
        std::vector<const abb_leaf_t<3, 1>*>& found = near_edges_;
        found.clear();
        const segment_t<3> si = segment(i);
        segment_tree_->intersect_box(box_of(si, 2, min_dist_), found);
        const box_t<3, double> near = box_of(si, 2, reject_);
        for (const auto* leaf : found) {
            const int j = leaf->index;
            if (j == i || j >= static_cast<int>(mesh_.n_edges()) ||
                share_vertex(EdgeHandle(i), EdgeHandle(j)))
                continue;
            const segment_t<3>& sj = segment_tree_->primitive(*leaf);
            if (!meets(near, sj, 2)) continue;
            if (!(segment_segment_distance(si, sj) < min_dist_)) continue;
            spend_on_a_move();
            separate_edges(mesh_, EdgeHandle(i), EdgeHandle(j), draw());
            std::vector<VertexHandle> moved = ends(EdgeHandle(i));
            for (VertexHandle v : ends(EdgeHandle(j))) moved.push_back(v);
            refit(moved);
            return true;
        }
        return false;
    }

    // One move for face f against a vertex too close to it, or false.
    bool face_against_vertices(int f) {
        const triangle_t<3> tri = triangle(f);
        std::vector<const abb_leaf_t<3, 0>*>& found = near_vertices_;
        found.clear();
        point_tree_->intersect_box(box_of(tri, 3, min_dist_), found);
        const box_t<3, double> near = box_of(tri, 3, reject_);
        VertexHandle c[3];
        corners(mesh_, FaceHandle(f), c);
        const v3 n = unit_or_x(cross(tri[1] - tri[0], tri[2] - tri[0]));
        for (const auto* leaf : found) {
            const VertexHandle v(leaf->index);
            if (leaf->index >= static_cast<int>(mesh_.n_vertices()) || v == c[0] || v == c[1] || v == c[2])
                continue;
            const v3& p = point_tree_->primitive(*leaf);
            if (!meets(near, &p, 1)) continue;
            if (!(plane_distance(p, plane_t(tri[0], n)) < min_dist_ &&
                  triangle_point_distance(p, tri) < min_dist_))
                continue;
            spend_on_a_move();
            double r = draw();
            if (dot(n, p - tri[0]) < 0) r = -r;
            move(v, n * r);
            for (VertexHandle corner : c) move(corner, n * -r);
            refit({v, c[0], c[1], c[2]});
            return true;
        }
        return false;
    }

    // Returns 0 when nothing moved, 1 when a move was made, 2 when a corner
    // cut changed the topology.
    int edge_crossings(int e_index) {
        const EdgeHandle e(e_index);
        const VertexHandle ab[2] = {mesh_.to_vertex_handle(mesh_.halfedge_handle(e, 0)),
                                    mesh_.to_vertex_handle(mesh_.halfedge_handle(e, 1))};
        const v3 a = point(ab[0].idx()), b = point(ab[1].idx());
        std::vector<ray_intersection_result_t<3>>& hits = hits_;
        hits.clear();
        triangle_tree_->ray_intersection(a, b, hits);
        if (crossings_ && still_) collect(e, ab[0], ab[1], hits);
        std::stable_sort(hits.begin(), hits.end(),
                         [](const ray_intersection_result_t<3>& x, const ray_intersection_result_t<3>& y) {
                             return x.t < y.t;
                         });
        const v3 ue = unit_or_x(b - a);
        for (std::size_t k = 0; k + 1 < hits.size(); ++k) {
            if (!((hits[k + 1].t - hits[k].t) * length(b - a) < min_dist_)) continue;
            FaceHandle f1(hits[k].leaf->index), f2(hits[k + 1].leaf->index);
            VertexHandle c1[3], c2[3];
            corners(mesh_, f1, c1);
            corners(mesh_, f2, c2);
            auto has = [](const VertexHandle* c, VertexHandle v) {
                return c[0] == v || c[1] == v || c[2] == v;
            };
            if (has(c1, ab[0]) || has(c1, ab[1]) || has(c2, ab[0]) || has(c2, ab[1])) continue;
            int shared = 0;
            for (VertexHandle v : c1) shared += has(c2, v);
            if (shared >= 2) continue;  // the faces share an edge
            VertexHandle common;
            for (VertexHandle v : c1)
                if (!common.is_valid() && has(c2, v)) common = v;
            if (common == ab[0] || common == ab[1]) continue;

            spend_on_a_move();
            if (!common.is_valid()) {
                const double r = draw();
                move_faces(c1, c2, ue * r);
                return 1;
            }
            const double s = corner_ratio(mesh_, e, f1, common) + corner_ratio(mesh_, e, f2, common);
            if (!(s < 0.1)) {
                const double r = draw();
                move_faces(c1, c2, ue * (r / s));
                return 1;
            }
            const v3 pv = point(common.idx());
            double tangent[2];
            v3 m;
            for (int side = 0; side < 2; ++side) {
                const v3 d = hits[k + static_cast<std::size_t>(side)].point - pv;
                const v3 c = cross(ue, d);
                const v3 mm = unit_or_x(cross(c, ue));
                const v3 w = unit_or_x(cross(c, d));
                const double uw = dot(ue, w);
                tangent[side] = std::sqrt(std::clamp(1 - uw * uw, 0.0, 1.0)) / std::fabs(uw);
                if (side == 0) m = mm;
            }
            const double len2 = dot(b - a, b - a);
            const double tv = len2 == 0 ? 0.0 : dot(pv - a, b - a) / len2;
            const double q = (hits[k].t <= tv && tv <= hits[k + 1].t) ? tangent[0] + tangent[1]
                                                                      : std::fabs(tangent[0] - tangent[1]);
            if (q < 0.1) {
                FaceHandle faces[2] = {f1, f2};
                double ratios[2] = {corner_ratio(mesh_, e, f1, common), corner_ratio(mesh_, e, f2, common)};
                for (int side = 0; side < 2; ++side) {
                    if (!(ratios[side] < 0.1)) continue;
                    const auto cut = cut_corner(mesh_, faces[side], common,
                                                hits[k + static_cast<std::size_t>(side)].point);
                    faces[side] = get_face_handle(mesh_, common, cut.first, cut.second);
                    if (faces[side].is_valid()) ratios[side] = corner_ratio(mesh_, e, faces[side], common);
                }
                const double r = draw();
                VertexHandle n1[3], n2[3];
                if (faces[0].is_valid()) corners(mesh_, faces[0], n1);
                if (faces[1].is_valid()) corners(mesh_, faces[1], n2);
                const v3 by = ue * (r / (ratios[0] + ratios[1]));
                for (int i = 0; i < 3; ++i) {
                    if (faces[0].is_valid()) move(n1[i], -by);
                    if (faces[1].is_valid()) move(n2[i], by);
                }
                return 2;
            }
            const double r = draw();
            move(ab[0], m * (r / q));
            move(ab[1], m * (r / q));
            refit({ab[0], ab[1]});
            return 1;
        }
        return 0;
    }

    void move_faces(const VertexHandle* c1, const VertexHandle* c2, const v3& by) {
        for (int i = 0; i < 3; ++i) move(c1[i], -by);
        for (int i = 0; i < 3; ++i) move(c2[i], by);
        refit({c1[0], c1[1], c1[2], c2[0], c2[1], c2[2]});
    }

    // Phases A and B until B moves nothing; true when a corner cut asks for
    // a fresh start.
    bool run_phases() {
        // The sweep answers for the mesh as the rebuild found it, that is
        // while still_ holds.
        const bool swept = sweepable_ && still_;
        if (swept) sweep();
        for (;;) {
            bool moved = true;
            while (moved) {
                pass();
                moved = false;
                const int first_edge = swept && still_ ? first_edge_near_edge_ : 0;
                if (first_edge < static_cast<int>(mesh_.n_edges())) ensure_trees();
                for (int i = first_edge; i < static_cast<int>(mesh_.n_edges()); ++i) {
                    if (edge_settled_[static_cast<std::size_t>(i)]) continue;
                    while (edge_against_edges(i)) moved = true;
                    edge_settled_[static_cast<std::size_t>(i)] = 1;
                }
                const int first_face = swept && still_ ? first_face_near_vertex_ : 0;
                if (first_face < static_cast<int>(mesh_.n_faces())) ensure_trees();
                for (int f = first_face; f < static_cast<int>(mesh_.n_faces()); ++f) {
                    if (face_settled_[static_cast<std::size_t>(f)]) continue;
                    while (face_against_vertices(f)) moved = true;
                    face_settled_[static_cast<std::size_t>(f)] = 1;
                }
            }
            pass();
            if (crossings_) crossings_->clear();
            bool b_moved = false;
            std::size_t next_hit = 0, next_close = 0;
            for (int e = 0; e < static_cast<int>(mesh_.n_edges()); ++e) {
                if (swept && still_) {
                    while (next_close < close_edges_.size() && close_edges_[next_close] < e) ++next_close;
                    const bool close = next_close < close_edges_.size() && close_edges_[next_close] == e;
                    for (; next_hit < swept_hits_.size() && swept_hits_[next_hit].edge == e; ++next_hit)
                        if (!close && crossings_) record(EdgeHandle(e), swept_hits_[next_hit].hit);
                    if (!close) continue;
                }
                ensure_trees();
                for (;;) {
                    const int result = edge_crossings(e);
                    if (result == 2) return true;
                    if (result == 0) break;
                    b_moved = true;
                }
            }
            if (!b_moved) return false;
        }
    }
};

}  // namespace

void separate_degeneracies(MyMesh& mesh, double min_dist, double max_move, long budget) {
    if (budget < 0)
        budget = 100 * static_cast<long>(mesh.n_vertices() + mesh.n_edges() + mesh.n_faces()) + 100;
    Separator(mesh, min_dist, max_move, budget).run();
}

bool separate_degeneracies(MyMesh& mesh, double min_dist, double max_move, long budget,
                           std::vector<EFIntersection>& crossings,
                           std::unique_ptr<abb_tree_t<3, 2>>* face_tree) {
    crossings.clear();
    if (budget < 0)
        budget = 100 * static_cast<long>(mesh.n_vertices() + mesh.n_edges() + mesh.n_faces()) + 100;
    Separator separator(mesh, min_dist, max_move, budget, &crossings);
    if (separator.run()) {
        if (face_tree) *face_tree = separator.take_triangle_tree();
        return true;
    }
    crossings.clear();
    return false;
}

void separate_edges(MyMesh& mesh, const EdgeHandle& a, const EdgeHandle& b, double r) {
    const VertexHandle a0 = mesh.to_vertex_handle(mesh.halfedge_handle(a, 0));
    const VertexHandle a1 = mesh.to_vertex_handle(mesh.halfedge_handle(a, 1));
    const VertexHandle b0 = mesh.to_vertex_handle(mesh.halfedge_handle(b, 0));
    const VertexHandle b1 = mesh.to_vertex_handle(mesh.halfedge_handle(b, 1));
    const v3 pa0 = to_vec(mesh.point(a0)), pa1 = to_vec(mesh.point(a1));
    const v3 pb0 = to_vec(mesh.point(b0)), pb1 = to_vec(mesh.point(b1));
    const v3 da = pa0 - pa1, db = pb0 - pb1;
    v3 n = cross(da, db);
    if (dot(n, n) < 1e-15) {
        const v3 ua = unit_or_x(da);
        const v3 w = pa0 - pb0;
        const double w2 = dot(w, w);
        if (w2 < 1e-20 || std::fabs(std::fabs(dot(w, ua)) / std::sqrt(w2) - 1) < 1e-6) {
            const double x = std::fabs(ua[0]), y = std::fabs(ua[1]), z = std::fabs(ua[2]);
            v3 axis(0, 0, 1);
            if (x < y && x < z)
                axis = v3(1, 0, 0);
            else if (y <= x && y < z)
                axis = v3(0, 1, 0);
            n = cross(ua, axis);
        } else {
            n = cross(w / std::sqrt(w2), ua);
        }
    }
    n = n / length(n);
    for (VertexHandle v : {a0, a1}) mesh.set_point(v, mesh.point(v) + to_point(n * r));
    for (VertexHandle v : {b0, b1}) mesh.set_point(v, mesh.point(v) - to_point(n * r));
}

double corner_ratio(const MyMesh& mesh, EdgeHandle e, FaceHandle f, VertexHandle v) {
    VertexHandle c[3];
    corners(mesh, f, c);
    const triangle_t<3> tri = face_triangle(mesh, f);
    v3 x, normal;
    double param = 0, b1 = 0, b2 = 0;
    const segment_t<3> edge = edge_segment(mesh, e);
    if (intersect_ray_triangle(edge, tri, x, normal, param, b1, b2) != 1) {
        // The test finds no hit for a meeting point just outside the face,
        // nor for an edge shorter than its absolute bound across the plane
        // (any edge of a small enough model); it then writes no point, and
        // the ratio was measured from the origin. The meeting point of the
        // line and the plane is what the ratio needs.
        const v3 n = cross(tri[1] - tri[0], tri[2] - tri[0]);
        const v3 d = edge[1] - edge[0];
        x = edge[0] + d * (dot(n, tri[0] - edge[0]) / dot(n, d));
        const v3 w = barycentric_coordinates(tri, x, 1e-20);
        b1 = w[1];
        b2 = w[2];
    }
    const double beta[3] = {1 - b1 - b2, b1, b2};
    int k = 0;
    while (k < 2 && c[k] != v) ++k;
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    const v3 y = (tri[i] * beta[i] + tri[j] * beta[j]) / (1 - beta[k]);
    const double ratio = length(x - tri[k]) / length(y - tri[k]);
    // No meeting point (a line along the plane, a face without area) or one
    // on the corner itself: the callers' moves are divided by the ratio, and
    // one of them not finite would put the vertices out of reach.
    return std::isfinite(ratio) ? ratio : 1.0;
}

std::pair<VertexHandle, VertexHandle> cut_corner(MyMesh& mesh, const FaceHandle& f, const VertexHandle& v,
                                                 const v3& p) {
    VertexHandle c[3];
    corners(mesh, f, c);
    int k = 0;
    while (k < 2 && c[k] != v) ++k;
    const VertexHandle va = c[(k + 1) % 3], vb = c[(k + 2) % 3];
    EdgeHandle to_a, to_b;
    if (mesh.valence(v) >= 2)
        for (auto h = mesh.voh_cwiter(v); h.is_valid(); ++h) {
            if (mesh.to_vertex_handle(*h) == va) to_a = mesh.edge_handle(*h);
            if (mesh.to_vertex_handle(*h) == vb) to_b = mesh.edge_handle(*h);
        }
    const v3 pv = to_vec(mesh.point(v)), pa = to_vec(mesh.point(va)), pb = to_vec(mesh.point(vb));
    const v3 q = pv + (p - pv) * 2.0;
    const double dist = line_point_distance(segment_t<3>(pa, pb), q);
    const v3 uab = unit_or_x(pb - pa), ud = unit_or_x(p - pv);
    const v3 m = unit_or_x(cross(uab, cross(uab, ud)));
    const v3 na = pa + (pa - pv) * (dist / dot(pa - pv, m));
    const v3 nb = pb + (pb - pv) * (dist / dot(pb - pv, m));
    const VertexHandle wa = mesh.add_vertex(to_point(na)), wb = mesh.add_vertex(to_point(nb));
    if (to_a.is_valid()) mesh.split(to_a, wa);
    if (to_b.is_valid()) mesh.split(to_b, wb);
    return {wa, wb};
}

}  // namespace corvel
