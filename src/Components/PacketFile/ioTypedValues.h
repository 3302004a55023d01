#pragma once

// Geometric values, identifiers and strings in packets, stored the same way
// by every module. Each geometric value is one sub-packet, so a reader lands
// after it even when a later writer appends fields inside it.

#include "Base/vnLinear.h"
#include "Base/vnLinearGeometry.h"
#include "Base/vnLinearMatrix.h"
#include "Base/vnOSSystem.h"
#include "Base/vnString.h"
#include "PacketFile/ioContext.h"

void ioWritePoint2(ioWriteContext& context, const vnLinear::Point2& value);
void ioWritePoint3(ioWriteContext& context, const vnLinear::Point& value);
void ioWritePoint3(ioWriteContext& context, const vnLinear::Vector& value);
void ioWriteUnitVector(ioWriteContext& context, const vnLinear::UnitVector& value);
void ioWriteLine(ioWriteContext& context, const vnLinear::Line& value);
void ioWriteAffineMatrix(ioWriteContext& context, const vnLinear::AffineMatrix& value);
void ioWriteUuid(ioWriteContext& context, const vnOS::Uuid& value);
void ioWriteFloat4(ioWriteContext& context, const float* values);
void ioWriteCString(ioWriteContext& context, const vnString::CString& value);
// As UTF-8 text.
void ioWriteIString(ioWriteContext& context, const vnString::IString& value);

void ioReadPoint2(ioReadContext& context, vnLinear::Point2& value);
void ioReadPoint3(ioReadContext& context, vnLinear::Point& value);
void ioReadPoint3(ioReadContext& context, vnLinear::Vector& value);
// Stores the direction as read and marks it valid; does not normalise.
void ioReadUnitVector(ioReadContext& context, vnLinear::UnitVector& value);
void ioReadLine(ioReadContext& context, vnLinear::Line& value);
void ioReadAffineMatrix(ioReadContext& context, vnLinear::AffineMatrix& value);
// Keeps an identifier that already has a value; the sub-packet is consumed either way.
void ioReadUuid(ioReadContext& context, vnOS::Uuid& value);
void ioReadFloat4(ioReadContext& context, float* values);
// Missing text gives the empty string.
void ioReadCString(ioReadContext& context, vnString::CString& value);
void ioReadIString(ioReadContext& context, vnString::IString& value);
