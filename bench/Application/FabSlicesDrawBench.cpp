// The slices draw of a 200-part slice set (20 slices of 10 parts, each part
// a 40-triangle face, an outline and two 16-triangle side walls) emitted
// again as after a change of the slice set, beside the same items (the same
// meshes, placements, shaders and colours) emitted straight through the
// draw emitter. Only the emissions are timed.
// Goal: the slices draw within 1.3 times the emitter.
#include <benchmark/benchmark.h>

#include <vector>

#include "Application/DMG/akDMGFabSlicesDraw.h"
#include "Application/FabDrawSupport.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRLitShaders.h"

namespace {

// Times the emission of one slice set by its draw object and by hand-written emitter calls. Both
// benchmarks build the same World, whose constructor makes the part meshes, cuts the slices and
// runs a first registry update outside the timing. The first then marks the draw modified and
// updates the registry in each iteration; the second takes shaders and line colour from that draw,
// works out the placements once and repeats the emitter calls. A change to what the draw emits has
// to be repeated in the second, or the two no longer do the same work.
constexpr int kSlices = 20;
constexpr int kPartsPerSlice = 10;

struct World : fabdraw_test::FabWorld {
    fabdraw_test::SliceSet set{*this, 0.5, akDMD::FabSliceParams::Stacked};
    std::vector<fabdraw_test::PartMeshes> parts;

    World() {
        // Parts lie slice after slice: part 4 of slice 3 is at 3 * 10 + 4 = 34, and 34 / 10 gives
        // the slice back in the straight loop.
        parts.resize(kSlices * kPartsPerSlice);
        for (fabdraw_test::PartMeshes& p : parts) {
            p.face = core_test::triangles(40);
            p.sides[0] = core_test::triangles(16);
            p.sides[1] = core_test::triangles(16);
        }
        std::vector<boost::shared_ptr<corvel::slice_t>> slices;
        std::vector<akDMD::FabSlices::TessellationList> lists;
        for (int s = 0; s < kSlices; ++s) {
            slices.push_back(
                fabdraw_test::labelledSlice("Z", fabdraw_test::identityFrame(), s, kPartsPerSlice));
            // The lists run parallel to slices, so lists[s] holds the tessellations of slice s.
            lists.emplace_back();
            for (int p = 0; p < kPartsPerSlice; ++p)
                lists.back().push_back(parts[s * kPartsPerSlice + p].tessellation());
        }
        set.cut(*this, slices, lists);
        registry->update();
    }
};

void FabSlicesDrawEmission(benchmark::State& state) {
    World world;
    akDMG::ObjectDraw* draw = world.registry->getObjectDraw(world.set.object);
    for (auto _ : state) {
        // Without the mark the update would find no change of the draw to act on after the first
        // emission.
        draw->markModified();
        world.registry->update();
    }
    state.SetItemsProcessed(state.iterations() * kSlices * kPartsPerSlice);
}
BENCHMARK(FabSlicesDrawEmission)->Unit(benchmark::kMillisecond);

void FabSlicesEmitterStraight(benchmark::State& state) {
    World world;  // the same world, so only the emission differs
    // The cast to the concrete class is needed to reach getShader, which lends the straight
    // version the draw's own shaders.
    auto* draw = dynamic_cast<akDMG::FabSlicesDraw*>(world.registry->getObjectDraw(world.set.object));
    const vn::Reference<akGR::Shader> cap = draw->getShader(akDMG::FabSlicesDraw::SliceCap);
    const vn::Reference<akGR::Shader> side = draw->getShader(akDMG::FabSlicesDraw::SliceSide);
    const vnUtil::Color white{1, 1, 1, 1};
    const vnUtil::Color line = akDMG::fabColorTable().slice[akDMG::FabColorTable::PrimaryLine];
    // The placements, worked out before: the slice, and its caps.
    struct Placement {
        vnLinear::AffineMatrix slice, up, down;
    };
    std::vector<Placement> placements;
    for (int s = 0; s < kSlices; ++s) {
        Placement p;
        akDMD::FabSlices::sliceMatrix(world.set.slices->getSlice(s), p.slice);
        const vnLinear::Vector h = world.set.slices->sliceThicknessOffset(s);
        p.up = p.down = p.slice;
        // Row 3 of the matrix is the translation. With an offset of (0, 0, 0.25) the upper cap
        // moves by +0.25 and the lower by -0.25, so they end up 0.5 apart with the slice midway.
        for (int k = 0; k < 3; ++k) {
            p.up.m[3][k] += (&h.x)[k];
            p.down.m[3][k] -= (&h.x)[k];
        }
        placements.push_back(p);
    }
    const akGR::DrawHandle handle(&world.drawSystem, world.drawSystem.allocateId());
    // Only the address counts: it is the key under which the draw data is kept and fetched again
    // after the loop.
    const int owner = 0;
    for (auto _ : state) {
        akGR::DrawEmitter emitter(handle, &owner, false);
        emitter.setName(vnString::CString("FabSlices"));
        emitter.setPickable(true);
        // Six emissions a part: two caps, two outlines and two side walls, so 1,200 in an
        // iteration, while the item count is the 200 parts.
        for (int i = 0; i < kSlices * kPartsPerSlice; ++i) {
            const fabdraw_test::PartMeshes& part = world.parts[i];
            const Placement& at = placements[i / kPartsPerSlice];
            emitter.setLabel(i / kPartsPerSlice);
            emitter.setSubitem(true);
            for (const vnLinear::AffineMatrix* m : {&at.up, &at.down}) {
                emitter.pushTransform();
                emitter.setTransform(*m);
                emitter.setMesh(part.face);
                emitter.setShader(cap);
                emitter.setColor(white);
                emitter.emit();
                emitter.popTransform();
            }
            // The outlines are emitted without a shader, so the cap shader is cleared first.
            emitter.setShader(vn::Reference<akGR::Shader>());
            for (const vnLinear::AffineMatrix* m : {&at.up, &at.down}) {
                emitter.pushTransform();
                emitter.setTransform(*m);
                emitter.setMesh(part.outline);
                emitter.setColor(line);
                emitter.emit();
                emitter.popTransform();
            }
            // The outlines left the line colour set; the walls need white again.
            emitter.setColor(white);
            // The walls share one transform, the slice's own placement without the cap offset.
            emitter.pushTransform();
            emitter.setTransform(at.slice);
            emitter.setShader(side);
            for (const vn::Reference<vnGeom::CompactMesh>& wall : part.sides) {
                emitter.setMesh(wall);
                emitter.emit();
            }
            emitter.setShader(vn::Reference<akGR::Shader>());
            emitter.popTransform();
        }
    }
    // The caller owns the data that getDrawData hands out here, so it is deleted once, after the
    // timing.
    delete world.drawSystem.getDrawData(&owner, false);
    state.SetItemsProcessed(state.iterations() * kSlices * kPartsPerSlice);
}
BENCHMARK(FabSlicesEmitterStraight)->Unit(benchmark::kMillisecond);

}  // namespace
