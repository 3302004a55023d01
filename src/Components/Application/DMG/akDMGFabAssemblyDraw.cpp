/*
 * Turns the assembly's step, which may be fractional, into plates that stand in place or are
 * partly slid in. A modification reaches setStep, which starts a ramp or jumps; animation ticks
 * mark the draw modified, and the next pass reads displayedStep to decide how many parts to emit
 * and how far the newest is displaced. That pass first fills the light axes, the world box and the
 * second-family offset, which the shader and direction helpers read afterwards. The prepared-mesh
 * draw instead emits cached copies, remade when a stored mesh is replaced.
 */
#include "Application/DMG/akDMGFabAssemblyDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Application/ANM/akANMManager.h"
#include "Application/DMG/akDMGFabDraws.h"
#include "Application/DMG/akDMGFabSlicesDraw.h"
#include "Document/Fabrication/akDMAMaterialPresets.h"
#include "Document/Fabrication/akDMAPartTessellator.h"
#include "Document/Fabrication/akDMDFabAssembly.h"
#include "Document/Fabrication/akDMDFabPartTessellation.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/Model/akDMDBoundingBox.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "ExternalLibraries/Corvel/geom/src/slice.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshPartition.h"
#include "Geom/vnGeomMeshStrip.h"
#include "Geom/vnGeomMeshWeld.h"
#include "Geom/vnGeomNormals.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRLitShaders.h"
#include "Graphics/Scene/akGRSliceShaders.h"
#include "Resources/akRESLoader.h"
#include "Support/akAttribute.h"
#include "Support/akCallInfo.h"
#include "Support/akService.h"

