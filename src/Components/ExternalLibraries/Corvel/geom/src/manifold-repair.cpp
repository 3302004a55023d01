// Manifold repair of the triangle soup: orientation patches, zips of sheets
// along chains of non-manifold edges, vertex splitting and the final report.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>
#include <unordered_set>

#include "ExternalLibraries/Corvel/base/src/error.h"
#include "ExternalLibraries/Corvel/geom/src/nonmanifold-mesh.h"

namespace corvel {

namespace {

// Changes only the type: a negative index, such as the -1 of an unset patch, would turn into a
// huge one, so code that may hold -1 tests for it before indexing.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

using NodeSet = std::unordered_set<int>;

// Slot of the edge in the face, or -1.
int edge_slot(const NMFace& face, int edge) {
    for (int k = 0; k < 3; ++k)
        if (face.edges[k] == edge) return k;
    return -1;
}

bool edge_has(const NMEdgeInfo& edge, int v) { return edge.vertices[0] == v || edge.vertices[1] == v; }

// v must be an end of the edge; for any other vertex this yields vertices[0].
int other_end(const NMEdgeInfo& edge, int v) {
    return edge.vertices[0] == v ? edge.vertices[1] : edge.vertices[0];
}

bool pair_has(const vec_t<2, int>& pair, int face) { return pair[0] == face || pair[1] == face; }

// flip_face negates this normal; zip takes the absolute dot product, so its score does not depend
// on how the two faces are turned.
OpenMesh::Vec3d unit_normal(const NonManifoldMesh& soup, int f) {
    const NMFace& face = soup.faces[at(f)];
    const OpenMesh::Vec3d& p0 = soup.points[at(face.vertices[0])];
    const OpenMesh::Vec3d& p1 = soup.points[at(face.vertices[1])];
    const OpenMesh::Vec3d& p2 = soup.points[at(face.vertices[2])];
    return OpenMesh::cross(p1 - p0, p2 - p0).normalized();
}

}  // namespace

// Turns (a, b, c) into (a, c, b). Slot k holds the edge from corner k to the next corner, so ab,
// bc, ca must become ca, bc, ab: slots 0 and 2 swap and slot 1 stays. The face is its own key in
// face_index, so it leaves the index before it changes and is entered again afterwards.
void NonManifoldMesh::flip_face(int f) {
    NMFace& face = faces[at(f)];
    face_index.erase(face);
    std::swap(face.vertices[1], face.vertices[2]);
    std::swap(face.edges[0], face.edges[2]);
    face_index.emplace(face, f);
}

// Two faces agree when they run along their shared edge in opposite directions: (0, 1, 2) and (1,
// 0, 3) need no flip, (0, 1, 2) and (0, 1, 3) do. The first shared edge found decides. Faces
// without one give true, so callers pass faces that share an edge.
bool NonManifoldMesh::needs_flip(int f, int g) const {
    const NMFace& a = faces[at(f)];
    const NMFace& b = faces[at(g)];
    for (int k = 0; k < 3; ++k) {
        const int x = a.vertices[k], y = a.vertices[(k + 1) % 3];
        for (int j = 0; j < 3; ++j) {
            const int u = b.vertices[j], w = b.vertices[(j + 1) % 3];
            if (u == y && w == x) return false;
            if (u == x && w == y) return true;
        }
    }
    return true;
}

// Grows each patch from a seed across edges with fewer than three faces, turning each face to
// match the one it is reached from. Patches therefore end at non-manifold edges, where zip may
// join them later.
void NonManifoldMesh::find_manifold_patches(bool verbose) {
    patches.clear();
    std::vector<char> remaining(faces.size(), 0);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        NMFace& face = faces[f];
        face.patch = -1;
        const int a = face.vertices[0], b = face.vertices[1], c = face.vertices[2];
        // Faces with a negative or repeated vertex cannot seed a patch.
        remaining[f] = a >= 0 && b >= 0 && c >= 0 && a != b && b != c && a != c;
    }

