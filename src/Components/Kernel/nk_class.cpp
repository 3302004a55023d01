/*
 * Holds the kernel's class table and its start-up. nk_init sets the numeric tolerances, fills the
 * table with the class records and installs the stream and print hooks; the lookup, ancestry and
 * message functions then work from that table, using the id at the head of an object. It has to
 * run before any lookup, because an unregistered id is answered like an unknown one. The table,
 * the started flag and the message buffer are shared by all callers.
 */
#include "Kernel/nk_class.h"
#include "Kernel/nk_brep.h"
#include "Kernel/nk_compact.h"
#include "Kernel/nk_cplist.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_list.h"
#include "Kernel/nk_mesh.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_plate.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_tribezier.h"
#include "Kernel/nk_tss_mesh.h"
#include "Kernel/nk_vec.h"
#include "Kernel/nk_xresult.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Indexed by class id and holding borrowed records. Id 0 means no class: nk_class_find starts at 1
// and returns 0 for no match, and a parent of 0 ends an ancestry walk.
nk_class_record* table[NK_CLASS_TABLE_SIZE];
bool started = false;
// Formatted messages are returned from here, so the next one overwrites the text a caller still
// points to.
char message_buffer[1024];

}  // namespace

nk_class_record** nk_class_table() { return table; }

// Empties the whole table and puts back only the five root classes. After nk_init the concrete
// classes would be lost, since a second nk_init returns early.
nk_class_record** nk_class_table_init() {
    for (auto& entry : table) entry = nullptr;
    nk_ob_register(table);
    nk_gob_register(table);
    nk_pob_register(table);
    nk_pob1_register(table);
    nk_pob2_register(table);
    return table;
}

int nk_init() {
    if (started) return 0;
    started = true;
    nk_binomial_rows_build();
    nk_binomial_prefill();
    // 2^-52 is the gap between 1.0 and the next double; its square 2^-104 and its root 2^-26 are
    // exact powers of two as well.
    nk_tol_eps = std::ldexp(1.0, -52);
    nk_tol_eps10 = 10.0 * std::ldexp(1.0, -52);
    nk_tol_eps_sq = std::ldexp(1.0, -104);
    nk_tol_sqrt_eps = std::ldexp(1.0, -26);
    nk_tol_1e5 = 1e-5;
    nk_tol_1e6 = 1e-6;
    nk_tol_1e10 = 1e-10;
    nk_tol_1e12 = 1e-12;
    nk_tol_1e20 = 1e-20;
    // Sine, squared sine and cosine of 0.5 degrees: 0.0087265^2 is about 7.615e-05. The three have
    // to change together.
    nk_sin_half_deg = 0.008726535498373935;
    nk_sin2_half_deg = 7.615242180438042e-05;
    nk_cos_half_deg = 0.9999619230641713;
    nk_tol_dist_loose = 9.999999999999999e-06;
    // Must come before the registrations below, because it clears every slot.
    nk_class_table_init();
    nk_list_register(table);
    nk_point_register(table);
    nk_cp_list_register(table);
    nk_cpl_list_register(table);
    nk_sp_array_register(table);
    nk_spline_register(table);
    nk_curve_register(table);
    nk_crvs_list_register(table);
    nk_xcc_header_register(table);
    nk_mesh_register(table);
    nk_meshvertex_register(table);
    nk_meshedge_register(table);
    nk_meshface_register(table);
    nk_tribezier_register(table);
    nk_surface_register(table);
    nk_compact_surface_register(table);
    nk_compact_spline_register(table);
    nk_srfs_list_register(table);
    nk_xcs_header_register(table);
    nk_xss_3d_header_register(table);
    nk_xss_header_register(table);
    nk_tedge_register(table);
    nk_boundary_register(table);
    nk_face_register(table);
    nk_shell_register(table);
    nk_part_register(table);
    nk_assembly_register(table);
    nk_xff_header_register(table);
    nk_plate_register(table);
    nk_tss_mesh_register(table);
    nk_set_read_hook(nk_fread);
    nk_set_write_hook(nk_fwrite);
    nk_set_print_hook(nk_print_line);
    return 0;
}

