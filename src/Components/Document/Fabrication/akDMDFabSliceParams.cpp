#include "Document/Fabrication/akDMDFabSliceParams.h"

#include <limits>
#include <memory>

#include "PacketFile/akPFPacketRegistry.h"
#include "PacketFile/ioTypedValues.h"

namespace akDMD {

namespace {

// A count read from a file is trusted only up to this; a larger or negative
// one fails the read.
constexpr int kMaxListEntries = 1 << 20;

bool isKnownUnit(const vnString::CString& text) {
    for (const char* known : {"in", "ft", "mm", "cm"})
        if (text == vnString::CString(known)) return true;
    return false;
}

// A count group's entries, or false when the count cannot be trusted.
bool readDepthGroup(ioReadContext& c, vn::vector<double>& out) {
    c.beginSubPacket();
    const int n = c.readInt();
    const bool ok = n >= 0 && n <= kMaxListEntries;
    if (ok && n > 0) {
        out.resize(n);
        c.readDoubleArray(out.data(), n);
    }
    c.endSubPacket();
    return ok;
}

void writeDepthGroup(ioWriteContext& c, const vn::vector<double>& list) {
    c.beginSubPacket();
    c.writeInt(list.size());
    if (list.size() != 0) c.writeDoubleArray(list.data(), list.size());
    c.endSubPacket();
}

}  // namespace

FabSliceParams::FabSliceParams(akDMD::Object* owner) : Attribute(owner) { resetDefaults(); }

FabSliceParams::FabSliceParams(akPF::ReadInterface& in) : Attribute(in) { resetDefaults(); }

FabSliceParams::FabSliceParams(int, const CopyContext& context) : Attribute(0, context) {
    resetDefaults();
    if (const auto* source = dynamic_cast<const FabSliceParams*>(context.source)) copyFrom(*source);
}

FabSliceParams::~FabSliceParams() = default;

void FabSliceParams::resetDefaults() {
    willModify();
    units.setUnrecorded("in");
    sliceFrame.setUnrecorded(vnLinear::AffineMatrix::Identity);
    splitLargeParts.setUnrecorded(false);
    checkThinness.setUnrecorded(false);
    outline.setUnrecorded(true);
    minArea.setUnrecorded(0.0);
    kerf.setUnrecorded(0.0);
    sliceOffset.setUnrecorded(0.0);
    sliceDepth.setUnrecorded(0.6);
    stockWidth.setUnrecorded(16.0);
    stockHeight.setUnrecorded(12.0);
    stockDepth.setUnrecorded(0.155);
    reserved1.setUnrecorded(-1.0);
    reserved2.setUnrecorded(-1.0);
    reserved3.setUnrecorded(std::numeric_limits<double>::max());
    partDiameter.setUnrecorded(0.045);
    depths1.setUnrecorded(vn::vector<double>());
    depths2.setUnrecorded(vn::vector<double>());
    splinePoints.setUnrecorded(vn::vector<vnLinear::Point2>());
}

void FabSliceParams::copyFrom(const FabSliceParams& source) {
    units.assign(source.units);
    sliceFrame.assign(source.sliceFrame);
    splitLargeParts.assign(source.splitLargeParts);
    checkThinness.assign(source.checkThinness);
    outline.assign(source.outline);
    minArea.assign(source.minArea);
    kerf.assign(source.kerf);
    sliceOffset.assign(source.sliceOffset);
    // The stock depth goes first: the spacing rule would otherwise lift a
    // spacing below the default stock depth before the source's thinner
    // stock arrives, and the copy would differ from its source.
    stockDepth.assign(source.stockDepth);
    sliceDepth.assign(source.sliceDepth);
    stockWidth.assign(source.stockWidth);
    stockHeight.assign(source.stockHeight);
    reserved1.assign(source.reserved1);
    reserved2.assign(source.reserved2);
    reserved3.assign(source.reserved3);
    partDiameter.assign(source.partDiameter);
    depths1.assign(source.depths1);
    depths2.assign(source.depths2);
    splinePoints.assign(source.splinePoints);
    mMode = source.mMode;
    mDistribution = source.mDistribution;
}

void FabSliceParams::setMode(Mode mode) {
    willModify();
    mMode = mode;
}

void FabSliceParams::setDistribution(Distribution distribution) {
    willModify();
    mDistribution = distribution;
}

Attribute* FabSliceParams::createInstance(int, const CopyContext& context) {
    return new FabSliceParams(0, context);
}

void FabSliceParams::onModified(const Modification& m) {
    Attribute::onModified(m);
    if (!m.hasChanged(&sliceDepth) && !m.hasChanged(&stockDepth)) return;
    if (!(sliceDepth.get() < stockDepth.get())) return;
    const std::unique_ptr<Modification> own(sliceDepth.ValueBase::allocModification());
    willModify();
    sliceDepth.assign(stockDepth.get(), own.get());
    own->commit();
}

void FabSliceParams::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Attribute::onTxnSerialize(s);
    units.serialize(s);
    sliceFrame.serialize(s);
    splitLargeParts.serialize(s);
    checkThinness.serialize(s);
    outline.serialize(s);
    minArea.serialize(s);
    kerf.serialize(s);
    sliceOffset.serialize(s);
    sliceDepth.serialize(s);
    stockWidth.serialize(s);
    stockHeight.serialize(s);
    stockDepth.serialize(s);
    reserved1.serialize(s);
    reserved2.serialize(s);
    reserved3.serialize(s);
    partDiameter.serialize(s);
    depths1.serialize(s);
    depths2.serialize(s);
    splinePoints.serialize(s);
    s.member(&mMode);
    s.member(&mDistribution);
    s.endObject(this);
}

