/*
 * Carries out the work on the slice parameters: defaults, copying, the spacing rule, the journal,
 * the packet and the limits. Much of it walks the sliceFields table, while the mode and the
 * distribution are plain members outside that table and are handled by hand. Reading a packet
 * remembers the first refusal but goes on to the end of the group, then builds the frame from axes
 * and an origin stored apart, and checks the limits last because they look at the finished fields.
 * When either depth changes, onModified raises a slice spacing that lies below the stock depth.
 */
#include "Document/Fabrication/akDMDFabSliceParams.h"

#include "Document/Fabrication/akDMDFabSliceFields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "PacketFile/akPFPacketRegistry.h"
#include "PacketFile/ioTypedValues.h"
#include "Support/akLimits.h"
#include "Support/akUnits.h"

namespace akDMD {

namespace {

// A count read from a file is trusted only up to this; a larger or negative
// one fails the read.
constexpr int kMaxListEntries = 1 << 20;

// A count group's entries, or false when the count cannot be trusted.
bool readDepthGroup(ioReadContext& c, vn::vector<double>& out) {
    // The group is closed on both paths, and a refused count leaves the list untouched with none
    // of its entries read. A count of 1048576 still passes; 1048577 or -1 does not.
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
    // An empty list is stored as its zero count alone, which readDepthGroup matches by asking for
    // entries only when the count is above zero.
    if (list.size() != 0) c.writeDoubleArray(list.data(), list.size());
    c.endSubPacket();
}

// The packet's fixed run, one overload per field type. The frame stores its
// normal and up axes here; its translation follows the mode.
void writeValue(ioWriteContext& c, const vnString::CString& text) { ioWriteCString(c, text); }
void writeValue(ioWriteContext& c, const vnLinear::AffineMatrix& frame) {
    // PacketReader takes the axes back in this order, normal before up, so the two sides must
    // change together.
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

akSupport::Refusal unitsRefusal(const char* text) {
    return {"units", "must be in, ft, mm or cm, not '" + std::string(text) + "'"};
}

// Reads the fixed run into the fields; the frame's axes wait for its
// translation, and an untrusted count fails the read at the end.
struct PacketReader {
    explicit PacketReader(ioReadContext& context) : c(context) {}

    ioReadContext& c;
    vnLinear::Vector normal, up;
    // Goes false at the first bad count and stays false; readPacket fails the read for it once the
    // group is closed.
    bool trusted = true;
    // The first value refused as it was read.
    akSupport::Refusal refusal;

    void read(Value<vnString::CString>& units) {
        vnString::CString text;
        ioReadCString(c, text);
        akSupport::Unit unit;
        if (akSupport::unitFromText(text.c_str(), unit)) {
            units.setUnrecorded(text);
        } else if (refusal.empty()) {
            // The field still gets a known unit, but the refusal kept beside it makes readPacket
            // fail in the end.
            units.setUnrecorded(vnString::CString("in"));
            refusal = unitsRefusal(text.c_str());
        }
    }
    // Nothing can be set yet: the origin comes after the mode, and readPacket joins it to these
    // two axes.
    void read(Value<vnLinear::AffineMatrix>&) {
        ioReadPoint3(c, normal);
        ioReadPoint3(c, up);
    }
    void read(Value<bool>& v) { v.setUnrecorded(c.readBool()); }
    void read(Value<double>& v) { v.setUnrecorded(c.readDouble()); }
    void read(Value<vn::vector<double>>& list) {
        vn::vector<double> entries;
        // The call stands on the left of && so that a second list is still read after a first bad
        // one; the other way round it would be skipped and later reads would start at the wrong
        // place.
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

// An axis as a refusal shows it.
std::string axisText(const vnLinear::Vector& v) {
    // Room for the longest case: a %.15g number takes at most 22 characters, so three of them with
    // brackets, separators and the closing null need 73.
    char text[96];
    std::snprintf(text, sizeof text, "(%.15g, %.15g, %.15g)", v.x, v.y, v.z);
    return text;
}

// Scales v to unit length, scaled down first so that no square overflows;
// false for an axis not finite or zero. An axis of unit length stays as it
// is, bit for bit.
bool toDirection(vnLinear::Vector& v) {
    const double most = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    if (!std::isfinite(most) || !(most > 0)) return false;
    if (std::fabs(v.x * v.x + v.y * v.y + v.z * v.z - 1) < 1e-12) return true;
    // Dividing by the largest component first keeps the squares small: (3, 0, 4) becomes (0.75, 0,
    // 1) with length 1.25, then (0.6, 0, 0.8). A component of 1e200 squared directly would
    // overflow.
    v = vnLinear::Vector(v.x / most, v.y / most, v.z / most);
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    v = vnLinear::Vector(v.x / length, v.y / length, v.z / length);
    return true;
}

// Why normal and up make no slice frame; empty when they do, each then made
// a direction.
akSupport::Refusal frameRefusal(vnLinear::Vector& normal, vnLinear::Vector& up) {
    // The texts are taken before toDirection rescales the axes, so a refusal shows the numbers as
    // they were given.
    const std::string shown = axisText(normal), shownUp = axisText(up);
    if (!toDirection(normal))
        return {"sliceFrame's normal", "must be a direction (finite, not zero), not '" + shown + "'"};
    if (!toDirection(up))
        return {"sliceFrame's up axis", "must be a direction (finite, not zero), not '" + shownUp + "'"};
    // Both axes have unit length here, so the squared length of this product is the squared sine
    // of their angle; the bound of 1e-12 refuses axes within about a millionth of a radian of one
    // line. The negated comparison also refuses a NaN.
    const vnLinear::Vector across = vnLinear::cross(up, normal);
    // Nearly parallel axes would make a frame of rounding.
    if (!(across.x * across.x + across.y * across.y + across.z * across.z > 1e-12))
        return {"sliceFrame's up axis",
                "must cross its normal " + shown + ", not lie along it: '" + shownUp + "'"};
    // The slicer cuts in a frame of axes at right angles: an up axis leaning
    // on the normal is read as its part at right angles to it.
    const double along = up.x * normal.x + up.y * normal.y + up.z * normal.z;
    // With normal (0, 0, 1) and up (0, 0.6, 0.8), along is 0.8, up drops to (0, 0.6, 0) and is
    // stretched back to (0, 1, 0). Below the tolerance up is left as it is.
    if (std::fabs(along) > 1e-12) {
        up = vnLinear::Vector(up.x - along * normal.x, up.y - along * normal.y, up.z - along * normal.z);
        toDirection(up);
    }
    return {};
}

// Checks without changing the caller's axes. The copies are not const, so the call picks the
// overload above rather than this one again.
akSupport::Refusal frameRefusal(const vnLinear::Vector& normal, const vnLinear::Vector& up) {
    vnLinear::Vector n = normal, u = up;
    return frameRefusal(n, u);
}

}  // namespace

FabSliceParams::FabSliceParams(akDMD::Object* owner) : Attribute(owner) { resetDefaults(); }

FabSliceParams::FabSliceParams(akPF::ReadInterface& in) : Attribute(in) { resetDefaults(); }

FabSliceParams::FabSliceParams(int, const CopyContext& context) : Attribute(0, context) {
    // Defaults come first, so a source of another class leaves a usable set instead of a partly
    // filled one.
    resetDefaults();
    if (const auto* source = dynamic_cast<const FabSliceParams*>(context.source)) copyFrom(*source);
}

FabSliceParams::~FabSliceParams() = default;

// The lengths come as stock width, height, depth and kerf. Equal values open no modification at
// all, and otherwise the fields that differ share one, committed once.
void FabSliceParams::setStock(const double (&lengths)[4]) {
    Value<double>* const fields[4] = {&stockWidth, &stockHeight, &stockDepth, &kerf};
    bool differs = false;
    for (int i = 0; i < 4; ++i) differs = differs || fields[i]->get() != lengths[i];
    if (!differs) return;
    TypedMod<FabSliceParams> m(this);
    for (int i = 0; i < 4; ++i)
        if (fields[i]->get() != lengths[i]) fields[i]->assign(lengths[i], &m);
    m.commit();
}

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
        // The table lists sliceDepth before stockDepth, hence the early assignment here. A thicker
        // stock is harmless: with spacing 0.6, a source of stock 1.0 and spacing 1.2 first lifts
        // the spacing to 1.0, then sets it to 1.2.
        if (sliceFields::is(field.member, &FabSliceParams::sliceDepth)) stockDepth.assign(source.stockDepth);
        (this->*field.member).assign((source.*field.member).get());
    });
    // These two are not in the table, so the loop above does not reach them.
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
    // Equal depths pass, so the assignment below cannot set off a second correction. A stock of
    // 0.75 under a spacing of 0.6 raises the spacing to 0.75; the stock itself is not changed.
    if (!(sliceDepth.get() < stockDepth.get())) return;
    const std::unique_ptr<Modification> own(sliceDepth.ValueBase::allocModification());
    willModify();
    sliceDepth.assign(stockDepth.get(), own.get());
    own->commit();
}

void FabSliceParams::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Attribute::onTxnSerialize(s);
    // The journal takes the fields in the table's declared order, not by packet slot, so moving a
    // row changes this sequence.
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
    // Going by slot puts values where the file expects them whatever the table's order: reserved3,
    // declared after reserved2, is written in slot 6 between minArea and kerf.
    for (int slot = 0; slot < sliceFields::kFixedSlots; ++slot) sliceFields::forEachAt(slot, write);
    c.writeInt(mMode);
    // Three arrays follow the mode: spline points, distribution, then the frame's origin.
    // readPacket tells them apart by position alone, so a new one belongs at the end.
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
    // An unknown number becomes None in the member, while the check below is given the raw number
    // and so can still refuse it.
    mMode = mode >= None && mode <= Radial ? Mode(mode) : None;
    // A value outside its set fails the read, as a number outside its range.
    akSupport::Refusal outside =
        akSupport::checkChoice("sliceMode", *akSupport::choicesOf("sliceMode"), mode);
    c.beginArray();
    // An array without data leaves the field at the default its constructor set.
    if (c.arrayHasData()) sliceFields::forEachAt(sliceFields::kAfterMode, read);
    c.beginArray();
    if (c.arrayHasData()) {
        const int distribution = c.readInt();
        mDistribution =
            distribution >= Custom && distribution <= BySpacing ? Distribution(distribution) : ByCount;
        if (outside.empty())
            outside = akSupport::checkChoice("sliceDistribution", *akSupport::choicesOf("sliceDistribution"),
                                             distribution);
    }
    vnLinear::Point centre;
    c.beginArray();
    if (c.arrayHasData()) ioReadPoint3(c, centre);
    c.endSubPacket();
    // A bad count fails the read without a refusal text, and the steps below still run.
    if (!reader.trusted) c.failData();

