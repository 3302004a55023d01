#pragma once

// The slice parameters of a document: how a model is sliced (mode, frame,
// stock, spacing, switches, the two lists of slice positions, the spline's
// control points) and how positions are distributed. It sits on the
// fabrication pipeline object; before every slicing, layout or plan output
// the pipeline turns it into the fabrication library's property set with
// buildProps.
//
// Lengths are in the attribute's own unit ("in", "ft", "mm" or "cm"); the
// property set receives them unconverted together with "units" and
// "unit_conversion" (PostScript points per unit).

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Base/vnLinear.h"
#include "Base/vnLinearMatrix.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"
#include "Document/Model/akDMDAttribute.h"
#include "Document/Model/akDMDModification.h"
#include "ExternalLibraries/Corvel/geom/src/cut-sizes.h"
#include "Support/akLimits.h"

namespace corvel {
class prop_manager;
}

namespace akDMD {

class FabSliceParams final : public Attribute {
public:
    enum Mode : std::int32_t { None = 0, Stacked = 1, Interlocked = 2, Spline = 3, Radial = 4 };
    enum Distribution : std::int32_t { Custom = 0, ByCount = 1, BySpacing = 2 };

    // Mode None, distribution ByCount and the defaults of resetDefaults.
    explicit FabSliceParams(akDMD::Object* owner);
    // While a file is read; readPacket fills the fields afterwards.
    explicit FabSliceParams(akPF::ReadInterface& in);
    // A copy of the context's source (a FabSliceParams) for the context's
    // owner: every field that differs is a committed change of its own.
    FabSliceParams(int, const CopyContext& context);
    ~FabSliceParams() override;

    // Sets every value field to its default without a record (the mode and
    // distribution stay); for construction. Outside it, wrap the call in a
    // committed TypedMod.
    void resetDefaults();
    // The stock's width, height and depth and the kerf (in the attribute's
    // unit) as one committed change, which slices the model on them again; a
    // stock that has them already stays untouched, with no record at all.
    void setStock(const double (&lengths)[4]);

    Mode getMode() const { return mMode; }
    Distribution getDistribution() const { return mDistribution; }
    // Mark the attribute modified and store; they record no changed value,
    // so callers wrap them in a TypedMod<FabSliceParams> they commit.
    void setMode(Mode mode);
    void setDistribution(Distribution distribution);
    // Modes 2 to 4 cut two families of slices notched into each other.
    bool isInterlocked() const { return mMode >= Interlocked && mMode <= Radial; }
    bool isSplineMode() const { return mMode == Spline; }
    bool isRadialMode() const { return mMode == Radial; }

    // A fresh property set: the slicer's own settings, the application's
    // declarations, then this attribute's values. The caller owns it.
    boost::shared_ptr<corvel::prop_manager> buildProps() const;
    // The application-level declarations on top of the slicer's.
    void declareProps(const boost::shared_ptr<corvel::prop_manager>& props) const;
    // Copies the fields into a set that holds the slicer's settings and the
    // declarations; a missing property throws corvel::data_error.
    void copyToProps(const boost::shared_ptr<corvel::prop_manager>& props) const;
    // The distance between the slices of a family without positions: the
    // stock depth in stacked mode, sliceDepth in the crossing modes.
    double sliceSpacing() const;
    // The least sizes of a cut (speck, sliver, text, dovetail, margins) in
    // this attribute's unit; the property set gets them from here.
    corvel::slicer::cut_sizes_t cutSizes() const;

    // Why a value lies outside the core's limits (akSupport/akLimits.h),
    // named as the fabrication tool's property of the same meaning ("kerf"
    // "must be a number from 0 to 25.4 mm, not 'nan'"), lengths in the
    // attribute's unit; empty when every value is within them. The frame's
    // axes must be finite, not zero and not parallel, the lists at most a
    // family's count of positions, each within akSupport::kPosition. The
    // one check of these values, made as a project is read and before every
    // slicing run.
    akSupport::Refusal limitsRefusal() const;

    // The packet of type "tvnx.ak.dmd.fab.sliceParams". Beyond the stored
    // form of old files, the frame's translation (the radial centre) follows
    // as one more optional array, so radial models reopen unchanged. An
    // unknown mode reads as None and an unknown distribution as ByCount. A
    // units text other than the four, or a value limitsRefusal refuses,
    // fails the read: the reason is noted (akSupport::noteRefusal, "the
    // project's kerf must be ...") for the door that opened the file. Axes
    // of the frame that are not of unit length are read as their direction.
    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;

    Attribute* createInstance(int, const CopyContext& context) override;
    // Keeps sliceDepth at or above stockDepth (a committed change of its own).
    void onModified(const Modification& m) override;
    void onTxnSerialize(akTXN::Serializer& s) override;

    // Length unit: "in", "ft", "mm" or "cm".
    Value<vnString::CString> units{this};
    // Third axis: slice normal; second: up axis (second slicing axis);
    // first: up × normal; translation: the radial centre.
    Value<vnLinear::AffineMatrix> sliceFrame{this};
    // Split parts larger than the stock (interlocked modes; stacked always splits).
    Value<bool> splitLargeParts{this};
    Value<bool> checkThinness{this};
    // Outline of the adjoining smaller part as an assembly cue.
    Value<bool> outline{this};
    // Parts of a smaller area are dropped.
    Value<double> minArea{this};
    // Full width of the cutting tool.
    Value<double> kerf{this};
    Value<double> sliceOffset{this};
    // Distance between interlocked slices; never below stockDepth.
    Value<double> sliceDepth{this};
    Value<double> stockWidth{this};
    Value<double> stockHeight{this};
    Value<double> stockDepth{this};
    // Kept, journaled, copied and stored; nothing reads them.
    Value<double> reserved1{this};
    Value<double> reserved2{this};
    Value<double> reserved3{this};
    // Diameter of the registration holes.
    Value<double> partDiameter{this};
    // Positions along the slice normal.
    Value<vn::vector<double>> depths1{this};
    // Second family: along the up axis (mode 2), arc lengths along the
    // spline (mode 3), angles in radians (mode 4).
    Value<vn::vector<double>> depths2{this};
    // Control points of the spline path (mode 3), in the frame's plane.
    Value<vn::vector<vnLinear::Point2>> splinePoints{this};

private:
    // Copies every field of source, each differing value as its own change.
    void copyFrom(const FabSliceParams& source);

    Mode mMode = None;
    Distribution mDistribution = ByCount;
};

}  // namespace akDMD