void FabSliceParams::writePacket(akPF::WriteInterface& out) const {
    writePacketBase(out);
    ioWriteContext& c = *out.context;
    const vnLinear::AffineMatrix& frame = sliceFrame.get();
    c.beginSubPacket();
    ioWriteCString(c, units.get());
    ioWritePoint3(c, frame.getZAxis());
    ioWritePoint3(c, frame.getYAxis());
    c.writeBool(splitLargeParts);
    c.writeBool(checkThinness);
    c.writeBool(outline);
    // The file's order, not the declared one.
    for (double v :
         {minArea.get(), reserved3.get(), kerf.get(), sliceOffset.get(), sliceDepth.get(), stockWidth.get(),
          stockHeight.get(), stockDepth.get(), reserved1.get(), reserved2.get(), partDiameter.get()})
        c.writeDouble(v);
    writeDepthGroup(c, depths1);
    writeDepthGroup(c, depths2);
    c.writeInt(mMode);
    c.beginArray();
    c.beginSubPacket();
    const vn::vector<vnLinear::Point2>& points = splinePoints.get();
    c.writeInt(points.size());
    for (const vnLinear::Point2& p : points) ioWritePoint2(c, p);
    c.endSubPacket();
    c.beginArray();
    c.writeInt(mDistribution);
    c.beginArray();
    ioWritePoint3(c, frame.getOrigin());
    c.endSubPacket();
}

void FabSliceParams::readPacket(akPF::ReadInterface& in) {
    readPacketBase(in);
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    vnString::CString unit;
    ioReadCString(c, unit);
    units.setUnrecorded(isKnownUnit(unit) ? unit : vnString::CString("in"));
    vnLinear::Vector normal, up;
    vnLinear::Point centre;
    ioReadPoint3(c, normal);
    ioReadPoint3(c, up);
    splitLargeParts.setUnrecorded(c.readBool());
    checkThinness.setUnrecorded(c.readBool());
    outline.setUnrecorded(c.readBool());
    for (Value<double>* v : {&minArea, &reserved3, &kerf, &sliceOffset, &sliceDepth, &stockWidth,
                             &stockHeight, &stockDepth, &reserved1, &reserved2, &partDiameter})
        v->setUnrecorded(c.readDouble());
    bool trusted = true;
    for (Value<vn::vector<double>>* list : {&depths1, &depths2}) {
        vn::vector<double> entries;
        trusted = readDepthGroup(c, entries) && trusted;
        list->setUnrecorded(entries);
    }
    const int mode = c.readInt();
    mMode = mode >= None && mode <= Radial ? Mode(mode) : None;
    c.beginArray();
    if (c.arrayHasData()) {
        c.beginSubPacket();
        const int n = c.readInt();
        vn::vector<vnLinear::Point2> points;
        if (n >= 0 && n <= kMaxListEntries) {
            points.resize(n);
            for (vnLinear::Point2& p : points) ioReadPoint2(c, p);
        } else {
            trusted = false;
        }
        splinePoints.setUnrecorded(points);
        c.endSubPacket();
    }
    c.beginArray();
    if (c.arrayHasData()) {
        const int distribution = c.readInt();
        mDistribution =
            distribution >= Custom && distribution <= BySpacing ? Distribution(distribution) : ByCount;
    }
    c.beginArray();
    if (c.arrayHasData()) ioReadPoint3(c, centre);
    c.endSubPacket();
    if (!trusted) c.failData();

    vnLinear::AffineMatrix frame;
    frame.setAxes(centre, vnLinear::cross(up, normal), up, normal);
    sliceFrame.setUnrecorded(frame);
}

}  // namespace akDMD
