#ifndef NK_CLASS_H
#define NK_CLASS_H

// Every kernel object is a record that begins with its int class id. The class
// table maps ids 1..63 to class records of function pointers, and the generic
// entries dispatch through them after checking the object and its family, so a
// wrong object never reaches a method. Objects travel as void*.

#include "Kernel/nk_hooks.h"

enum {
    NK_OB = 1,
    NK_GOB = 2,
    NK_POB = 3,
    NK_POB1 = 4,
    NK_POB2 = 5,
    NK_LIST = 6,
    NK_POINT = 7,
    NK_CLASS_TABLE_SIZE = 64,
};

// The record of the root classes: the class id alone.
struct nk_ob {
    int id;
};

// Axis-aligned box of the owner's dimension; not set when max[0] < min[0].
struct nk_box {
    double* min;
    double* max;
};

struct nk_class_record;

// Numbered check and compare messages of a class.
struct nk_message_tables {
    const char* const* check;
    const char* const* compare;
};

struct nk_class_record {
    int parent = 0;
    const char* name = nullptr;
    int reserved = 0;
    int size = 0;
    const nk_message_tables* messages = nullptr;

    // Object block.
    int (*check)(void* obj) = nullptr;
    int (*check_print)(void* obj, int indent) = nullptr;
    int (*compare)(void* a, void* b) = nullptr;
    void* (*copy)(void* obj) = nullptr;
    void* (*create)(nk_class_record* record) = nullptr;
    int (*destroy)(void** obj) = nullptr;
    int (*print)(void* obj, int level) = nullptr;
    int (*read)(void* stream, void* obj) = nullptr;
    int (*write)(void* obj, void* stream) = nullptr;
    void* (*next)(void* obj) = nullptr;
    void* (*prev)(void* obj) = nullptr;
    void* (*owner)(void* obj) = nullptr;
    void* (*sub)(void* obj, int i) = nullptr;
    int (*count)(void* obj) = nullptr;
    int (*bytes)(void* obj) = nullptr;
    int (*display)(void* obj) = nullptr;
    void (*object_spare[4])() = {};

    // Geometric block.
    nk_box* (*box)(void* obj) = nullptr;
    int (*box_invalidate)(void* obj) = nullptr;
    int (*get_box)(void* obj, double* min, double* max) = nullptr;
    int (*set_box)(void* obj, const double* min, const double* max) = nullptr;
    int (*dim)(void* obj) = nullptr;
    int (*reflect)(void* obj, const double* p, const double* n) = nullptr;
    int (*scale)(void* obj, const double* c, double s) = nullptr;
    int (*transform)(void* obj, double** m) = nullptr;
    int (*translate)(void* obj, const double* v) = nullptr;
    void (*geometric_spare[4])() = {};

    // Parametric block.
    int (*project)(void* obj, const double* point, double* params) = nullptr;
    int (*domain)(void* obj, double* d) = nullptr;
    int nparams = 0;
    int (*point_on)(void* obj, const double* point, double tol, double* params) = nullptr;
    void (*parametric_spare[4])() = {};

    // Evaluation block: one-parameter classes fill the 1 forms and split,
    // two-parameter classes the 2 forms and iso.
    int (*locate1)(void* obj, double t) = nullptr;
    int (*locate2)(void* obj, double u, double v) = nullptr;
    int (*evaluate1)(double t, void* obj, int side, int nder, double** out) = nullptr;
    int (*evaluate2)(double u, double v, void* obj, int side, int nder, double** out) = nullptr;
    int (*knot_count1)(void* obj) = nullptr;
    int (*knot_count2)(void* obj, int* nu, int* nv) = nullptr;
    int (*knots1)(void* obj, double* t) = nullptr;
    int (*knots2)(void* obj, double* u, double* v) = nullptr;
    void* (*split)(void* obj, double t) = nullptr;
    void* (*iso)(void* obj, double value, int dir) = nullptr;
    void (*evaluation_spare[4])() = {};
};

// Start-up and class table ------------------------------------------------------

int nk_init();
nk_class_record** nk_class_table_init();
nk_class_record** nk_class_table();
nk_class_record** nk_ob_register(nk_class_record** table);
nk_class_record** nk_gob_register(nk_class_record** table);
nk_class_record** nk_pob_register(nk_class_record** table);
nk_class_record** nk_pob1_register(nk_class_record** table);
nk_class_record** nk_pob2_register(nk_class_record** table);

nk_class_record* nk_class_get(int id);
int nk_class_find(const char* name);
const char* nk_class_name(int id);
int nk_is_a(int id, int ancestor);
int nk_class_id(const void* obj);
int nk_class_record_check(int id, int parent, const char* name, int size);

const char* nk_message_text(const void* obj, int number);
void nk_message_print(const void* obj, int number, int indent);

int nk_check_skip_srf_shape();
int nk_check_te_edge_quiet();
int nk_check_te_ends();
int nk_check_bnd_quiet();
int nk_check_te_skip_normals();
int nk_check_bnd_skip_winding();
int nk_check_te_domain_tol();

// Generic object entries --------------------------------------------------------

int nk_check(void* obj);
int nk_compare(void* a, void* b);
void* nk_ob_copy(void* obj);
void* nk_ob_new(int id);
int nk_ob_free(void** obj);
int nk_ob_print(void* obj, int level);
void* nk_ob_next(void* obj);
void* nk_ob_prev(void* obj);
void* nk_ob_owner(void* obj);
void* nk_ob_sub(void* obj, int i);
int nk_ob_count(void* obj);
int nk_ob_bytes(void* obj);
int nk_ob_display(void* obj);

// Geometric entries -------------------------------------------------------------

nk_box* nk_ob_box(void* obj);
int nk_ob_box_invalidate(void* obj);
int nk_ob_get_box(void* obj, double* min, double* max);
// The two corners of the object's box (each only when given); -1 when the
// object is not geometric or has no box.
int nk_ob_box_corners(void* obj, double* min, double* max);
int nk_ob_set_box(void* obj, const double* min, const double* max);
int nk_ob_dim(void* obj);
int nk_ob_reflect(void* obj, const double* p, const double* n);
int nk_ob_scale(void* obj, const double* c, double s);
int nk_ob_transform(void* obj, double** m);
int nk_ob_translate(void* obj, const double* v);

// Shared methods of the root classes, which concrete classes may put in their
// records where they add nothing.
namespace nk_base {
// A zeroed record of the given size with its class id set; null when memory
// runs out.
void* create(int id, int bytes);
int destroy(void** obj, int bytes);
// The object-block check of a class without fields: message 1 when its class
// record does not match; the printing form prints it and answers 100.
int record_check(int id, int parent, const char* name, int size);
int record_check_print(void* obj, int indent, int id, int parent, const char* name, int size);
int print_nothing(void* obj, int level);
int stream_nothing(void* a, void* b);
void* no_object(void* obj);
void* no_sub(void* obj, int i);
int zero(void* obj);
int bytes_of_id(void* obj);
// Geometric-block defaults: no box, dimension 0, every operation 0.
nk_box* no_box(void* obj);
int no_corners(void* obj, double* min, double* max);
int no_set_corners(void* obj, const double* min, const double* max);
int no_reflect(void* obj, const double* p, const double* n);
int no_scale(void* obj, const double* c, double s);
int no_transform(void* obj, double** m);
int no_translate(void* obj, const double* v);
// Parametric-block defaults.
int no_project(void* obj, const double* point, double* params);
int no_domain(void* obj, double* d);
int no_point_on(void* obj, const double* point, double tol, double* params);
}  // namespace nk_base

#endif