namespace akDMG {

namespace {

const vnUtil::Color kWhite{1, 1, 1, 1};
const vnUtil::Color kGuideBlue{0, 0, 1, 1};
// The slide of one step.
constexpr double kSlideSeconds = 0.6;
// A "Y" slice's faces take more of the first light.
constexpr double kSecondFamilyLightBlend = 0.75;
// The changes a modification of the assembly carries: its order was rebuilt;
// its step changed; the step jumps instead of sliding.
constexpr int kOrderChanged = 1;
// The change values are bits and can be combined: 4 alone slides to the new step, 4 | 8 = 12 jumps
// to it.
constexpr int kStepChanged = 4;
constexpr int kNoSlide = 8;

using akSupport::service;

// Columns 0 and 1 of the frame span the slice's plane and column 2 is the direction its depth is
// measured along, as the guide-line points in draw show.
vnLinear::Vector frameAxis(const corvel::slice_t& slice, int axis) {
    const corvel::vec_t<3, double> v = slice.frame.column(axis);
    return vnLinear::Vector(v[0], v[1], v[2]);
}

vnLinear::Vector scaled(const vnLinear::Vector& v, double s) {
    return vnLinear::Vector(v.x * s, v.y * s, v.z * s);
}

// The offset goes into the fourth row, so points are row vectors multiplied from the left; the
// order of the preMultiply calls in draw rests on this.
vnLinear::AffineMatrix translation(const vnLinear::Vector& v) {
    vnLinear::AffineMatrix m;
    m.m[3][0] = v.x;
    m.m[3][1] = v.y;
    m.m[3][2] = v.z;
    return m;
}

bool isSecondFamily(const corvel::slice_t& slice) { return slice.label == "Y"; }

vnUtil::Color colorOf(const float c[4]) { return vnUtil::Color{c[0], c[1], c[2], c[3]}; }

void setColor(float out[4], const vnUtil::Color& c) {
    out[0] = c.red;
    out[1] = c.green;
    out[2] = c.blue;
    out[3] = c.alpha;
}

// Without slices or slice parameters the mode is 0.
int slicingMode(akDMD::FabSlices* slices) {
    const akDMD::FabSliceParams* params = slices ? slices->getSliceParams() : nullptr;
    return params ? params->getMode() : 0;
}

}  // namespace

// FabAssemblyDraw -----------------------------------------------------------------------

FabAssemblyDraw::FabAssemblyDraw(DocumentDraw* owner, akDMD::Object* shown) : ObjectDraw(owner, shown) {
    mAssembly = object->findAttribute<akDMD::FabAssembly>();

    akRES::Loader* loader = service<akRES::Loader>();
    auto image = [loader](const char* path) {
        return loader ? loader->getImageKey(vnString::CString(path)) : akRES::ImageKey();
    };
    mCardboardSurface = new akGR::TexturedSurfaceShader;
    mCardboardSurface->setImage(image("DMD//CardboardSurface"));
    mCardboardSide = new akGR::SolidTextureShader;
    mCardboardSide->setImage(image("DMD//CardboardSide"));
    mPlywoodSurface = new akGR::TexturedSurfaceShader;
    mPlywoodSurface->setImage(image("DMD//PlywoodSurface"));
    mPlywoodSide = new akGR::SolidTextureShader;
    mPlywoodSide->setImage(image("DMD//PlywoodSide"));
    const vnString::CString plastic("Plastic");
    mPlasticCap = new akGR::PlasticShader;
    setColor(mPlasticCap->color, akDMA::getMaterialPresetColours(plastic, 0));
    // A clone, so that the side colour set next does not overwrite the cap's colour.
    mPlasticSide = static_cast<akGR::PlasticShader*>(mPlasticCap->clone());
    setColor(mPlasticSide->color, akDMA::getMaterialPresetColours(plastic, 1));

    growRandomValues(mAssembly ? mAssembly->numParts() : 0);

    mAnimation = service<akANM::Manager>();
    // Without a manager there is no watcher, and setStep then takes its immediate branch even when
    // asked to animate.
    if (mAnimation) {
        mWatcher = new akANM::AttributeWatcher(mAnimation);
        vnRTB::connectMember(mWatcher->animateSignal,
                             new vnRTB::FunctionArgMember<akANM::AttributeWatcher*, FabAssemblyDraw>(
                                 this, &FabAssemblyDraw::onAnimate),
                             subscriptions);
        vnRTB::connectMember(mWatcher->animEndSignal,
                             new vnRTB::FunctionArgMember<akANM::AttributeWatcher*, FabAssemblyDraw>(
                                 this, &FabAssemblyDraw::onAnimationEnd),
                             subscriptions);
    }
    // Set directly and not through setStep, so a new draw opens at the assembly's current step
    // with no slide.
    mTargetStep = mAssembly ? mAssembly->getStep() : 0.0;
}

FabAssemblyDraw::~FabAssemblyDraw() {
    // The watcher's signals end before the watcher and the ramp go.
    subscriptions.disconnectAll();
    mRamp = nullptr;
    mInterval = nullptr;
    mWatcher = nullptr;
}

// Appends and leaves existing entries alone, so a position keeps its random value, and with it its
// plywood grain input, when the order is rebuilt or gets shorter.
void FabAssemblyDraw::growRandomValues(int count) {
    while (mRandom.size() < count) mRandom.push_back(std::rand() / 2147483647.0);
}

void FabAssemblyDraw::onModification(const akDMD::Modification& mod) {
    if (!mAssembly || mod.attribute() != mAssembly) return;
    const auto* change = dynamic_cast<const akDMD::TypedMod<akDMD::FabAssembly>*>(&mod);
    const int flags = change ? change->getChanges() : 0;
    // A rebuilt order is tested first and wins over a changed step: flags 1 | 4 = 5 jump, since a
    // slide between steps of two different orders would move unrelated parts. A modification of
    // another type gives flags 0 and does nothing here.
    if (flags & kOrderChanged) {
        growRandomValues(mAssembly->numParts());
        setStep(mAssembly->getStep(), false);
    } else if (flags & kStepChanged) {
        setStep(mAssembly->getStep(), !(flags & kNoSlide));
    }
}

// Both branches end with mTargetStep at the new step and the draw marked modified. Going from 3 to
// 4 ramps the displayed step upwards, so position 3 slides in; going from 4 to 3 ramps it down, so
// the same part slides out and disappears at the end.
void FabAssemblyDraw::setStep(double step, bool animate) {
    if (animate && mWatcher) {
        mWatcher->beginWatch(false);
        mInterval = new akANM::Interval(mAnimation, kSlideSeconds, false);
        // The ramp starts from the old target, not from the value on display, so mTargetStep may
        // be overwritten only after this. A call from target 4 to 5 in mid-slide therefore starts
        // at 4, and the part still sliding goes straight to its place.
        mRamp = new akSupport::RampAttr(vn::Reference<akSupport::Attribute<double>>(mInterval.get()),
                                        mTargetStep, step);
        mWatcher->endWatch();
    } else {
        // The watch is cancelled before the ramp and interval it was set up for are dropped.
        if (mWatcher) mWatcher->cancelWatch();
        endAnimation();
    }
    mTargetStep = step;
    markModified();
}

// With the ramp gone displayedStep falls back to mTargetStep, which is the ramp's end value, so
// the picture does not move when a slide finishes. The ramp is released before the interval that
// drives it.
void FabAssemblyDraw::endAnimation() {
    mRamp = nullptr;
    mInterval = nullptr;
}

double FabAssemblyDraw::displayedStep() const { return mRamp ? mRamp->evaluate() : mTargetStep; }

bool FabAssemblyDraw::isAnimating() const { return mInterval && mInterval->isAnimating(); }

// Marking the draw modified is what makes the next pass read the ramp again; nothing about the
// slide is stored per frame.
void FabAssemblyDraw::onAnimate(akANM::AttributeWatcher*) { markModified(); }

void FabAssemblyDraw::onAnimationEnd(akANM::AttributeWatcher*) {
    endAnimation();
    markModified();
}

void FabAssemblyDraw::updateMaterial() {
    if (!mAssembly) return;
    const char* name = mAssembly->getMaterialName().c_str();
    if (std::strcmp(name, "Plywood") == 0)
        mLook = Plywood;
    else if (std::strcmp(name, "Cardboard") == 0)
        mLook = Cardboard;
    else if (std::strcmp(name, "Plastic") == 0)
        mLook = Plastic;
}

// The position must be in range with a non-null entry and slice, which draw checks before it asks.
// In the Spline and Radial cases a first-family part takes the offset left by the last
// second-family slice of the pass, so the result depends on the parts drawn before it. Interlocked
// families come from opposite senses of their own first axis.
vnLinear::Vector FabAssemblyDraw::insertionDirection(int position) const {
    const akDMD::AssembledPart* entry = mAssembly->getParts()[position].get();
    const corvel::slice_t& slice = *entry->getSlice();
    const bool second = isSecondFamily(slice);
    switch (slicingMode(object->findAttribute<akDMD::FabSlices>())) {
        case akDMD::FabSliceParams::Stacked:
            return frameAxis(slice, 2);
        case akDMD::FabSliceParams::Interlocked:
            return second ? frameAxis(slice, 0) : scaled(frameAxis(slice, 0), -1);
        case akDMD::FabSliceParams::Spline:
            return second ? frameAxis(slice, 1) : mSecondFamilyOffset;
        case akDMD::FabSliceParams::Radial:
            return second ? frameAxis(slice, 0) : mSecondFamilyOffset;
        default:
            return vnLinear::Vector(0, 0, 0);
    }
}

// t is the part of its slide that a plate still has to go, capped at 1, and the full slide is two
// units of the direction. At displayed step 2.25, position 2 has t = 3 - 2.25 = 0.75 and is moved
// by 1.5 units, while position 1 has t = -0.25 and stands in place.
vnLinear::AffineMatrix FabAssemblyDraw::animationTranslation(int position) const {
    const double t = (position + 1) - displayedStep();
    if (t <= 0) return vnLinear::AffineMatrix::Identity;
    return translation(scaled(insertionDirection(position), 2 * std::min(t, 1.0)));
}

vnLinear::AffineMatrix FabAssemblyDraw::partMatrix(int position) const {
    vnLinear::AffineMatrix m;
    akDMD::FabSlices::sliceMatrix(mAssembly->getParts()[position]->getSlice(), m);
    return m;
}

// Works on a clone because the light axes, blend and texture matrix differ by pass or by part;
// setting them on the member shader would change what other parts use. First-family parts keep the
// blend the member shader came with.
void FabAssemblyDraw::setCapShader(akGR::DrawEmitter& emitter, int position, bool secondFamily) {
    const double blend = secondFamily ? kSecondFamilyLightBlend : 0.25;
    if (mLook == Plastic) {
        vn::Reference<akGR::PlasticShader> shader(static_cast<akGR::PlasticShader*>(mPlasticCap->clone()));
        shader->setLightDirections(mLightAxes[0], mLightAxes[1]);
        if (secondFamily) shader->lightBlend = blend;
        emitter.setShader(shader);
        emitter.setColor(colorOf(shader->color));
        return;
    }
    const bool plywood = mLook == Plywood;
    vn::Reference<akGR::TexturedSurfaceShader> shader(
        static_cast<akGR::TexturedSurfaceShader*>((plywood ? mPlywoodSurface : mCardboardSurface)->clone()));
    // Indexed by position, so redraws give a plate the same value; a position beyond the list
    // falls back to 0.
    const double random = position < mRandom.size() ? mRandom[position] : 0.0;
    shader->objectToSlice =
        plywood ? vnLinear::Matrix4f(akDMA::boxTextureMatrix(mWorldBox, random)) : vnLinear::Matrix4f(1.0f);
    shader->setLightDirections(mLightAxes[0], mLightAxes[1]);
    if (secondFamily) shader->lightBlend = blend;
    emitter.setShader(shader);
}

// Follows the cap shader's cloning. Plastic also sets the emitter's colour, which is why draw
// returns it to white after each side mesh; the textured looks depend on the plate's thickness
// offset instead.
void FabAssemblyDraw::setSideShader(akGR::DrawEmitter& emitter, const vnLinear::Vector& thicknessOffset) {
    if (mLook == Plastic) {
        vn::Reference<akGR::PlasticShader> shader(static_cast<akGR::PlasticShader*>(mPlasticSide->clone()));
        shader->setLightDirections(mLightAxes[0], mLightAxes[1]);
        emitter.setShader(shader);
        emitter.setColor(colorOf(shader->color));
        return;
    }
    const bool plywood = mLook == Plywood;
    vn::Reference<akGR::SolidTextureShader> shader(
        static_cast<akGR::SolidTextureShader*>((plywood ? mPlywoodSide : mCardboardSide)->clone()));
    shader->objectToSlice = plywood ? vnLinear::Matrix4f(akDMA::thicknessTextureMatrix(thicknessOffset, 0.0))
                                    : vnLinear::Matrix4f(akDMA::sideTextureMatrix(thicknessOffset));
    emitter.setShader(shader);
}

void FabAssemblyDraw::draw(const akGR::DrawHandle& handle, ItemIterator, ItemIterator, ItemIterator,
                           ItemIterator, vn::Reference<akGR::DrawPolicy>) {
    // The look comes first, since both the world box lookup below and the shader choice depend on
    // it.
    updateMaterial();
    akGR::DrawEmitter emitter(handle, this, getDrawData(), false);
    emitter.setName(vnString::CString("FabAssembly"));
    emitter.setItemProperty(0);
    emitter.setLayer(0);
    emitter.setDrawEnabled(true);
    emitter.setPickable(false);
    emitter.setDrawnSeparately(false);
    emitter.setSubitem(true);

    akDMD::FabSlices* slices = object->findAttribute<akDMD::FabSlices>();
    // The emitter already exists here, so returning ends an empty emission and the plates of an
    // earlier pass go away.
    if (!slices || !mAssembly || mAssembly->numParts() == 0) return;
    const FabPartTessellationMap map(slices);
    const int mode = slicingMode(slices);
    // When the slices have no parameters the light axes keep the values of the previous pass.
    if (const akDMD::FabSliceParams* params = slices->getSliceParams()) {
        const vnLinear::AffineMatrix& frame = params->sliceFrame.get();
        mLightAxes[0] = frame.getZAxis();
        mLightAxes[1] = frame.getYAxis();
    }
    // Only the plywood grain is laid out on the world box.
    const akDMD::BoundingBox* box = mLook == Plywood ? object->findAttribute<akDMD::BoundingBox>() : nullptr;
    mWorldBox = box ? box->getWorldBox() : vnLinear::Box3();

    // A fractional step counts the part on its way: 2.25 rounds up to 3, so positions 0 to 2 are
    // emitted and position 2 is the displaced one. A whole step of 3 gives the same three parts,
    // all in place.
    const double step = displayedStep();
    // The step operations keep the step within the order; a larger one
    // shows every part.
    const int count = std::clamp(int(std::ceil(step)), 0, mAssembly->numParts());
    const bool sliding = isAnimating();
    // Cleared for each pass so that no direction survives from an earlier order. A Spline or
    // Radial first-family part that comes before any second-family part gets a zero direction and
    // appears without sliding.
    mSecondFamilyOffset = vnLinear::Vector(0, 0, 0);
    const akDMD::FabAssembly::PartList& parts = mAssembly->getParts();
    for (int i = 0; i < count; ++i) {
        const akDMD::AssembledPart* entry = parts[i].get();
        // Skipped entries still use up their position, so the later parts keep matching the step.
        if (!entry || !entry->getSlice() || !entry->getPart()) continue;
        const vn::Reference<akDMD::FabPartTessellation> tessellation = map.find(entry->getPart());
        const int sliceIndex = entry->getSliceIndex();
        if (!tessellation || sliceIndex < 0 || sliceIndex >= slices->numSlices()) continue;
        const corvel::slice_t& slice = *entry->getSlice();
        const bool second = isSecondFamily(slice);
        // Stored before this part's own direction is asked for and kept for the parts after it.
        // The minus sign makes the first family arrive from the side opposite to the second.
        if (second && mode == akDMD::FabSliceParams::Spline)
            mSecondFamilyOffset = scaled(frameAxis(slice, 1), -1);
        if (second && mode == akDMD::FabSliceParams::Radial)
            mSecondFamilyOffset = scaled(frameAxis(slice, 0), -1);

        // Guide lines along the sliding part's path from each of its joints.
        if (sliding && i >= 1 && i == count - 1) {
            // The lines are emitted before the slide transform is pushed, so they stay still while
            // the plate moves along them. The first part of the order gets none.
            emitter.setColor(kGuideBlue);
            emitter.setItemProperty(2);
            emitter.setLayer(1);
            // Twice the direction, the same length as the full slide in animationTranslation, so a
            // line ends where its joint started.
            const vnLinear::Vector path = scaled(insertionDirection(i), 2);
            const vnLinear::Vector a1 = frameAxis(slice, 0), a2 = frameAxis(slice, 1),
                                   a3 = frameAxis(slice, 2);
            for (const corvel::vec_t<2, double>& mark : entry->getPart()->mark_points) {
                // A joint mark is a point in the slice's plane; it becomes mark[0] * a1 + mark[1]
                // * a2 + depth * a3. With axes along x, y and z, mark (1, 2) at depth 5 gives (1,
                // 2, 5).
                const vnLinear::Point p(mark[0] * a1.x + mark[1] * a2.x + slice.depth * a3.x,
                                        mark[0] * a1.y + mark[1] * a2.y + slice.depth * a3.y,
                                        mark[0] * a1.z + mark[1] * a2.z + slice.depth * a3.z);
                vn::Reference<vnGeom::CompactMesh> line(new vnGeom::CompactMesh);
                vnGeom::meshSetLineSegment(p, vnLinear::Point(p.x + path.x, p.y + path.y, p.z + path.z),
                                           line.get());
                emitter.setMesh(line);
                emitter.emit();
            }
            // The plate below shares this emitter, so colour, item property and layer must go back
            // to their values for plates.
            emitter.setColor(kWhite);
            emitter.setItemProperty(0);
            emitter.setLayer(0);
        }

        emitter.pushTransform();
        // Matrices multiplied in later act on the mesh earlier. The slide goes in first and the
        // placement last, so a mesh is placed by its slice, then shifted by the thickness offset,
        // then slid; another order would turn the offset and slide vectors by the slice's own
        // matrix.
        emitter.preMultiply(animationTranslation(i));
        const vnLinear::Vector h = slices->sliceThicknessOffset(sliceIndex);
        const vnLinear::AffineMatrix placement = partMatrix(i);
        const vnLinear::AffineMatrix up = translation(h), down = translation(scaled(h, -1));
        for (const vn::Reference<vnGeom::CompactMesh>& mesh : tessellation->getFaces()) {
            // The same flat face serves as both caps, one shifted by h and one by -h, so the plate
            // is centred on the slice's plane and 2 * |h| thick.
            for (const vnLinear::AffineMatrix* offset : {&up, &down}) {
                emitter.pushTransform();
                emitter.preMultiply(*offset);
                emitter.preMultiply(placement);
                emitter.setMesh(mesh);
                setCapShader(emitter, i, second);
                emitter.emit();
                // Clears the shader so that the next item does not inherit this clone.
                emitter.setShader(vn::Reference<akGR::Shader>());
                emitter.popTransform();
            }
        }
        // The caps have popped their own transforms, so this adds the placement to the slide
        // alone. The side meshes are emitted once, without the thickness offset.
        emitter.preMultiply(placement);
        for (const vn::Reference<vnGeom::CompactMesh>& mesh : tessellation->getSides()) {
            setSideShader(emitter, h);
            emitter.setMesh(mesh);
            emitter.emit();
            emitter.setShader(vn::Reference<akGR::Shader>());
            emitter.setColor(kWhite);
        }
        emitter.popTransform();
    }
}

SelectionItem FabAssemblyDraw::getSelectionItem(const akGR::HitRecord& hit) {
    return sliceSelectionItem(object, hit);
}

// FabPrepMeshDraw -----------------------------------------------------------------------

FabPrepMeshDraw::FabPrepMeshDraw(DocumentDraw* owner, akDMD::Object* shown) : ObjectDraw(owner, shown) {
    // The table must be read before its colour is copied into the shader; a later change of the
    // table does not reach this draw.
    readFabColors(FabColors::PrepMesh);
    mShader = new akGR::LambertShader;
    setColor(mShader->color, fabColorTable().prepMesh);
}

FabPrepMeshDraw::~FabPrepMeshDraw() = default;

void FabPrepMeshDraw::draw(const akGR::DrawHandle& handle, ItemIterator, ItemIterator, ItemIterator,
                           ItemIterator, vn::Reference<akGR::DrawPolicy>) {
    const akDMD::Mesh* mesh = object->findAttribute<akDMD::Mesh>();
    akGR::DrawEmitter emitter(handle, this, getDrawData(), false);
    // Hidden: the emission ends empty, which drops the earlier items.
    if (!mesh || !mesh->isVisible()) {
        // Releases the copies and the stored meshes they came from; they are made again when the
        // mesh is next shown.
        mPrepared.clear();
        return;
    }
    emitter.setName(vnString::CString("FabPrepMesh"));
    emitter.setItemProperty(0);
    emitter.setLayer(0);
    emitter.setDrawEnabled(true);
    emitter.setPickable(false);
    emitter.setShader(mShader);
    // Entries that remain keep their copies by index; new ones start with a null stored mesh and
    // are filled below.
    mPrepared.resize(mesh->numMeshes());
    for (int i = 0; i < mesh->numMeshes(); ++i) {
        Prepared& prepared = mPrepared[i];
        // Comparing addresses is enough because the entry holds a reference to the stored mesh:
        // while it does, no new mesh can appear at the same address.
        if (prepared.stored.get() != mesh->getMesh(i)) {
            prepared.stored = mesh->getMesh(i);
            prepared.drawable = new vnGeom::CompactMesh;
            *prepared.drawable = *prepared.stored;
            vnGeom::meshComputeNormals(*prepared.drawable);
            // Strips that came with the stored mesh are kept; building them needs the triangle
            // adjacency made just before.
            if (prepared.drawable->getNumStrips() == 0) {
                vnGeom::MeshAdjTris adjacency;
                vnGeom::meshAdjTris(*prepared.drawable, adjacency);
                vnGeom::MeshTriStrip(prepared.drawable.get(), &adjacency).run(128, false);
            }
        }
        emitter.setMesh(prepared.drawable);
        emitter.emit();
    }
}

}  // namespace akDMG
