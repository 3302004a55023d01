/*
 * Builds and frees evaluator records, each with its own separately allocated table of function
 * slots. A record made without a source becomes its own source, and that self-reference decides at
 * free time whether the release callback runs; a record that points at another one skips it. The
 * two free functions differ in what they hand to the release: the record itself, or the address of
 * the caller's pointer.
 */
#include "Kernel/nk_numerics.h"

namespace {

constexpr std::size_t kTableBytes = sizeof(nk_evaluator_fn) * NK_EVALUATOR_SLOTS;

// Frees the table and the record; the release has run already when due.
void free_record(void** datum) {
    auto* record = static_cast<nk_evaluator*>(*datum);
    void* table = record->ops;
    // The hook is given the block's size, so both sizes here must match the ones requested in
    // nk_evaluator_new.
    nk_free_hook(&table, kTableBytes);
    nk_free_hook(datum, sizeof(nk_evaluator));
    *datum = nullptr;
}

}  // namespace

nk_evaluator* nk_evaluator_new(void* owner, int a, int b, int c, nk_evaluator* source, void* client,
                               nk_evaluator_fn evaluate, nk_evaluator_fn release) {
    auto* record = static_cast<nk_evaluator*>(nk_malloc_hook(sizeof(nk_evaluator)));
    if (!record) return nullptr;
    auto* table = static_cast<nk_evaluator_fn*>(nk_malloc_hook(kTableBytes));
    if (!table) {
        void* raw = record;
        nk_free_hook(&raw, sizeof(nk_evaluator));
        return nullptr;
    }
    for (int i = 0; i < NK_EVALUATOR_SLOTS; ++i) table[i] = nullptr;
    table[0] = evaluate;
    table[NK_EVALUATOR_RELEASE] = release;
    record->owner = owner;
    record->a = a;
    record->b = b;
    record->c = c;
    // Never null after this line, so the free functions can compare it with the record directly.
    record->source = source ? source : record;
    record->client = client;
    record->ops = table;
    return record;
}

void nk_spline_evaluator_free(void** datum) {
    if (!datum || !*datum) return;
    auto* record = static_cast<nk_evaluator*>(*datum);
    nk_evaluator_fn release = record->ops ? record->ops[NK_EVALUATOR_RELEASE] : nullptr;
    if (record->source == record && release) reinterpret_cast<nk_spline_release_fn>(release)(record);
    free_record(datum);
}

void nk_srf_evaluator_free(void** datum) {
    if (!datum || !*datum) return;
    auto* record = static_cast<nk_evaluator*>(*datum);
    nk_evaluator_fn release = record->ops ? record->ops[NK_EVALUATOR_RELEASE] : nullptr;
    if (record->source == record && release) reinterpret_cast<nk_srf_release_fn>(release)(datum);
    // The release may have cleared the slot; the record is still ours to free.
    void* raw = record;
    free_record(&raw);
    *datum = nullptr;
}