    // Seeds are taken in face order.
    for (std::size_t seed = 0; seed < faces.size(); ++seed) {
        if (!remaining[seed]) continue;
        const int p = static_cast<int>(patches.size());
        std::vector<int> patch;
        // The order faces leave the front decides where a non-orientable
        // patch is cut; it stays that of this hash set.
        NodeSet front(10);
        front.insert(static_cast<int>(seed));
        std::size_t flips = 0;
        while (!front.empty()) {
            const int m = *front.begin();
            front.erase(front.begin());
            patch.push_back(m);
            faces[at(m)].patch = p;
            remaining[at(m)] = 0;
            for (int k = 0; k < 3; ++k) {
                const NMEdgeInfo& edge = edges[at(faces[at(m)].edges[k])];
                if (edge.faces.size() >= 3) continue;
                for (int g : edge.faces) {
                    // A face waiting in the front has no patch yet and can be tested again from
                    // another neighbour; in an orientable patch it already agrees by then and is
                    // not flipped back.
                    if (g == m || faces[at(g)].patch == p) continue;
                    if (needs_flip(m, g)) {
                        flip_face(g);
                        ++flips;
                    }
                    front.insert(g);
                }
            }
        }
        // The orientation most faces hold wins; a tie keeps the seed's.
        if (flips > patch.size() / 2)
            for (int f : patch) flip_face(f);
        patches.push_back(std::move(patch));
    }
    if (verbose) log_printf("found %d manifold patches.\n", static_cast<int>(patches.size()));
}

// Steps from face to the next one around v, through the face's other edge at v. The edge argument
// moves on to that edge even when the step is then refused, so callers can tell where a walk
// stopped. With use_pairs the step also passes a non-manifold edge, to the partner zip gave the
// face.
bool NonManifoldMesh::step_around_vertex(int& edge, int& face, int v, bool use_pairs) const {
    const NMFace& here = faces[at(face)];
    int c = -1;
    for (int k = 0; k < 3; ++k)
        if (here.edges[k] != edge && edge_has(edges[at(here.edges[k])], v)) c = here.edges[k];
    if (c == -1) return false;
    edge = c;

    const NMEdgeInfo& info = edges[at(c)];
    if (info.faces.size() == 2) {
        const int g = info.faces[0] == face ? info.faces[1] : info.faces[0];
        // Treats the cut through a non-orientable patch like a boundary: faces turned against each
        // other are not neighbours in a fan.
        if (needs_flip(face, g)) return false;
        face = g;
        return true;
    }
    if (!use_pairs) return false;
    for (const auto& pair : info.pairs) {
        if (!pair_has(pair, face)) continue;
        const int partner = pair[0] == face ? pair[1] : pair[0];
        if (partner == -1) return false;
        face = partner;
        return true;
    }
    return false;
}

