/*
 * Keeps what a slicing run produced and ties every slice back to the list entry that placed it.
 * reset swaps in the new lists and relinks the generators: stacked mode makes one per slice, while
 * the crossing modes make one per entry of depths1 and depths2 and let updateSliceMap match them
 * to slices by family and position. A picked key then leads through its id to a generator and on
 * to a slice index, and getSubObject goes the other way. The state sits in FabSlicesImpl, and
 * changing methods call willModify before they touch it. After a file is read, prepareAfterRead
 * has to run before the parameter link is used.
 */
#include "Document/Fabrication/akDMDFabSlices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

#include "Base/vnImplBase.h"
#include "Document/Fabrication/akDMDFabPartTessellation.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Model/akDMDLinks.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDPacketInterface.h"
#include "ExternalLibraries/Corvel/geom/src/slice.h"
#include "ExternalLibraries/Corvel/geom/src/slicer.h"
#include "PacketFile/akPFPacketRegistry.h"
#include "Support/akDebug.h"
#include "Support/akTxnSerialization.h"

namespace akDMD {

namespace {

template <class T>
using Immutable = akTXN::ImmutableObject<T>;
using GeneratorMap = vn::map<int, FabSlices::Generator*>;

// The journal form of the slice-to-generator map: the count, then (slice
// index, generator) pairs.
struct GeneratorMapIO {
    static void write(akTXN::Writer& w, const GeneratorMap* map) {
        const int n = map->size();
        w.write(&n, int(sizeof n));
        for (const auto& entry : *map) {
            w.write(&entry.first, int(sizeof entry.first));
            w.writePointer(entry.second);
        }
    }
    static void read(akTXN::Reader& r, GeneratorMap* map) {
        // Entries already in the map would otherwise survive beside the recorded ones.
        map->clear();
        int n = 0;
        r.read(&n, int(sizeof n));
        for (int i = 0; i < n; ++i) {
            int slice = 0;
            r.read(&slice, int(sizeof slice));
            (*map)[slice] = static_cast<FabSlices::Generator*>(r.readPointer());
        }
    }
    static void clear(akTXN::Clear&, GeneratorMap* map) { map->clear(); }
};

template <class T>
vn::Reference<Immutable<T>> immutable(akTXN::Manager& manager, T* value) {
    return vn::Reference<Immutable<T>>(Immutable<T>::create(manager, value));
}

}  // namespace

// All state of a slice set. Every field is journaled in onTxnSerialize except nextGeneratorId and
// reading, so a new field that undo must restore has to be added there too.
struct FabSlicesImpl : vn::ImplBase {
    explicit FabSlicesImpl(akTXN::Manager& manager)
        : slices(immutable(manager, new FabSlices::SliceList)),
          parts(immutable(manager, new FabSlices::PartList)),
          biscuits(immutable(manager, new FabSlices::PartList)),
          partToSlice(immutable(manager, new FabSlices::PartToSlice)) {}

    FabSliceParams* params = nullptr;
    bool visible = true;
    vn::Reference<Immutable<FabSlices::SliceList>> slices;
    vn::Reference<Immutable<FabSlices::PartList>> parts;
    vn::Reference<Immutable<FabSlices::PartList>> biscuits;
    // Plain pointers; the references in generators keep the objects alive, so this map must be
    // emptied or refilled whenever that list is replaced.
    GeneratorMap generatorsBySlice;
    vn::vector<vn::Reference<FabSlices::Generator>> generators;
    // Sizes of depths1 and depths2 when reset last rebuilt the interlocked generators; both are 0
    // after a stacked run.
    std::int32_t generatorCount1 = 0;
    std::int32_t generatorCount2 = 0;
    // One list per slice, sized by reset; the inner index follows the slice's own parts.
    vn::vector<FabSlices::TessellationList> tessellations;
    std::int32_t componentCount = 0;
    // Index into the component groups, not a size; it is also 0 when no components were reported.
    std::int32_t largestComponent = 0;
    // Stacked generators hold the address of this vector, not of its elements, so it may grow
    // while they are being made.
    vn::vector<double> stackedDepths;
    vn::Reference<Immutable<FabSlices::PartToSlice>> partToSlice;
    // Ids only grow, so a key kept by an undone state never names another
    // generator; not journaled for that reason.
    std::uint32_t nextGeneratorId = 1;
    // The document read interface while the set is read.
    ReadInterface* reading = nullptr;
};

// --- generators ---------------------------------------------------------------

FabSlices::Generator::Generator(akTXN::Manager& manager, std::uint32_t id, Value<vn::vector<double>>* value,
                                vn::vector<double>* list, int index, int sliceIndex)
    : RefCountedObject(manager),
      mId(id),
      mValue(value),
      mList(list),
      mIndex(index),
      mSliceIndex(sliceIndex) {}

// A generator is a transaction object of its own, so it marks itself modified; marking the slice
// set does not cover this field.
void FabSlices::Generator::setSliceIndex(int sliceIndex) {
    willModify();
    mSliceIndex = sliceIndex;
}

double FabSlices::Generator::position() const {
    // The entry is read afresh on each call, so a position edited in the parameters shows here
    // without a new generator. Index 2 in a list that has shrunk to two entries gives NaN.
    const vn::vector<double>* entries = mValue ? &mValue->get() : mList;
    if (!entries || mIndex < 0 || mIndex >= entries->size()) return std::numeric_limits<double>::quiet_NaN();
    return (*entries)[mIndex];
}

// Only the two indices are journaled; the id and the two list pointers are set by the constructor
// and have no setter.
void FabSlices::Generator::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    RefCountedObject::onTxnSerialize(s);
    s.member(&mIndex);
    s.member(&mSliceIndex);
    s.endObject(this);
}

