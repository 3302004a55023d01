#ifndef NK_SRF_CREASE_H
#define NK_SRF_CREASE_H

// What a 3D polynomial surface's control net alone proves about the surface.

struct nk_surface;

struct nk_srf_net_bounds {
    // Every u difference of the net lies in a narrow wedge around one axis and
    // every v difference around another, so Su and Sv never come near parallel.
    bool wedged = false;
    // Neighbouring control points lie at least least_step apart; no control
    // point lies farther than largest from the origin (when wedged).
    double least_step = 0;
    double largest = 0;
    // Wedged, no pole sides and no evaluator, and rounding bounded: wherever
    // Su and Sv are continuous, the unit normals from the four sides agree
    // far within half a degree.
    bool vouched = false;
};
// The net is scanned four doubles at a time where the processor can
// (nk_srf_scan_lanes() 4), else two; lanes 2 asks for the narrow scan.
void nk_srf_net_bounds_of(const nk_surface* surface, nk_srf_net_bounds* out, int lanes = 0);
int nk_srf_scan_lanes();

// When the net vouches for the surface (known, or worked out when null): 1,
// with full_u[i] (full_v[j]) telling whether the i-th distinct interior u (v)
// knot reaches full multiplicity, where normals may still part; cu (cv) is
// the count of those knots, or 1 for a single span, tested at its middle
// (flag 0). 0 otherwise, the flags unset.
int nk_srf_crease_lines(const nk_surface* surface, const nk_srf_net_bounds* known, int cu, int cv,
                        unsigned char* full_u, unsigned char* full_v);

// nk_ob_is_smooth of a surface whose net bounds are known.
int nk_srf_is_smooth(nk_surface* surface, const nk_srf_net_bounds* known);

#endif
