/*
 * Writes and reads small values as packet fields, with each read function mirroring the write
 * function of the same value. Points, vectors and matrices pass through writeDoubles and
 * readDoubles, which fix their common layout, while a line nests two such values in a sub-packet
 * of its own. Identifiers and float quadruples use a sub-packet without a closing Bool, and
 * strings use none. A change to the order or number of fields on one side has to be made on the
 * other as well.
 */
#include "PacketFile/ioTypedValues.h"

namespace {

// One sub-packet of n doubles closed by a Bool.
void writeDoubles(ioWriteContext& context, const double* values, int n) {
    // n is not stored by this function, so the reader must ask for the same number of doubles.
    context.beginSubPacket();
    context.writeDoubleArray(values, n);
    context.writeBool(true);
    context.endSubPacket();
}

// The Bool is read and ignored; the sub-packet end skips anything added after it.
void readDoubles(ioReadContext& context, double* values, int n) {
    context.beginSubPacket();
    context.readDoubleArray(values, n);
    context.readBool();
    context.endSubPacket();
}

}  // namespace

void ioWritePoint2(ioWriteContext& context, const vnLinear::Point2& value) {
    const double v[2] = {value.x, value.y};
    writeDoubles(context, v, 2);
}

void ioWritePoint3(ioWriteContext& context, const vnLinear::Point& value) {
    const double v[3] = {value.x, value.y, value.z};
    writeDoubles(context, v, 3);
}

void ioWritePoint3(ioWriteContext& context, const vnLinear::Vector& value) {
    const double v[3] = {value.x, value.y, value.z};
    writeDoubles(context, v, 3);
}

// The valid flag of the value is not stored: the closing Bool is the constant true from
// writeDoubles.
void ioWriteUnitVector(ioWriteContext& context, const vnLinear::UnitVector& value) {
    const double v[3] = {value.x, value.y, value.z};
    writeDoubles(context, v, 3);
}

void ioWriteLine(ioWriteContext& context, const vnLinear::Line& value) {
    // Three sub-packets result: the outer one holds the origin and then the direction, each with
    // three doubles and a Bool of its own.
    context.beginSubPacket();
    ioWritePoint3(context, value.origin);
    ioWriteUnitVector(context, value.direction);
    context.endSubPacket();
}

void ioWriteAffineMatrix(ioWriteContext& context, const vnLinear::AffineMatrix& value) {
    // Takes twelve doubles in memory order from m[0][0], so m must hold them contiguously. They
    // match the reader's order when the rows have three elements.
    writeDoubles(context, &value.m[0][0], 12);
}

void ioWriteUuid(ioWriteContext& context, const vnOS::Uuid& value) {
    const unsigned int words[4] = {value.getWord(0), value.getWord(1), value.getWord(2), value.getWord(3)};
    context.beginSubPacket();
    context.writeUIntArray(words, 4);
    context.endSubPacket();
}

// values must point to at least four floats.
void ioWriteFloat4(ioWriteContext& context, const float* values) {
    context.beginSubPacket();
    context.writeFloatArray(values, 4);
    context.endSubPacket();
}

void ioWriteCString(ioWriteContext& context, const vnString::CString& value) {
    context.writeCString(value.c_str());
}

void ioWriteIString(ioWriteContext& context, const vnString::IString& value) {
    context.writeCString(value.asCString());
}

void ioReadPoint2(ioReadContext& context, vnLinear::Point2& value) {
    // Zeroed first, so the point gets defined coordinates even if the read stores nothing. The
    // other readers with a local array do the same.
    double v[2] = {};
    readDoubles(context, v, 2);
    value = {v[0], v[1]};
}

void ioReadPoint3(ioReadContext& context, vnLinear::Point& value) {
    double v[3] = {};
    readDoubles(context, v, 3);
    value = {v[0], v[1], v[2]};
}

void ioReadPoint3(ioReadContext& context, vnLinear::Vector& value) {
    double v[3] = {};
    readDoubles(context, v, 3);
    value = {v[0], v[1], v[2]};
}

void ioReadUnitVector(ioReadContext& context, vnLinear::UnitVector& value) {
    double v[3] = {};
    readDoubles(context, v, 3);
    value.x = v[0];
    value.y = v[1];
    value.z = v[2];
    value.valid = true;
}

void ioReadLine(ioReadContext& context, vnLinear::Line& value) {
    context.beginSubPacket();
    ioReadPoint3(context, value.origin);
    ioReadUnitVector(context, value.direction);
    context.endSubPacket();
}

void ioReadAffineMatrix(ioReadContext& context, vnLinear::AffineMatrix& value) {
    double v[12] = {};
    readDoubles(context, v, 12);
    // Value 7, for example, goes to m[2][1], since 7 / 3 is 2 and 7 % 3 is 1.
    for (int i = 0; i < 12; ++i) value.m[i / 3][i % 3] = v[i];
}

void ioReadUuid(ioReadContext& context, vnOS::Uuid& value) {
    unsigned int words[4] = {};
    context.beginSubPacket();
    context.readUIntArray(words, 4);
    context.endSubPacket();
    // The test comes after the read, so the position in the stream does not depend on it. To
    // receive the stored identifier, a caller must pass a null one.
    if (value.isNull()) value = vnOS::Uuid(words[0], words[1], words[2], words[3]);
}

void ioReadFloat4(ioReadContext& context, float* values) {
    context.beginSubPacket();
    // Reads straight into the caller's array, which needs room for four floats.
    context.readFloatArray(values, 4);
    context.endSubPacket();
}

void ioReadCString(ioReadContext& context, vnString::CString& value) {
    const char* text = context.readCString();
    // The null test keeps a null pointer out of the assignment, and the old text is replaced in
    // either case.
    value = text ? text : "";
}

void ioReadIString(ioReadContext& context, vnString::IString& value) {
    const char* text = context.readCString();
    value.assign(text ? text : "");
}