// --- construction ---------------------------------------------------------------

FabSlices::FabSlices(akDMD::Object* owner) : Attribute(owner), mImpl(new FabSlicesImpl(*manager())) {}

FabSlices::FabSlices(akPF::ReadInterface& in) : Attribute(in), mImpl(new FabSlicesImpl(*manager())) {}

// The new set takes over neither results nor visibility nor the parameter link, so reset throws on
// it until a link is set.
FabSlices::FabSlices(int, const CopyContext& context)
    : Attribute(0, context), mImpl(new FabSlicesImpl(*manager())) {}

FabSlices::~FabSlices() {
    if (mOwnsImpl) delete mImpl;
}

Attribute* FabSlices::createInstance(int, const CopyContext& context) { return new FabSlices(0, context); }

// --- reading ---------------------------------------------------------------------

int FabSlices::numSlices() const { return int(mImpl->slices->value()->size()); }

boost::shared_ptr<corvel::slice_t> FabSlices::getSlice(int i) const {
    return (*mImpl->slices->value())[std::size_t(i)];
}

const FabSlices::PartList& FabSlices::getParts() const { return *mImpl->parts->value(); }
const FabSlices::PartList& FabSlices::getBiscuits() const { return *mImpl->biscuits->value(); }

boost::shared_ptr<corvel::slice_t> FabSlices::sliceOf(const boost::shared_ptr<corvel::part_t>& part) const {
    const PartToSlice& map = *mImpl->partToSlice->value();
    const auto found = map.find(part);
    return found == map.end() ? boost::shared_ptr<corvel::slice_t>() : found->second;
}

FabSliceParams* FabSlices::getSliceParams() const { return mImpl->params; }
bool FabSlices::isVisible() const { return mImpl->visible; }
int FabSlices::componentCount() const { return mImpl->componentCount; }
int FabSlices::largestComponent() const { return mImpl->largestComponent; }
const vn::vector<double>& FabSlices::stackedDepths() const { return mImpl->stackedDepths; }

const vn::vector<vn::Reference<FabSlices::Generator>>& FabSlices::generators() const {
    return mImpl->generators;
}

FabSlices::Generator* FabSlices::generatorOfSlice(int i) const {
    const auto found = mImpl->generatorsBySlice.find(i);
    return found == mImpl->generatorsBySlice.end() ? nullptr : found->second;
}

FabSlices::TessellationList& FabSlices::partTessellations(int i) { return mImpl->tessellations[i]; }

void FabSlices::sliceMatrix(const boost::shared_ptr<corvel::slice_t>& slice, vnLinear::AffineMatrix& out) {
    const corvel::mat_t<3>& f = slice->frame;
    out = vnLinear::AffineMatrix::Identity;
    // Column axis of the slice frame becomes row axis of the matrix, so m[2] receives the frame's
    // third column.
    for (int axis = 0; axis < 3; ++axis)
        for (int k = 0; k < 3; ++k) out.m[axis][k] = f(k, axis);
    // The move is along the matrix's own third axis, so the axes must be filled in first; on the
    // identity it would run along model Z instead.
    out.translateLocal(0, 0, slice->depth);
}

