#pragma once

// Fixtures of the fabrication-model tests: an object holding slice
// parameters and a slice set linked to them, a readable text of every
// parameter field, slices made by hand, and document files in memory that
// hold the fabrication attributes.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Document/Fabrication/akDMDFabPartTessellation.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "DocumentModel/ModelTestSupport.h"
#include "ExternalLibraries/Corvel/geom/src/slice.h"

namespace fab_test {

using akDMD::FabSliceParams;
using akDMD::FabSlices;

// A pipeline-like object: slice parameters, then a slice set linked to them.
struct Pipeline {
    model_test::Services services;
    akDMD::Object* object = akDMD::Object::create(nullptr);
    FabSliceParams* params = new FabSliceParams(object);
    FabSlices* slices = new FabSlices(object);

    Pipeline() {
        object->addAttribute(params);
        object->addAttribute(slices);
        slices->setSliceParams(params);
    }
    ~Pipeline() { services.dispose(object); }
    akTXN::Manager& manager() { return services.manager; }
};

inline std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The fields of the parameters as plain values, in declared order.
struct Fields {
    std::string units;
    vnLinear::AffineMatrix frame;
    bool flags[3];       // splitLargeParts, checkThinness, outline
    double numbers[11];  // in the order of kNumbers
    vn::vector<double> depths1, depths2;
    vn::vector<vnLinear::Point2> spline;
    int mode, distribution;
};

inline akDMD::Value<bool> FabSliceParams::*const kFlags[] = {
    &FabSliceParams::splitLargeParts, &FabSliceParams::checkThinness, &FabSliceParams::outline};
inline akDMD::Value<double> FabSliceParams::*const kNumbers[] = {
    &FabSliceParams::minArea,    &FabSliceParams::kerf,        &FabSliceParams::sliceOffset,
    &FabSliceParams::sliceDepth, &FabSliceParams::stockWidth,  &FabSliceParams::stockHeight,
    &FabSliceParams::stockDepth, &FabSliceParams::reserved1,   &FabSliceParams::reserved2,
    &FabSliceParams::reserved3,  &FabSliceParams::partDiameter};
enum { kSliceDepth = 3, kStockDepth = 6 };

inline Fields fieldsOf(const FabSliceParams& p) {
    Fields f;
    f.units = p.units.get().c_str();
    f.frame = p.sliceFrame.get();
    for (int i = 0; i < 3; ++i) f.flags[i] = (p.*kFlags[i]).get();
    for (int i = 0; i < 11; ++i) f.numbers[i] = (p.*kNumbers[i]).get();
    f.depths1 = p.depths1.get();
    f.depths2 = p.depths2.get();
    f.spline = p.splinePoints.get();
    f.mode = p.getMode();
    f.distribution = p.getDistribution();
    return f;
}

// Every field, doubles exactly.
inline std::string describe(const Fields& p) {
    std::ostringstream out;
    out << "units " << p.units << "\nframe";
    for (const auto& row : p.frame.m)
        for (double v : row) out << ' ' << number(v);
    out << "\nflags " << p.flags[0] << p.flags[1] << p.flags[2] << "\nnumbers";
    for (double v : p.numbers) out << ' ' << number(v);
    for (const vn::vector<double>* list : {&p.depths1, &p.depths2}) {
        out << "\ndepths";
        for (double v : *list) out << ' ' << number(v);
    }
    out << "\nspline";
    for (const vnLinear::Point2& q : p.spline) out << " (" << number(q.x) << ' ' << number(q.y) << ')';
    out << "\nmode " << p.mode << " distribution " << p.distribution << '\n';
    return out.str();
}

inline std::string describe(const FabSliceParams& p) { return describe(fieldsOf(p)); }

inline vn::vector<double> list(std::initializer_list<double> values) {
    vn::vector<double> out;
    for (double v : values) out.push_back(v);
    return out;
}

// The slicing frame of the parameters as the slicer takes it: columns are
// the frame's first, second and third axes.
inline corvel::mat_t<3> slicerFrame(const vnLinear::AffineMatrix& m) {
    corvel::mat_t<3> f;
    for (int axis = 0; axis < 3; ++axis)
        for (int k = 0; k < 3; ++k) f(k, axis) = m.m[axis][k];
    return f;
}

// A slice of one part with the frame's columns (x, y, normal) and a position.
inline boost::shared_ptr<corvel::slice_t> slice(const corvel::mat_t<3>& frame, double position,
                                                int parts = 1) {
    std::vector<boost::shared_ptr<corvel::part_t>> list;
    for (int i = 0; i < parts; ++i)
        list.push_back(boost::shared_ptr<corvel::part_t>(new corvel::part_t(4, 0.02)));
    boost::shared_ptr<corvel::slice_t> s(new corvel::slice_t("Z", frame, 1, position, list));
    s->position = position;
    return s;
}

// The frame with its normal column z and up column y swapped, as the second
// family of interlocked slicing is cut.
inline corvel::mat_t<3> secondFamily(const corvel::mat_t<3>& frame) {
    corvel::mat_t<3> f = frame;
    f.set_column(1, frame.column(2));
    f.set_column(2, frame.column(1));
    return f;
}

// Hands slices to reset with their parts and a part-to-slice map.
inline void resetWith(FabSlices& set, std::vector<boost::shared_ptr<corvel::slice_t>> slices) {
    FabSlices::PartList parts, biscuits;
    FabSlices::PartToSlice map;
    for (const auto& s : slices)
        for (const auto& part : s->parts) {
            parts.push_back(part);
            map[part] = s;
        }
    set.reset(slices, parts, biscuits, map);
}

// --- document files ------------------------------------------------------------------

// Writes a test's own packet under the slice parameters' type name, for the
// forms older writers left.
class LegacySliceParams : public akDMD::Attribute {
public:
    using Attribute::Attribute;
    void writePacket(akPF::WriteInterface& out) const {
        writePacketBase(out);
        body(*out.context);
    }
    void readPacket(akPF::ReadInterface&) {}
    std::function<void(ioWriteContext&)> body;
};

// Registers the fabrication packet types for every file of the bus, and the
// legacy writer in place of the parameters while legacy is set.
struct FabricationFiles {
    model_test::Services services;
    bool legacy = false;
    vnRTB::Client client;

