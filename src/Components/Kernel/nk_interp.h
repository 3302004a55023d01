#ifndef NK_INTERP_H
#define NK_INTERP_H

// Finds the control points of kernel splines from linear conditions: exact
// conditions (a derivative at a parameter equals a value) and weighted
// least-squares ones, with chosen control points tied together. Minimises the
// weighted squared residuals subject to the exact conditions (Lagrange
// multipliers) and solves the sparse system of nk_sparse.h. Knots, degrees,
// weights and parameters stay; only control-point coordinates change.
//
// Calling order: nk_interp_new, ties, nk_interp_finalize, conditions,
// nk_interp_solve, nk_interp_free. Statuses: 0 success; 1 not a spline, tie
// count above the degree, a tie pointing forward, no memory, an empty
// condition row, a singular or interrupted solve; 2 dimensions differ in
// vector mode (also a bad count or mode through nk_interp_new), an empty row
// with a non-zero right-hand side; 3 a bad count or mode, no room for an exact
// row; 911 interrupted; -1 and -6 a refused tie. The least-squares commits
// share a process-wide index buffer and counter: one solver at a time.

enum { NK_INTERP_SCALAR = 0, NK_INTERP_VECTOR = 1, NK_INTERP_MAX_DEGREE = 19 };

struct nk_interp;

nk_interp* nk_interp_new(void* object, int mode, int* status);
nk_interp* nk_interp_new_multi(void** objects, int count, int mode, int* status);
// Searched from the last; -1 when absent.
int nk_interp_object_index(const nk_interp* solver, const void* object);
// Ties control points 0 .. k - 1 of the direction to the last k.
void nk_interp_tie_ends(nk_interp* solver, int object, int direction, int k, int* status);
void nk_interp_periodic(nk_interp* solver, int object, int direction, int* status);
void nk_interp_finalize(nk_interp* solver, int* status);
// Exact rows that still fit (the free unknowns right after finalising); -1
// without solver or accumulator.
int nk_interp_capacity(const nk_interp* solver);
// coefficient * D(object)(parameters) = values (null: zero), D taking orders[d]
// derivatives in direction d, from the left of the parameter when negative.
void nk_interp_add_condition(nk_interp* solver, double coefficient, const double* values, int object,
                             const double* parameters, const int* orders, int* status);
void nk_interp_add_point(nk_interp* solver, const double* values, int object, const double* parameters,
                         int* status);
// A least-squares condition of the weight for every unknown of the object
// that it keep its present value.
void nk_interp_add_stay(nk_interp* solver, int object, double weight, int* status);
// Writes the control points; a failed solve leaves them unchanged.
void nk_interp_solve(nk_interp* solver, int* status);
void nk_interp_free(nk_interp** solver, int* status);

#endif