// The normal is brought to unit length before scaling, so its own length has no effect: a normal
// of (0, 0, 2) with a stock depth of 0.25 gives (0, 0, 0.125). Without parameters the index is not
// looked at.
vnLinear::Vector FabSlices::sliceThicknessOffset(int i) const {
    if (!mImpl->params) return vnLinear::Vector();
    const corvel::vec_t<3, double> n = getSlice(i)->normal();
    vnLinear::Vector v(n[0], n[1], n[2]);
    v.normalize();
    const double half = mImpl->params->stockDepth.get() / 2;
    return vnLinear::Vector(v.x * half, v.y * half, v.z * half);
}

// --- sub-object keys ---------------------------------------------------------------

FabSlices::Generator* FabSlices::findGenerator(const SubObject& key) const {
    if (key.object != object()) return nullptr;
    // Undoes the cast to a signed index in getSubObject; an id above the signed range is stored as
    // a negative number and comes back unchanged.
    const auto id = std::uint32_t(key.index1);
    for (const vn::Reference<Generator>& g : mImpl->generators)
        if (g->id() == id) return g.get();
    return nullptr;
}

// The result is -1 both for a key that finds no generator and for a generator whose position has
// no slice.
int FabSlices::sliceIndex(const SubObject& key) const {
    const Generator* g = findGenerator(key);
    return g ? g->sliceIndex() : -1;
}

bool FabSlices::isFirstFamily(const SubObject& key) const {
    const Generator* g = findGenerator(key);
    // Compares the address of the list, not its contents, so equal lists are still told apart. A
    // stacked generator has no value and is therefore never in the first family.
    return g && mImpl->params && g->value() == &mImpl->params->depths1;
}

SubObject FabSlices::getSubObject(int sliceIndex) {
    const Generator* g = generatorOfSlice(sliceIndex);
    if (!g) return SubObject();
    return SubObject{object(), std::int32_t(g->id()), 0};
}

// --- changes ---------------------------------------------------------------------

void FabSlices::setVisible(bool visible) {
    willModify();
    mImpl->visible = visible;
}

void FabSlices::setSliceParams(FabSliceParams* params) {
    willModify();
    mImpl->params = params;
}

void FabSlices::setPartTessellations(int i, TessellationList& list) {
    willModify();
    mImpl->tessellations[i].swap(list);
}

// Uses the first multiple-components error in the list and ignores the rest. The group numbers are
// written onto existing tessellations, so reset and setPartTessellations must come first.
void FabSlices::setComponents(const ErrorList& errors) {
    willModify();
    mImpl->componentCount = 0;
    mImpl->largestComponent = 0;
    const corvel::slicer::multiple_components_error_t* found = nullptr;
    for (const boost::shared_ptr<corvel::error_t>& e : errors)
        if ((found = dynamic_cast<const corvel::slicer::multiple_components_error_t*>(e.get()))) break;
    // Without such an error both numbers stay 0 and the tessellations are not touched.
    if (!found) return;

    const auto& groups = found->components;
    mImpl->componentCount = int(groups.size());
    // Parts are matched by address, so the groups must refer to the same part objects that the
    // slices hold.
    std::map<const corvel::part_t*, int> groupOf;
    std::size_t most = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // The strict comparison lets the first of equally large groups win: sizes 3, 5, 5 give
        // index 1.
        if (groups[g].size() > most) {
            most = groups[g].size();
            mImpl->largestComponent = int(g);
        }
        for (const boost::shared_ptr<corvel::part_t>& part : groups[g]) groupOf[part.get()] = int(g);
    }
    // Slices and tessellations may disagree when a caller set fewer lists:
    // only tessellations that exist are grouped.
    const int slices = std::min(numSlices(), mImpl->tessellations.size());
    for (int i = 0; i < slices; ++i) {
        const FabSlices::PartList& parts = getSlice(i)->parts;
        TessellationList& list = mImpl->tessellations[i];
        // Part j belongs to tessellation j; the loop stops at the shorter of the two lists.
        for (int j = 0; j < list.size() && std::size_t(j) < parts.size(); ++j) {
            const auto at = groupOf.find(parts[std::size_t(j)].get());
            // Empty slots are skipped, and a part found in no group is put in group 0, the same
            // number as the first component.
            if (list[j]) list[j]->setGroup(at == groupOf.end() ? 0 : at->second);
        }
    }
}

// The generators list holds the reference that keeps the new object alive; the returned pointer is
// only borrowed.
FabSlices::Generator* FabSlices::newGenerator(Value<vn::vector<double>>* value, vn::vector<double>* list,
                                              int index, int sliceIndex) {
    auto* g = new Generator(*manager(), mImpl->nextGeneratorId++, value, list, index, sliceIndex);
    mImpl->generators.push_back(vn::Reference<Generator>(g));
    return g;
}