    FabricationFiles() {
        vnRTB::connectMember(services.base.bus.getSignal<akPF::RegisterPacketsMsg>(0),
                             new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, FabricationFiles>(
                                 this, &FabricationFiles::onRegister),
                             client);
    }

    void onRegister(akPF::RegisterPacketsMsg& message) {
        akPF::PacketRegistry& registry = *message.registry();
        registry.add<akDMD::Object>("tvnx.ak.dmd.object");
        if (legacy && message.isWriting())
            registry.add<LegacySliceParams>("tvnx.ak.dmd.fab.sliceParams");
        else
            registry.add<FabSliceParams>("tvnx.ak.dmd.fab.sliceParams");
        registry.add<FabSlices>("tvnx.ak.dmd.fab.slices");
        if (message.isWriting())
            message.writeInterface()->clientInterfaces.push_back(
                new akDMD::WriteInterface(*message.writeInterface()));
        else
            message.readInterface()->clientInterfaces.push_back(
                new akDMD::ReadInterface(*message.readInterface(), message.readInterface()->txnManager()));
    }

    // Writes the objects under their classes' packet types.
    document_test::Bytes save(const std::vector<const akTXN::Object*>& objects) {
        struct Writer : akPF::Writer {
            std::vector<const akTXN::Object*> objects;
            void writeObjects(akPF::WriteInterface& out) override {
                for (const akTXN::Object* o : objects) {
                    akPF::PacketRegistry::Wrapper* wrapper = out.registry()->wrapperFor(*o);
                    ASSERT_NE(wrapper, nullptr);
                    wrapper->writeObject(dynamic_cast<const void*>(o), out);
                }
            }
        } writer;
        writer.objects = objects;
        akPF::Header header;
        EXPECT_TRUE(header.init(document_test::image(64, 64)));
        bool written = false;
        document_test::Bytes bytes = document_test::writeToMemory([&](ioBufferedStreamOutput& out) {
            written = akPF::writeDocumentFile(out, header, writer, true);
        });
        EXPECT_TRUE(written);
        return bytes;
    }
};

// Keeps every object read and deletes them afterwards.
class Collected : public akPF::Reader {
public:
    explicit Collected(akSupport::Broadcaster& bus) {
        vnRTB::connectMember(
            bus.getSignal<akPF::RegisterPacketsMsg>(1),
            new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, Collected>(this, &Collected::onRegister),
            client);
    }
    ~Collected() override {
        for (auto it = all.rbegin(); it != all.rend(); ++it) delete *it;
    }
    void onRegister(akPF::RegisterPacketsMsg& message) {
        if (message.isWriting()) return;
        vnRTB::connectMember(
            message.registry()->objectsRead,
            new vnRTB::Function2ArgsMember<vn::TypeInfo, void*, Collected>(this, &Collected::onRead), client);
    }
    void onRead(vn::TypeInfo type, void* object) {
        if (type == vn::TypeInfo::of<FabSliceParams>())
            params.push_back(static_cast<FabSliceParams*>(object)), all.push_back(params.back());
        else if (type == vn::TypeInfo::of<FabSlices>())
            sets.push_back(static_cast<FabSlices*>(object)), all.push_back(sets.back());
        else if (type == vn::TypeInfo::of<akDMD::Object>())
            all.push_back(static_cast<akDMD::Object*>(object));
        else
            ADD_FAILURE() << type.name();
    }
    bool load(const document_test::Bytes& bytes, akTXN::Manager& manager) {
        akPF::Header header;
        return document_test::readFromMemory(bytes, header, &manager);
    }

    std::vector<akTXN::Object*> all;
    std::vector<FabSliceParams*> params;
    std::vector<FabSlices*> sets;
};

}  // namespace fab_test
