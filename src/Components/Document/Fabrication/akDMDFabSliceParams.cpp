#include "Document/Fabrication/akDMDFabSliceParams.h"

#include "Document/Fabrication/akDMDFabSliceFields.h"

#include <memory>

#include "PacketFile/akPFPacketRegistry.h"
#include "PacketFile/ioTypedValues.h"
#include "Support/akUnits.h"

namespace akDMD {

namespace {

// A count read from a file is trusted only up to this; a larger or negative
// one fails the read.
constexpr int kMaxListEntries = 1 << 20;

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

// The packet's fixed run, one overload per field type. The frame stores its
// normal and up axes here; its translation follows the mode.
void writeValue(ioWriteContext& c, const vnString::CString& text) { ioWriteCString(c, text); }
void writeValue(ioWriteContext& c, const vnLinear::AffineMatrix& frame) {
    ioWritePoint3(c, frame.getZAxis());
    ioWritePoint3(c, frame.getYAxis());
}
void writeValue(ioWriteContext& c, bool value) { c.writeBool(value); }
void writeValue(ioWriteContext& c, double value) { c.writeDouble(value); }
void writeValue(ioWriteContext& c, const vn::vector<double>& list) { writeDepthGroup(c, list); }
void writeValue(ioWriteContext& c, const vn::vector<vnLinear::Point2>& points) {
    c.beginSubPacket();
    c.writeInt(points.size());
    for (const vnLinear::Point2& p : points) ioWritePoint2(c, p);
    c.endSubPacket();
}

// Reads the fixed run into the fields; the frame's axes wait for its
// translation, and an untrusted count fails the read at the end.
struct PacketReader {
    explicit PacketReader(ioReadContext& context) : c(context) {}

    ioReadContext& c;
    vnLinear::Vector normal, up;
    bool trusted = true;

    void read(Value<vnString::CString>& units) {
        vnString::CString text;
        ioReadCString(c, text);
        akSupport::Unit unit;
        units.setUnrecorded(akSupport::unitFromText(text.c_str(), unit) ? text : vnString::CString("in"));
    }
    void read(Value<vnLinear::AffineMatrix>&) {
        ioReadPoint3(c, normal);
        ioReadPoint3(c, up);
    }
    void read(Value<bool>& v) { v.setUnrecorded(c.readBool()); }
    void read(Value<double>& v) { v.setUnrecorded(c.readDouble()); }
    void read(Value<vn::vector<double>>& list) {
        vn::vector<double> entries;
        trusted = readDepthGroup(c, entries) && trusted;
        list.setUnrecorded(entries);
    }
    void read(Value<vn::vector<vnLinear::Point2>>& list) {
        c.beginSubPacket();
        const int n = c.readInt();
        vn::vector<vnLinear::Point2> points;
        if (n >= 0 && n <= kMaxListEntries) {
            points.resize(n);
            for (vnLinear::Point2& p : points) ioReadPoint2(c, p);
        } else {
            trusted = false;
        }
        list.setUnrecorded(points);
        c.endSubPacket();
    }
};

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
    sliceFields::forEach([&](const auto& field) { (this->*field.member).setUnrecorded(field.defaultValue); });
}

void FabSliceParams::copyFrom(const FabSliceParams& source) {
    sliceFields::forEach([&](const auto& field) {
        // The stock depth goes first: the spacing rule would otherwise lift a
        // spacing below the default stock depth before the source's thinner
        // stock arrives, and the copy would differ from its source.
        if (sliceFields::is(field.member, &FabSliceParams::stockDepth)) return;
        if (sliceFields::is(field.member, &FabSliceParams::sliceDepth)) stockDepth.assign(source.stockDepth);
        (this->*field.member).assign((source.*field.member).get());
    });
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
    sliceFields::forEach([&](const auto& field) { (this->*field.member).serialize(s); });
    s.member(&mMode);
    s.member(&mDistribution);
    s.endObject(this);
}

void FabSliceParams::writePacket(akPF::WriteInterface& out) const {
    writePacketBase(out);
    ioWriteContext& c = *out.context;
    c.beginSubPacket();
    const auto write = [&](const auto& field) { writeValue(c, (this->*field.member).get()); };
    for (int slot = 0; slot < sliceFields::kFixedSlots; ++slot) sliceFields::forEachAt(slot, write);
    c.writeInt(mMode);
    c.beginArray();
    sliceFields::forEachAt(sliceFields::kAfterMode, write);
    c.beginArray();
    c.writeInt(mDistribution);
    c.beginArray();
    ioWritePoint3(c, sliceFrame.get().getOrigin());
    c.endSubPacket();
}

void FabSliceParams::readPacket(akPF::ReadInterface& in) {
    readPacketBase(in);
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    PacketReader reader(c);
    const auto read = [&](const auto& field) { reader.read(this->*field.member); };
    for (int slot = 0; slot < sliceFields::kFixedSlots; ++slot) sliceFields::forEachAt(slot, read);
    const int mode = c.readInt();
    mMode = mode >= None && mode <= Radial ? Mode(mode) : None;
    c.beginArray();
    if (c.arrayHasData()) sliceFields::forEachAt(sliceFields::kAfterMode, read);
    c.beginArray();
    if (c.arrayHasData()) {
        const int distribution = c.readInt();
        mDistribution =
            distribution >= Custom && distribution <= BySpacing ? Distribution(distribution) : ByCount;
    }
    vnLinear::Point centre;
    c.beginArray();
    if (c.arrayHasData()) ioReadPoint3(c, centre);
    c.endSubPacket();
    if (!reader.trusted) c.failData();

    vnLinear::AffineMatrix frame;
    frame.setAxes(centre, vnLinear::cross(reader.up, reader.normal), reader.up, reader.normal);
    sliceFrame.setUnrecorded(frame);
}

}  // namespace akDMD
