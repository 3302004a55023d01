// Deep copy of an open shell of 10 x 10 bilinear faces through the shell
// class's copy, with their twin links rebuilt, freed again, beside OpenCASCADE's BRepBuilderAPI_Copy of the same
// faces sewn into a shell. The "vs_occt" counter is the kernel's time over
// the peer's; "twins" counts the twin links of the copy as a check.

#include "BrepSupport.h"

#include "Kernel/nk_brep.h"
#include "Kernel/nk_class.h"
#include "Kernel/nk_tedge_ops.h"

#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Pln.hxx>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kSide = 10;

TopoDS_Shape sewn_shell() {
    BRepBuilderAPI_Sewing sewing(1e-6);
    gp_Pln plane;
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) sewing.Add(BRepBuilderAPI_MakeFace(plane, i, i + 1, j, j + 1).Face());
    sewing.Perform();
    return sewing.SewedShape();
}

int twin_links(nk_shell* shell) {
    int links = 0;
    nk_face* f = shell->face0;
    do {
        nk_tedge* te = f->ob->tedge0;
        do {
            links += te->twin ? 1 : 0;
            te = te->next;
        } while (te != f->ob->tedge0);
        f = f->next;
    } while (f != shell->face0);
    return links;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void BM_ShellCopy(benchmark::State& state) {
    nk_init();
    nk_shell* shell = kt::grid_shell(kSide);
    TopoDS_Shape peer = sewn_shell();
    double ours = 0, theirs = 0;
    int twins = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto* copy = static_cast<nk_shell*>(nk_ob_copy(shell));
        if (!copy) state.SkipWithError("copy failed");
        twins = twin_links(copy);
        void* raw = copy;
        nk_ob_free(&raw);
        auto t1 = Clock::now();
        BRepBuilderAPI_Copy copier(peer);
        TopoDS_Shape result = copier.Shape();
        benchmark::DoNotOptimize(result);
        result.Nullify();
        auto t2 = Clock::now();
        ours += seconds(t0, t1), theirs += seconds(t1, t2);
    }
    state.counters["vs_occt"] = theirs > 0 ? ours / theirs : 0;
    state.counters["twins"] = twins;
    void* raw = shell;
    nk_ob_free(&raw);
}
BENCHMARK(BM_ShellCopy)->Unit(benchmark::kMillisecond);

}  // namespace