    vnLinear::AffineMatrix frame;
    akSupport::Refusal why = reader.refusal;
    if (why.empty()) why = outside;
    // This call brings the reader's own axes to unit length and right angles, so it must precede
    // setAxes. It is skipped after an earlier refusal, when the read fails anyway.
    if (why.empty()) why = frameRefusal(reader.normal, reader.up);
    // The first axis is up cross normal, which keeps the frame right-handed: up (0, 1, 0) and
    // normal (0, 0, 1) give (1, 0, 0).
    frame.setAxes(centre, vnLinear::cross(reader.up, reader.normal), reader.up, reader.normal);
    sliceFrame.setUnrecorded(frame);
    // The limits read the members, the frame's origin among them, so sliceFrame has to be set by
    // now.
    if (why.empty()) why = limitsRefusal();
    if (why.empty()) return;
    akSupport::noteRefusal("the project's " + why.text());
    c.failData();
}

// Returns the first refusal found, or an empty one when all checks pass, and changes no field.
akSupport::Refusal FabSliceParams::limitsRefusal() const {
    akSupport::Unit unit = akSupport::Inch;
    if (!akSupport::unitFromText(units.get().c_str(), unit)) return unitsRefusal(units.get().c_str());
    const char* unitName = akSupport::unitText(unit);
    // The length of an inch in the current unit, 25.4 for millimetres, handed to checkLimit with
    // each length.
    const double perInch = akSupport::UnitValue(1.0, akSupport::Inch).convertTo(unit).value;
    const struct {
        const char* name;
        double value;
    } lengths[] = {{"stockWidth", stockWidth.get()},     {"stockHeight", stockHeight.get()},
                   {"stockDepth", stockDepth.get()},     {"kerf", kerf.get()},
                   {"sliceDepth", sliceDepth.get()},     {"sliceOffset", sliceOffset.get()},
                   {"partDiameter", partDiameter.get()}, {"minArea", minArea.get()}};
    // limitOf's result is dereferenced at once, so a name added to this list must be one it knows.
    for (const auto& length : lengths)
        if (akSupport::Refusal why = akSupport::checkLimit(length.name, *akSupport::limitOf(length.name),
                                                           length.value, {}, unitName, perInch);
            !why.empty())
            return why;
    // The radial mode's second family holds angles.
    const bool angles = isRadialMode();
    const struct {
        const char* name;
        const vn::vector<double>& list;
        bool angles;
    } families[] = {{"depths1", depths1.get(), false}, {"depths2", depths2.get(), angles}};
    // The count is checked before the positions. Angles go in with the unit rad and a factor of 1,
    // since a change of length unit does not alter them.
    for (const auto& family : families) {
        if (akSupport::Refusal why = akSupport::checkLimit(std::string("the count of ") + family.name,
                                                           akSupport::kFamilyCount, family.list.size());
            !why.empty())
            return why;
        for (double position : family.list)
            if (akSupport::Refusal why =
                    akSupport::checkLimit(family.name, akSupport::kPosition, position, {},
                                          family.angles ? "rad" : unitName, family.angles ? 1.0 : perInch);
                !why.empty())
                return why;
    }
    for (const vnLinear::Point2& p : splinePoints.get())
        for (double coordinate : {p.x, p.y})
            if (akSupport::Refusal why = akSupport::checkLimit(
                    "a point of splinePoints", akSupport::kPosition, coordinate, {}, unitName, perInch);
                !why.empty())
                return why;
    // The origin is checked in every mode, not just the radial one that uses it as a centre.
    const vnLinear::Point centre = sliceFrame.get().getOrigin();
    for (double coordinate : {centre.x, centre.y, centre.z})
        if (akSupport::Refusal why = akSupport::checkLimit(
                "the radial centre of sliceFrame", akSupport::kPosition, coordinate, {}, unitName, perInch);
            !why.empty())
            return why;
    return frameRefusal(sliceFrame.get().getZAxis(), sliceFrame.get().getYAxis());
}

}  // namespace akDMD
