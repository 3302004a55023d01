#ifndef NK_TSS_MESH_H
#define NK_TSS_MESH_H

// The tessellation mesh of trimmed surfaces: polygons bounded by rings of
// edges, edges paired with their twins across shared sides and carrying the
// parameters of their ends, vertices with positions. Elements come from block
// pools owned by the mesh, are never handed back one by one, and are freed
// with the mesh. Each kind of element also forms one circular ring in the mesh.

#include "Kernel/nk_class.h"

enum { NK_TSS_MESH = 33 };
// The largest block size a mesh stream may carry: a new mesh takes 20, 40
// and 20 elements per block, and a size read from outside data must not make
// the next allocation (a copy's first element) a huge one.
enum { NK_TSS_MAX_BLOCK = 1024 };

struct nk_tss_edge;
struct nk_tss_vertex;

struct nk_tss_polygon {
    nk_tss_polygon* next;
    nk_tss_polygon* prev;
    int level;  // subdivision level
    int index;  // set by renumbering
    int nedges;
    nk_tss_edge* first;  // one of its edges; they ring through pnext and pprev
};

// Parameters of one end of an edge on the surface or face `srf` (not owned),
// on the parameter-space edge (s) and on the 3D edge (t).
struct nk_tss_end {
    void* srf;
    double uv[2];
    double s;
    double t;
};

struct nk_tss_edge {
    nk_tss_edge* next;
    nk_tss_edge* prev;
    nk_tss_edge* pnext;
    nk_tss_edge* pprev;
    int index;
    int boundary;  // nonzero along the boundary of the tessellated region
    nk_tss_polygon* owner;
    nk_tss_edge* twin;
    nk_tss_vertex* start;
    nk_tss_vertex* end;
    nk_tss_end ends[2];  // at start, at end
};

struct nk_tss_vertex {
    nk_tss_vertex* next;
    nk_tss_vertex* prev;
    int index;
    nk_tss_edge* edge;  // one incident edge
    double position[3];
    double data[7];  // the tessellator's own; new vertices hold 0 and data[3] = -1e7
};

// A block of elements of one kind, in a ring of blocks.
struct nk_tss_block {
    nk_tss_block* next;
    nk_tss_block* prev;
    void* items;
    int capacity;
    int free;
    void* next_free;
};

struct nk_tss_pools {
    int poly_block, edge_block, vertex_block;  // elements per new block
    nk_tss_block* polygons;
    nk_tss_block* edges;
    nk_tss_block* vertices;
};

struct nk_tss_mesh {
    int id;
    int npolygons, nedges, nvertices;
    int max_level;
    nk_tss_polygon* polygons;
    nk_tss_edge* edges;
    nk_tss_vertex* vertices;
    nk_tss_pools* pools;
    nk_box* box;
};

nk_class_record** nk_tss_mesh_register(nk_class_record** table);

// An empty mesh with these block sizes; null when memory runs out.
nk_tss_mesh* nk_tss_mesh_new(int poly_block, int edge_block, int vertex_block);
// The next element from the mesh's pool, its own ring links pointing at
// itself, not yet in the mesh's ring; null when memory runs out.
nk_tss_polygon* nk_tss_polygon_new(nk_tss_mesh* mesh);
nk_tss_edge* nk_tss_edge_new(nk_tss_mesh* mesh);
nk_tss_vertex* nk_tss_vertex_new(nk_tss_mesh* mesh);
// Counts the element and puts it at the end of the mesh's ring.
void nk_tss_add_polygon(nk_tss_mesh* mesh, nk_tss_polygon* polygon);
void nk_tss_add_edge(nk_tss_mesh* mesh, nk_tss_edge* edge);
void nk_tss_add_vertex(nk_tss_mesh* mesh, nk_tss_vertex* vertex);
// Numbers the elements of each ring 0, 1, 2, ... from its first element.
nk_tss_mesh* nk_tss_mesh_renumber(nk_tss_mesh* mesh);

#endif