// Groups non-manifold edges into chains along which the same sheets run. sheets[z][k][s] is the
// face of sheet s at edge k of chain z. A sheet keeps its column s because each new row is filled
// by walking from the faces of the row before, in their order, around the common vertex.
void NonManifoldMesh::find_zips(std::vector<std::vector<int>>& chains,
                                std::vector<std::vector<std::vector<int>>>& sheets, bool verbose) const {
    std::set<int> pending;
    for (std::size_t e = 0; e < edges.size(); ++e)
        if (edges[e].faces.size() >= 3) pending.insert(static_cast<int>(e));
    if (verbose) log_printf("found %d non-manifold edges.\n", static_cast<int>(pending.size()));

    std::vector<int> nonmanifold_at_f, reached;
    while (!pending.empty()) {
        const int e0 = *pending.begin();
        pending.erase(pending.begin());
        std::vector<int> chain{e0};
        std::vector<std::vector<int>> table{edges[at(e0)].faces};
        int f = edges[at(e0)].vertices[0];
        bool reversed = false;
        // Each pass either grows the chain, turns it round once, or ends it;
        // a chain cannot hold more edges than the soup has.
        while (chain.size() <= edges.size()) {
            nonmanifold_at_f.clear();
            for (int e : vertex_edges[at(f)])
                if (edges[at(e)].faces.size() >= 3) nonmanifold_at_f.push_back(e);
            bool grown = false;
            // With one non-manifold edge at f the chain has nowhere to go, and with three or more
            // it branches; either way it ends here.
            if (nonmanifold_at_f.size() == 2) {
                const int c = nonmanifold_at_f[0] == chain.back() ? nonmanifold_at_f[1] : nonmanifold_at_f[0];
                if (c == chain.front()) break;  // a closed loop
                reached.clear();
                bool all_reach = true;
                for (int q : table.back()) {
                    int edge = chain.back(), face = q;
                    // A fan around f has at most as many faces as f has.
                    for (std::size_t steps = 0; steps <= vertex_faces[at(f)].size(); ++steps)
                        if (!step_around_vertex(edge, face, f, false)) break;
                    // The refused step has still moved edge on. It is c when the sheet runs on
                    // along the chain; a boundary, an orientation cut or a return to the starting
                    // edge leaves another value, and one such sheet stops the chain for all.
                    if (edge != c) {
                        all_reach = false;
                        break;
                    }
                    reached.push_back(face);
                }
                if (all_reach) {
                    table.push_back(reached);
                    chain.push_back(c);
                    pending.erase(c);
                    f = other_end(edges[at(c)], f);
                    grown = true;
                }
            }
            if (grown) continue;
            if (reversed) break;
            // Growth from the first end is over. Reversing brings e0 to the back, so the same loop
            // can extend the other end: e0, e1, e2 becomes e2, e1, e0 and goes on from vertices[1]
            // of e0. The table turns too, keeping row k with edge k.
            f = edges[at(e0)].vertices[1];
            std::reverse(chain.begin(), chain.end());
            std::reverse(table.begin(), table.end());
            reversed = true;
        }
        chains.push_back(std::move(chain));
        sheets.push_back(std::move(table));
    }
    if (verbose) log_printf("found %d zips.\n", static_cast<int>(chains.size()));
}

