#ifndef NK_SRF_OBOX_H
#define NK_SRF_OBOX_H

// Oriented boxes of surface patches in a frame adapted to the patch, the
// point test against them, and the pole sides a parameter pair lies on.

struct nk_surface;

struct nk_obox {
    double origin[3];  // corner of the base parallelogram, at mid thickness
    double a1[3], a2[3];
    double a3[3];  // unit normal
    double extent1, extent2;
    double half_thickness;
    double measure;  // small for flat monotone nets, 1 when not monotone
};

nk_obox* nk_srf_obox_new();
void nk_srf_obox_free(nk_obox** box);

// The box of the one-patch net from the first domain node, framed at the
// domain's centre; 0, or 1 for a null or not three-dimensional surface.
int nk_srf_obox(nk_surface* surface, nk_obox* box);

// True when the point lies within half thickness + distance of the base
// parallelogram; coordinates gets the nearest point's (a, b) along a1 and a2
// from the origin either way.
bool nk_obox_near(const nk_obox* box, const double* point, double distance, double* coordinates);

// Squared distance from point to origin + a * a1 * extent + b * a2 * extent
// (a, b in [0, 1] scaled by the extents), out the nearest point's (a, b)
// along a1 and a2. a3 is unused by the distance.
double nk_parallelogram_dist2(const double* origin, const double* a1, const double* a2, const double* a3,
                              double extent1, double extent2, const double* point, double* out);

// flags[k] (k: 0 v start, 1 u end, 2 v end, 3 u start) set when (u, v) lies
// on side k and it is a pole; closed directions carry a flag across. True
// when any is set.
bool nk_srf_pole_sides(const nk_surface* surface, double u, double v, int* flags);

#endif