void FabSlices::reset(SliceList& slices, PartList& parts, PartList& biscuits, PartToSlice& partToSlice) {
    // Checked before willModify and before the inputs are emptied, so a refused call leaves the
    // caller's lists full as well.
    if (!mImpl->params) throw std::logic_error("FabSlices::reset: the slice set has no slice parameters");
    akSupport::DebugScope scope("reset", 0);
    scope.print("FabSlices: reset\n");
    willModify();
    FabSlicesImpl& d = *mImpl;
    d.tessellations.clear();
    // Gives each slice an empty list, because setPartTessellations and partTessellations index
    // this vector without a check.
    d.tessellations.resize(int(slices.size()));
    d.componentCount = 0;
    d.largestComponent = 0;
    akTXN::Manager& txn = *manager();
    // Copies first: an input may be one of the set's own lists.
    d.slices = immutable(txn, new SliceList(slices));
    d.parts = immutable(txn, new PartList(parts));
    d.biscuits = immutable(txn, new PartList(biscuits));
    d.partToSlice = immutable(txn, new PartToSlice(partToSlice));
    slices.clear();
    parts.clear();
    biscuits.clear();
    partToSlice.clear();

    if (d.params->isInterlocked()) {
        d.stackedDepths.clear();
        const int count1 = d.params->depths1.get().size();
        const int count2 = d.params->depths2.get().size();
        // With unchanged counts the generators and their ids stay, so a key held from before still
        // finds its entry even if the entry's value moved. Going from 3 to 4 entries in depths1
        // rebuilds both families with new ids, and older keys then name nothing.
        if (d.generatorCount1 != count1 || d.generatorCount2 != count2) {
            d.generatorCount1 = count1;
            d.generatorCount2 = count2;
            rebuildInterlockedGenerators();
        }
        // Needed even when the generators were kept, since their slice indices still refer to the
        // previous run's slices.
        updateSliceMap();
    } else {
        // A later interlocked run that has positions now sees different counts and rebuilds,
        // instead of keeping generators that point into stackedDepths.
        d.generatorCount1 = 0;
        d.generatorCount2 = 0;
        rebuildStackedGenerators();
    }
}

// Entry index and slice index are the same here. Each call hands out new ids, so keys from an
// earlier stacked run no longer find a generator.
void FabSlices::rebuildStackedGenerators() {
    akSupport::DebugScope scope("rebuildStackedGenerators", 0);
    scope.print("FabSlices: rebuildStackedGenerators\n");
    willModify();
    FabSlicesImpl& d = *mImpl;
    d.generators.clear();
    d.generatorsBySlice.clear();
    d.stackedDepths.clear();
    const SliceList& slices = *d.slices->value();
    for (int i = 0; i < int(slices.size()); ++i) {
        d.stackedDepths.push_back(slices[std::size_t(i)]->position);
        d.generatorsBySlice[i] = newGenerator(nullptr, &d.stackedDepths, i, i);
    }
}

void FabSlices::rebuildInterlockedGenerators() {
    akSupport::DebugScope scope("rebuildInterlockedGenerators", 0);
    scope.print("FabSlices: rebuildInterlockedGenerators\n");
    willModify();
    FabSlicesImpl& d = *mImpl;
    // The map goes too: it would point at the generators just released.
    // updateSliceMap fills it again.
    d.generatorsBySlice.clear();
    d.generators.clear();
    if (!d.params) return;
    // The order of the two lists fixes the order of generators: 3 and 2 entries give generators 0
    // to 2 for depths1 and 3 to 4 for depths2, with the entry index starting again at 0. Slice
    // index -1 holds until updateSliceMap finds a match.
    for (Value<vn::vector<double>>* value : {&d.params->depths1, &d.params->depths2})
        for (int i = 0; i < value->get().size(); ++i) newGenerator(value, nullptr, i, -1);
}

