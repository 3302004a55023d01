#ifndef NK_SPARSE_H
#define NK_SPARSE_H

#include <cstddef>

// Square sparse matrices of doubles for the interpolation solver, with one
// right-hand-side vector per row and Gaussian elimination with scaled row
// pivoting. Storage types: 1 rows as sorted lists, 2 rows as balanced trees
// (while entries arrive in any column order), 7 mixed: rows below n / 2 a
// packed dense lower triangle, the others trees. Entries come from a pool of
// whole blocks that belongs to the matrix.

struct nk_mat_entry {
    int height;  // trees only
    int col;
    nk_mat_entry* left;   // trees only
    nk_mat_entry* right;  // the next entry in a sorted list
    double value;
};

struct nk_mat_block;

struct nk_mat {
    int type;
    int rows;  // rows (and columns) in use
    int n;     // capacity
    nk_mat_entry** row;
    double* packed;         // type 7: h (h + 1) / 2 doubles, h = n / 2
    nk_mat_block* blocks;   // in the order they were made
    nk_mat_block* current;  // the block entries are taken from next
    nk_mat_entry* free_entries;
    int block_size;  // entries per block; 0 means n
};

enum { NK_MAT_LISTS = 1, NK_MAT_TREES = 2, NK_MAT_MIXED = 7 };

// Blocks of NK_MAT_CACHED_BLOCK entries (the interpolation solver's) go to a
// process-wide cache of at most NK_MAT_CACHED_BLOCKS when their matrix is
// freed, and new matrices take them from there; nk_mat_cache_empty frees
// them (nk_pools_empty calls it).
enum { NK_MAT_CACHED_BLOCK = 2048, NK_MAT_CACHED_BLOCKS = 128 };
void nk_mat_cache_empty();
// Arrays of at least NK_MAT_CACHED_ARRAY bytes (a large matrix's row table,
// the solver's right-hand sides and tables, a fit's spline) likewise outlive
// their solve, at most NK_MAT_CACHED_ARRAYS of them and 16 MB in all; a new
// array of the same size takes one. Give back with the size taken.
enum { NK_MAT_CACHED_ARRAY = 65536, NK_MAT_CACHED_ARRAYS = 16 };
void* nk_mat_array_take(std::size_t bytes);
void nk_mat_array_give(void* array, std::size_t bytes);

// Null for a bad type or size, or when memory runs out.
nk_mat* nk_mat_new(int n, int type);
void nk_mat_free(nk_mat** matrix);
// The value of (row, col), created as 0 when absent; null for a row outside
// the capacity, a column outside the packed triangle or no memory.
double* nk_mat_entry_create(nk_mat* matrix, int row, int col);
// Fills an empty row with count entries of distinct columns, given in any
// order, in one go: a sorted list, or for a tree row the same list linked
// right with its heights (a valid, if unbalanced, tree). 0; -1 when memory
// runs out (the row stays empty); -2, changing nothing, when the row is
// packed or not empty or a column repeats.
int nk_mat_row_fill(nk_mat* matrix, int row, const int* cols, const double* values, int count);
// Row operations on sorted lists.
void nk_mat_row_clear(nk_mat* matrix, int row);
// row target += x row source; nothing when |x| < 2^-52. -1 when memory runs out.
int nk_mat_row_add_scaled(nk_mat* matrix, double x, int source, int target);
// To type 1 from 2 or 7 (packed entries of magnitude <= 2^-104 are dropped);
// an empty type-1 matrix may be relabelled 2. -1 when memory runs out.
int nk_mat_convert(nk_mat* matrix, int type);
// Type 1: copies every (r, c), c < r, to (c, r). -1 when memory runs out.
int nk_mat_mirror_lower(nk_mat* matrix);
// Empties every row and zeroes the packed triangle; the pool keeps its blocks.
void nk_mat_clear(nk_mat* matrix);
// Solves the rows in use in place; rhs holds rhs_length values per row and
// ends holding the solution. *status 0, or 1 for a singular matrix (best
// pivot score <= 2^-52), an interrupt or no memory.
void nk_mat_solve(nk_mat* matrix, double* rhs, int rhs_length, int* status);

#endif
