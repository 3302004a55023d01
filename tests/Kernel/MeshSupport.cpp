/*
 * Turns index lists into linked kernel meshes for tests. A spec names points by index, edges as
 * pairs of points and faces as triples of edges with reverse flags; add_triangle and
 * grid_triangles fill it, sharing an edge between neighbouring triangles. build_mesh then runs
 * vertices, edges and faces in that order, because each pass links to pointers gathered by the one
 * before. The ring functions flatten the resulting circular lists back into vectors.
 */
#include "MeshSupport.h"

#include <unordered_map>

namespace kt {

namespace {

// The ring is circular, so the first element's prev is the last one. A lone element is stored as
// it comes and must already be its own neighbour, or the next append would follow a bad prev.
template <class T>
void append(T** first, T* x) {
    if (!*first) {
        *first = x;
        return;
    }
    T* last = (*first)->prev;
    x->prev = last;
    x->next = *first;
    last->next = x;
    (*first)->prev = x;
}

// An empty ring gives an empty vector; the walk ends when next leads back to the first element, or
// at a null link.
template <class T>
std::vector<T*> ring(T* first) {
    std::vector<T*> all;
    for (T* x = first; x; x = x->next) {
        all.push_back(x);
        if (x->next == first) break;
    }
    return all;
}

}  // namespace

// After 0 -> 1 -> 2 has made edges 0 to 2, adding 1 -> 0 -> 3 finds edge 0 stored as {0, 1}, marks
// it reversed and appends {0, 3} and {3, 1}.
void add_triangle(MeshSpec& spec, int p, int q, int r) {
    const int corners[3] = {p, q, r};
    MeshSpec::Face face{};
    for (int k = 0; k < 3; ++k) {
        const int a = corners[k], b = corners[(k + 1) % 3];
        int found = -1, reverse = 0;
        for (std::size_t i = 0; i < spec.edges.size() && found < 0; ++i) {
            if (spec.edges[i][0] == a && spec.edges[i][1] == b) found = static_cast<int>(i);
            if (spec.edges[i][0] == b && spec.edges[i][1] == a) found = static_cast<int>(i), reverse = 1;
        }
        if (found < 0) {
            found = static_cast<int>(spec.edges.size());
            spec.edges.push_back({a, b});
        }
        face.edge[k] = found;
        face.reverse[k] = reverse;
    }
    spec.faces.push_back(face);
}

nk_mesh* build_mesh(const MeshSpec& spec) {
    auto* m = static_cast<nk_mesh*>(nk_ob_new(NK_MESH));
    if (!m) return nullptr;
    std::vector<nk_meshvertex*> vs;
    std::vector<nk_meshedge*> es;
    // Both counts serve twice: first as totals that size the arrays, then, reset to 0, as the next
    // free slot while links are filled in. A loop edge counts twice at its vertex.
    std::vector<int> edge_count(spec.points.size()), face_count(spec.edges.size());
    for (const auto& e : spec.edges) ++edge_count[e[0]], ++edge_count[e[1]];
    for (const auto& f : spec.faces)
        for (int k : f.edge) ++face_count[k];
    for (std::size_t i = 0; i < spec.points.size(); ++i) {
        auto* v = static_cast<nk_meshvertex*>(nk_ob_new(NK_MESHVERTEX));
        if (v) {
            for (int k = 0; k < 3; ++k) v->x[k] = spec.points[i][k];
            // The vertex joins the ring before its edge array is allocated, so freeing the mesh on
            // failure takes it along.
            append(&m->vertex0, v);
            vs.push_back(v);
        }
        if (!v || nk_meshvertex_set_edges(v, edge_count[i]) != 0) {
            nk_ob_free(reinterpret_cast<void**>(&m));
            return nullptr;
        }
        edge_count[i] = 0;
    }
    for (std::size_t i = 0; i < spec.edges.size(); ++i) {
        auto* e = static_cast<nk_meshedge*>(nk_ob_new(NK_MESHEDGE));
        if (!e || nk_meshedge_set_faces(e, face_count[i]) != 0) {
            // This edge is not in the ring yet, so freeing the mesh alone would leave it behind.
            if (e) nk_ob_free(reinterpret_cast<void**>(&e));
            nk_ob_free(reinterpret_cast<void**>(&m));
            return nullptr;
        }
        face_count[i] = 0;
        for (int k = 0; k < 2; ++k) {
            const int v = spec.edges[i][k];
            e->vertex[k] = vs[v];
            vs[v]->edge[edge_count[v]++] = e;
        }
        append(&m->edge0, e);
        es.push_back(e);
    }
    for (const auto& spec_face : spec.faces) {
        auto* f = static_cast<nk_meshface*>(nk_ob_new(NK_MESHFACE));
        if (!f) {
            nk_ob_free(reinterpret_cast<void**>(&m));
            return nullptr;
        }
        for (int k = 0; k < 3; ++k) {
            nk_meshedge* e = es[spec_face.edge[k]];
            f->edge[k] = e;
            f->bits = nk_bits_set(f->bits, NK_MF_REVERSE_SHIFT + k, 1, spec_face.reverse[k] ? 1u : 0u);
            e->face[face_count[spec_face.edge[k]]++] = f;
        }
        append(&m->face0, f);
    }
    return m;
}

std::vector<nk_meshvertex*> ring_vertices(nk_mesh* m) { return ring(m->vertex0); }
std::vector<nk_meshedge*> ring_edges(nk_mesh* m) { return ring(m->edge0); }
std::vector<nk_meshface*> ring_faces(nk_mesh* m) { return ring(m->face0); }

MeshSpec grid_triangles(int n) {
    MeshSpec spec;
    const int w = n + 1;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) spec.points.push_back({double(i), double(j), 0.0});
    // Edges are found through a table keyed by their two corners, not by
    // add_triangle's scan, which is quadratic.
    std::unordered_map<long, int> index;
    auto edge = [&](int a, int b, int& reverse) {
        // Ordering the corners gives both directions one key, and indices stay below w * w, so
        // keys cannot collide. For n = 1, 3 -> 0 and 0 -> 3 both give 0 * 4 + 3 = 3.
        const long key = long(std::min(a, b)) * (w * w) + std::max(a, b);
        auto [it, added] = index.try_emplace(key, static_cast<int>(spec.edges.size()));
        if (added) spec.edges.push_back({a, b});
        reverse = spec.edges[it->second][0] == a ? 0 : 1;
        return it->second;
    };
    auto triangle = [&](int p, int q, int r) {
        MeshSpec::Face f{};
        const int c[3] = {p, q, r};
        for (int k = 0; k < 3; ++k) f.edge[k] = edge(c[k], c[(k + 1) % 3], f.reverse[k]);
        spec.faces.push_back(f);
    };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // For n = 1 the corners are a = 0, b = 1, c = 3, d = 2. The second triangle takes the
            // diagonal {3, 0} reversed, which leaves five edges.
            const int a = j * w + i, b = a + 1, c = a + w + 1, d = a + w;
            triangle(a, b, c);
            triangle(a, c, d);
        }
    return spec;
}

}  // namespace kt