// Pairs sheets greedily. Every two sheets of a chain form a candidate, so 4 sheets give 6, and an
// accepted pair can bar later ones through can_zip. The result is stored as face pairs on the
// edges, which vertex_fans then walks across.
void NonManifoldMesh::zip(bool verbose) {
    std::vector<std::vector<int>> chains;
    std::vector<std::vector<std::vector<int>>> sheets;
    find_zips(chains, sheets, verbose);

    // Flat, long contact between two sheets scores high.
    std::vector<Prioritize<MergeInfo, double>> heap;
    for (std::size_t z = 0; z < chains.size(); ++z) {
        const int n = static_cast<int>(sheets[z][0].size());
        for (int b = 0; b < n; ++b) {
            for (int i = b + 1; i < n; ++i) {
                // An edge of length 2 adds 2 for coplanar sheets, 1 for sheets at 60 degrees and 0
                // for perpendicular ones.
                double priority = 0;
                for (std::size_t k = 0; k < chains[z].size(); ++k) {
                    const NMEdgeInfo& edge = edges[at(chains[z][k])];
                    const double len = (points[at(edge.vertices[1])] - points[at(edge.vertices[0])]).norm();
                    const double c = std::fabs(OpenMesh::dot(unit_normal(*this, sheets[z][k][at(b)]),
                                                             unit_normal(*this, sheets[z][k][at(i)])));
                    // A zero-area face has no normal; a NaN would break the heap order.
                    if (std::isfinite(c)) priority += len * c;
                }
                MergeInfo info;
                info.zip_index = static_cast<int>(z);
                info.first_sheet = b;
                info.second_sheet = i;
                heap.emplace_back(info, priority);
            }
        }
    }
    std::make_heap(heap.begin(), heap.end());

    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end());
        const MergeInfo info = heap.back().value;
        heap.pop_back();
        const std::vector<int>& chain = chains[at(info.zip_index)];
        const std::vector<std::vector<int>>& table = sheets[at(info.zip_index)];
        const int fb = table[0][at(info.first_sheet)];
        const int fi = table[0][at(info.second_sheet)];
        const bool flip = needs_flip(fb, fi);
        // Read afresh for each candidate, because earlier merges move faces to other patches and
        // may flip them.
        const int pb = faces[at(fb)].patch, pi = faces[at(fi)].patch;
        // A patch cannot be turned against itself, so sheets of one patch that disagree stay
        // unzipped.
        if (flip && pb == pi) continue;
        if (!can_zip(chain, table, info.first_sheet, info.second_sheet)) continue;

        if (pb != pi && pb >= 0 && pi >= 0) {
            // The smaller patch joins the larger; on equal sizes fi's moves.
            const bool b_smaller = patches[at(pb)].size() < patches[at(pi)].size();
            const int from = b_smaller ? pb : pi, into = b_smaller ? pi : pb;
            std::vector<int> moving;
            // The emptied list stays in patches, so the patch numbers stored in faces remain
            // valid.
            moving.swap(patches[at(from)]);
            for (int f : moving) {
                if (flip) flip_face(f);
                faces[at(f)].patch = into;
                patches[at(into)].push_back(f);
            }
        }
        for (std::size_t k = 0; k < chain.size(); ++k)
            edges[at(chain[k])].pairs.emplace_back(table[k][at(info.first_sheet)],
                                                   table[k][at(info.second_sheet)]);
    }
    if (verbose) log_printf("zipping done.\n");
}

// Accepts a zip when both faces are still unpaired on every edge of the chain and no two
// neighbouring vertices would loop. A looping vertex whose neighbours do not loop is tolerated.
bool NonManifoldMesh::can_zip(const std::vector<int>& chain, const std::vector<std::vector<int>>& sheets,
                              int first_sheet, int second_sheet) {
    Proposals proposals(10);
    NodeSet zip_vertices(10);
    for (std::size_t k = 0; k < chain.size(); ++k) {
        const int fb = sheets[k][at(first_sheet)], fi = sheets[k][at(second_sheet)];
        const NMEdgeInfo& edge = edges[at(chain[k])];
        for (const auto& pair : edge.pairs)
            if (pair_has(pair, fb) || pair_has(pair, fi)) return false;
        proposals[chain[k]] = vec_t<2, int>(fb, fi);
        zip_vertices.insert(edge.vertices[0]);
        zip_vertices.insert(edge.vertices[1]);
    }

    NodeSet looping(10);
    for (int v : zip_vertices)
        if (would_loop(v, proposals)) looping.insert(v);
    for (int v : looping) {
        for (int e : vertex_edges[at(v)]) {
            const int m = other_end(edges[at(e)], v);
            if (looping.count(m)) return false;
            // The proposals hold only chain edges, so for a neighbour off the chain this tests the
            // pairs already made.
            if (!zip_vertices.count(m) && would_loop(m, proposals)) return false;
        }
    }
    return true;
}

