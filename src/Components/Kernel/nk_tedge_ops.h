#ifndef NK_TEDGE_OPS_H
#define NK_TEDGE_OPS_H

// Operations on trimming edges, their loops, faces and shells: the singular
// edge test, the smoothness code cached in both twins, the pedge parameters
// of a point of the 3D edge, loop crossings with iso lines, iso-curves of
// trimmed faces, and deep copies of loops, faces and shells with their twin
// links rebuilt.

struct nk_boundary;
struct nk_cp_list;
struct nk_curve;
struct nk_face;
struct nk_shell;
struct nk_surface;
struct nk_tedge;

// 0 not singular; else the collapsed side + 1 (1 v start, 2 u end, 3 v end,
// 4 u start) with the pole written when point is given. Only an edge without
// twin and without 3D edge, whose pedge is one straight span, can be singular.
int nk_q_te_sing(nk_tedge* te, int check, double* point);

// 1 smooth, 0 not, -1 undetermined; a computed code is stored in the edge and
// its twin, and a stored -1 is computed again next time. *error is cleared.
int nk_te_smooth(nk_tedge* te, int* error);

// The parameters of the edge's own pedge (out) and its twin's (twin_out) at
// the point of the 3D edge at t; either output may be null. 0, or -1.
int nk_te_pedge_params(nk_tedge* te, double t, double* out, double* twin_out);

// Crossings of the face's loops (from the first boundary round its ring) with
// v = c (u = c), clamped to the face surface's u (v) range; the watch value b
// with tolerance a stops the sweep (answer 1).
int nk_loops_cross_v_cb(double c, nk_boundary* loops, nk_cp_list** crossings, nk_cp_list** touches, double a,
                        double b, int* error);
int nk_loops_cross_u_cb(double c, nk_boundary* loops, nk_cp_list** crossings, nk_cp_list** touches, double a,
                        double b, int* error);
int nk_loops_cross_v(double c, nk_boundary* loops, nk_cp_list** crossings, nk_cp_list** touches, int* error);
int nk_loops_cross_u(double c, nk_boundary* loops, nk_cp_list** crossings, nk_cp_list** touches, int* error);

// The iso-curve of the trimmed face at v (u) cut to the inside of its loops;
// null outside the domain, on a sweep error (*status set), or with no piece.
nk_curve* nk_srf_trimmed_iso_v(double v, nk_surface* surface, nk_boundary* loops, int* status);
nk_curve* nk_srf_trimmed_iso_u(double u, nk_surface* surface, nk_boundary* loops, int* status);

// Splits the edge at t of its 3D edge: a new edge holding the part before t
// (with the matching pedge part) goes before the edge in its loop, after it
// when the edge is reversed; the pedge pieces are made to meet on the surface
// point of the split when the pedge tolerance is above 2^-52. *status gets
// the continuity test's or the plane solve's error (no new edge then); t
// must lie inside the 3D edge's domain, else nothing changes.
void nk_tedge_split(double t, nk_tedge* te, int* status);

// Deep copies. With copy_twin_edge set, an edge without 3D curve whose twin
// lies on another face (or on none) gets a copy of the twin's curve.
nk_boundary* nk_bnd_copy_loops(nk_boundary* first, nk_face* owner, int copy_twin_edge);
nk_face* nk_face_copy(nk_face* face, int copy_twin_edge);
nk_shell* nk_shell_copy(nk_shell* shell);

#endif