nk_class_record* nk_class_get(int id) {
    if (id < 0 || id >= NK_CLASS_TABLE_SIZE) return nullptr;
    return table[id];
}

// Exact, case-sensitive match; with duplicate names the lowest id wins.
int nk_class_find(const char* name) {
    if (!name) return 0;
    for (int id = 1; id < NK_CLASS_TABLE_SIZE; ++id)
        if (table[id] && table[id]->name && std::strcmp(table[id]->name, name) == 0) return id;
    return 0;
}

const char* nk_class_name(int id) {
    if (id < 1) return nullptr;
    nk_class_record* record = nk_class_get(id);
    return record ? record->name : nullptr;
}

// Climbs the parent ids, starting with the class itself. For NK_COMPACT_SPLINE and ancestor
// NK_POB1 the first step fails, id becomes the parent, and the second step answers 1.
int nk_is_a(int id, int ancestor) {
    if (ancestor == 0 || id < 0 || id >= NK_CLASS_TABLE_SIZE) return 0;
    // A corrupt parent chain must not loop: no chain is longer than the table.
    for (int step = 0; step < NK_CLASS_TABLE_SIZE && id != 0; ++step) {
        if (id == ancestor) return 1;
        nk_class_record* record = nk_class_get(id);
        if (!record) return 0;
        id = record->parent;
    }
    return 0;
}

int nk_class_id(const void* obj) { return obj ? *static_cast<const int*>(obj) : 0; }

// Reports the first mismatch in the order record (4), parent (1), size (3), name (2), so a wrong
// parent hides a wrong size.
int nk_class_record_check(int id, int parent, const char* name, int size) {
    nk_class_record* record = nk_class_get(id);
    if (!record) return 4;
    if (record->parent != parent) return 1;
    if (record->size != size) return 3;
    if (!record->name || !name || std::strcmp(record->name, name) != 0) return 2;
    return 0;
}

// Numbers up to 499 pick a check message and those from 500 a compare message: 503 becomes compare
// message 3. The result is either a table string or the shared buffer, so the caller must not free
// it.
const char* nk_message_text(const void* obj, int number) {
    int id = nk_class_id(obj);
    nk_class_record* record = id > 0 ? nk_class_get(id) : nullptr;
    if (!record) return "Unknown object ID.\n";
    bool compare = number > 499;
    int k = compare ? number - 500 : number;
    if (k == 0) {
        std::snprintf(message_buffer, sizeof message_buffer,
                      "No errors or differences detected in %s object.\n", record->name);
        return message_buffer;
    }
    const char* const* messages =
        record->messages ? (compare ? record->messages->compare : record->messages->check) : nullptr;
    int count = -1;
    // Entry 0 carries the highest message number: a text starting "0: 12 " admits 1 to 12. If it
    // cannot be parsed, count stays -1 and the fallback text below is used.
    if (messages && messages[0] && std::sscanf(messages[0], "0: %d ", &count) != 1) count = -1;
    if (k >= 0 && k <= count) return messages[k];
    std::snprintf(message_buffer, sizeof message_buffer, "No %s message for number %d.\n", record->name, k);
    return message_buffer;
}

// One line through the print hook, as the kernel's other printed lines.
void nk_message_print(const void* obj, int number, int indent) {
    // Two spaces per indent level, with a negative indent taken as 0.
    std::string line(2 * static_cast<std::size_t>(indent > 0 ? indent : 0), ' ');
    line += '\t';
    line += nk_message_text(obj, number);
    if (line.back() != '\n') line += '\n';
    nk_print_hook(line.c_str());
}

int nk_check_skip_srf_shape() { return 0; }
int nk_check_te_edge_quiet() { return 0; }
int nk_check_te_ends() { return 1; }
int nk_check_bnd_quiet() { return 0; }
int nk_check_te_skip_normals() { return 0; }
int nk_check_bnd_skip_winding() { return 0; }
int nk_check_te_domain_tol() { return 1; }