// Divides the faces at v into fans, each reachable by stepping around v across two-face edges and
// zipped pairs. More than one fan means that separate sheets touch at v.
std::vector<NonManifoldMesh::Fan> NonManifoldMesh::vertex_fans(int v) const {
    IntSet to_place = vertex_faces[at(v)];
    std::vector<Fan> fans;
    while (!to_place.empty()) {
        const int d = *to_place.begin();
        to_place.erase(d);
        Fan fan;
        fan.insert(d);

        const NMFace& face = faces[at(d)];
        const int position = face.vertices[0] == v ? 0 : face.vertices[1] == v ? 1 : 2;
        static const int kInto[3] = {2, 0, 1};
        static const int kOut[3] = {0, 1, 2};
        // The edges of the face that run into v and out of it, by the slot order flip_face keeps.
        const int m = face.edges[kInto[position]], o = face.edges[kOut[position]];

        // Walks on while it meets faces still to place; a face met twice
        // would mean a broken pairing, so the walk stops there too.
        auto walk = [&](int edge) {
            int face_now = d;
            while (step_around_vertex(edge, face_now, v, true)) {
                if (face_now == d && edge == m) return true;
                if (!to_place.count(face_now)) return false;
                to_place.erase(face_now);
                fan.insert(face_now);
            }
            return false;
        };
        // A step crosses the edge other than the one given, so walk(m) leaves d through o. If it
        // comes back through m the fan is closed; otherwise walk(o) collects the faces on the
        // other side of d.
        if (!walk(m)) walk(o);
        fans.push_back(std::move(fan));
    }
    return fans;
}

// A fan passing an edge once holds two of its faces; three or more mean it comes back to the same
// edge. With pairs (a, b) and (c, d) in one fan the count is 4.
bool NonManifoldMesh::has_loop(int v) const {
    for (const Fan& fan : vertex_fans(v)) {
        std::set<int> fan_edges;
        for (int f : fan)
            for (int e : faces[at(f)].edges)
                if (edge_has(edges[at(e)], v)) fan_edges.insert(e);
        for (int e : fan_edges) {
            const NMEdgeInfo& edge = edges[at(e)];
            if (edge.faces.size() < 3) continue;
            int count = 0;
            for (int f : edge.faces) count += static_cast<int>(fan.count(f));
            if (count >= 3) return true;
        }
    }
    return false;
}

// Adds the proposed pairs to the edges at v, asks has_loop, and puts the saved lists back. This
// temporary change is why the method is not const.
bool NonManifoldMesh::would_loop(int v, const Proposals& proposals) {
    std::vector<std::pair<int, std::vector<vec_t<2, int>>>> saved;
    for (int e : vertex_edges[at(v)]) {
        const auto it = proposals.find(e);
        if (it == proposals.end()) continue;
        saved.emplace_back(e, edges[at(e)].pairs);
        edges[at(e)].pairs.push_back(it->second);
    }
    const bool result = has_loop(v);
    for (auto& [e, pairs] : saved) edges[at(e)].pairs.swap(pairs);
    return result;
}

int NonManifoldMesh::duplicate_vertex(int v) {
    // Copies first: the pushes below may move the vectors v's entries live in.
    const OpenMesh::Vec3d point = points[at(v)];
    // A copy takes over the source of v, so a copy of a copy still names the same source.
    const int source = source_vertex[at(v)];
    const int w = add_vertex(point);
    source_vertex[at(w)] = source;
    return w;
}