// Sorts the slices into two families by their normal, then looks up each generator's position in
// the family of its list.
void FabSlices::updateSliceMap() {
    akSupport::DebugScope scope("updateSliceMap", 0);
    scope.print("FabSlices: updateSliceMap\n");
    willModify();
    FabSlicesImpl& d = *mImpl;
    d.generatorsBySlice.clear();
    if (!d.params) return;
    const vnLinear::Vector normal = d.params->sliceFrame.get().getZAxis();
    // Slice index by position, one map per family, because the same position may occur in both.
    // Within a family, a later slice at an equal position replaces the earlier one.
    vn::map<double, int> first, second;
    const SliceList& slices = *d.slices->value();
    for (int i = 0; i < int(slices.size()); ++i) {
        const corvel::vec_t<3, double> n = slices[std::size_t(i)]->normal();
        // Each component must agree within the tolerance. The sign counts, so a slice facing the
        // opposite way falls into the second family.
        const bool same = std::fabs(n[0] - normal.x) < 1e-12 && std::fabs(n[1] - normal.y) < 1e-12 &&
                          std::fabs(n[2] - normal.z) < 1e-12;
        (same ? first : second)[slices[std::size_t(i)]->position] = i;
    }
    for (const vn::Reference<Generator>& g : d.generators) {
        const vn::map<double, int>* family = g->value() == &d.params->depths1   ? &first
                                             : g->value() == &d.params->depths2 ? &second
                                                                                : nullptr;
        // Generators tied to neither parameter list keep the slice index they have.
        if (!family) continue;
        const double position = g->position();
        // NaN is neither below nor above any key, so the search must not see it.
        const auto found = std::isnan(position) ? family->end() : family->find(position);
        // The search is for the exact number: an entry of 1.5 finds no slice at 1.5000001. An
        // entry without a slice stays in the list with index -1 and gets no place in the map.
        if (found == family->end()) {
            g->setSliceIndex(-1);
            continue;
        }
        g->setSliceIndex(found->second);
        // If two entries hold the same position, both generators get the slice index, but the map
        // keeps the later one, and getSubObject names that.
        d.generatorsBySlice[found->second] = g.get();
    }
}

// --- journal and packet ---------------------------------------------------------------

void FabSlices::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Attribute::onTxnSerialize(s);
    FabSlicesImpl& d = *mImpl;
    s.member(&d.params);
    s.member(&d.visible);
    s.member(&d.slices);
    s.member(&d.parts);
    s.member(&d.biscuits);
    // The map holds plain pointers and so needs its own read and write functions; the
    // reference-holding list is journaled separately below.
    s.member(&d.generatorsBySlice, &akTXN::IOMethods<GeneratorMap, GeneratorMapIO>::s_methods);
    s.member(&d.generators);
    s.member(&d.generatorCount1);
    s.member(&d.generatorCount2);
    s.member(&d.tessellations);
    s.member(&d.componentCount);
    s.member(&d.largestComponent);
    s.member(&d.stackedDepths);
    s.member(&d.partToSlice);
    s.endObject(this);
}

void FabSlices::writePacket(akPF::WriteInterface& out) const {
    writePacketBase(out);
    ioWriteContext& c = *out.context;
    c.beginSubPacket();
    // readPacket takes the reference and then the flag in this same order, so the two must change
    // together.
    c.writeReference(mImpl->params, false);
    c.writeBool(mImpl->visible);
    c.endSubPacket();
}

void FabSlices::readPacket(akPF::ReadInterface& in) {
    readPacketBase(in);
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    // Resolved when the whole file is read; prepareAfterRead checks it.
    ReadInterface::readReference(in, &mImpl->params);
    mImpl->visible = c.readBool();
    c.endSubPacket();
    // Kept only for prepareAfterRead, which asks it whether the link names an attribute from this
    // file.
    mImpl->reading = ReadInterface::of(in);
}

void FabSlices::visitLinks(LinkVisitor& visitor) {
    Attribute::visitLinks(visitor);
    if (!visitor.visit(mImpl->params)) return;
    // The generators hold the addresses of depths1 and depths2 inside the parameters. The map is
    // emptied before the references behind its pointers are released.
    mImpl->generatorsBySlice.clear();
    mImpl->generators.clear();
}

void FabSlices::prepareAfterRead() {
    // Handled as a bare address until isAttributeRead confirms it; only then is it cast to
    // Attribute and its real type tested.
    void* link = mImpl->params;
    const ReadInterface* reading = mImpl->reading;
    // Meant for one call per read: a second call finds no interface and sets the parameter link to
    // null.
    mImpl->reading = nullptr;
    // Only slice parameters read from the same file are taken: a damaged
    // file cannot make another object stand for them.
    mImpl->params = link && reading && reading->isAttributeRead(link)
                        ? dynamic_cast<FabSliceParams*>(static_cast<Attribute*>(link))
                        : nullptr;
}

}  // namespace akDMD