// Moves the fan from v to a new vertex w at the same point. Edges used only by the fan are
// renamed; an edge shared with other faces is divided, the fan's faces going to a new edge.
int NonManifoldMesh::split_vertex(int v, const Fan& fan) {
    const int w = duplicate_vertex(v);

    std::vector<int> fan_edges;
    for (int f : fan)
        for (int e : faces[at(f)].edges)
            if (edge_has(edges[at(e)], v) &&
                std::find(fan_edges.begin(), fan_edges.end(), e) == fan_edges.end())
                fan_edges.push_back(e);

    for (int c : fan_edges) {
        const bool all_in_fan = std::all_of(edges[at(c)].faces.begin(), edges[at(c)].faces.end(),
                                            [&](int f) { return fan.count(f) > 0; });
        // Held by value, since edges.emplace_back below may move the edge.
        vec_t<2, int> ends = edges[at(c)].vertices;
        for (int k = 0; k < 2; ++k)
            if (ends[k] == v) ends[k] = w;
        if (all_in_fan) {
            // The index key is built from the old ends, so it must go before they change.
            edge_index.erase(NMEdge(edges[at(c)].vertices[0], edges[at(c)].vertices[1]));
            edges[at(c)].vertices = ends;
            edge_index[NMEdge(ends[0], ends[1])] = c;
            vertex_edges[at(v)].erase(c);
            vertex_edges[at(w)].insert(c);
            continue;
        }
        const int u = static_cast<int>(edges.size());
        edges.emplace_back();
        edges[at(u)].vertices = ends;
        edge_index[NMEdge(ends[0], ends[1])] = u;
        vertex_edges[at(ends[0])].insert(u);
        vertex_edges[at(ends[1])].insert(u);
        std::vector<int> staying;
        for (int f : edges[at(c)].faces) {
            if (!fan.count(f)) {
                staying.push_back(f);
                continue;
            }
            faces[at(f)].edges[edge_slot(faces[at(f)], c)] = u;
            edges[at(u)].add_face(f);
            auto& pairs = edges[at(c)].pairs;
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                if (!pair_has(pairs[i], f)) continue;
                pairs[i] = pairs.back();
                // The new edge gets no pairs; once two faces remain on an edge, step_around_vertex
                // needs none.
                pairs.pop_back();
                break;
            }
        }
        edges[at(c)].faces = std::move(staying);
    }

    for (int f : fan) {
        NMFace& face = faces[at(f)];
        face_index.erase(face);
        for (int& corner : face.vertices)
            if (corner == v) corner = w;
        face_index.emplace(face, f);
        vertex_faces[at(v)].erase(f);
        vertex_faces[at(w)].insert(f);
    }
    return w;
}

// The order matters: zip needs the patches and their orientation, and the fans depend on the pairs
// zip has made.
void NonManifoldMesh::manifoldify(bool verbose) {
    if (verbose)
        log_printf("manifoldifying mesh with %d faces and %d vertices.\n", static_cast<int>(faces.size()),
                   static_cast<int>(points.size()));
    find_manifold_patches(verbose);
    zip(verbose);

    // Only vertices with more than one fan split; all fans are found before
    // the first split.
    const int n = static_cast<int>(points.size());
    std::vector<std::pair<int, std::vector<Fan>>> fans;
    for (int v = 0; v < n; ++v) {
        std::vector<Fan> at_v = vertex_fans(v);
        if (at_v.size() > 1) fans.emplace_back(v, std::move(at_v));
    }
    // Fan 0 keeps v, so three fans add two vertices. Fans hold face indices, which splitting does
    // not change, so they stay valid as edges are divided.
    for (const auto& [v, at_v] : fans)
        for (std::size_t i = 1; i < at_v.size(); ++i) split_vertex(v, at_v[i]);

    // Edges left with three or more faces are reported as warnings, and the mesh is kept.
    for (std::size_t e = 0; e < edges.size(); ++e) {
        if (edges[e].faces.size() < 3) continue;
        const int a = edges[e].vertices[0], b = edges[e].vertices[1];
        corvel::warn_stream() << "edge " << e << " is still not manifold: " << std::endl;
        corvel::warn_stream() << "  incident vertices: [" << a << "," << b << "] (loop: " << has_loop(a)
                              << " " << has_loop(b) << ")" << std::endl;
        for (int v : {a, b}) {
            corvel::warn_stream() << "  vertex " << v << " incident faces: " << std::endl;
            for (int f : vertex_faces[at(v)]) {
                const NMFace& face = faces[at(f)];
                corvel::warn_stream() << "    face " << f << ": [" << face.vertices[0] << ","
                                      << face.vertices[1] << "," << face.vertices[2] << "]" << std::endl;
            }
        }
    }
    if (verbose)
        log_printf("produced manifold mesh with %d faces and %d vertices.\n", static_cast<int>(faces.size()),
                   static_cast<int>(points.size()));
}

}  // namespace corvel
