/*
 * Turns tag bytes into readable kind names and prints the message block for a value whose tag is
 * not the one the reader asked for; both bytes of the report go through the same name lookup.
 */
#include "PacketFile/ioDebugContext.h"

namespace ioTag {

// Returns string literals, so the result must not be freed. Tags sharing a value would be
// duplicate case labels and fail to compile; a new tag needs its own case here.
const char* name(int tag) {
    switch (tag) {
        case kBool:
            return "Bool";
        case kChar:
            return "Char";
        case kUChar:
            return "UChar";
        case kShort:
            return "Short";
        case kUShort:
            return "UShort";
        case kInt:
            return "Int";
        case kUInt:
            return "UInt";
        case kInt64:
            return "Int64";
        case kUInt64:
            return "UInt64";
        case kFloat:
            return "Float";
        case kDouble:
            return "Double";
        case kCString:
            return "CString";
        case kReference:
            return "Reference";
        case kBoolArray:
            return "BoolArray";
        case kCharArray:
            return "CharArray";
        case kUCharArray:
            return "UCharArray";
        case kShortArray:
            return "ShortArray";
        case kUShortArray:
            return "UShortArray";
        case kIntArray:
            return "IntArray";
        case kUIntArray:
            return "UIntArray";
        case kInt64Array:
            return "Int64Array";
        case kUInt64Array:
            return "UInt64Array";
        case kFloatArray:
            return "FloatArray";
        case kDoubleArray:
            return "DoubleArray";
        default:
            return "(invalid type)";
    }
}

// Only prints; failing the context is left to the caller. An int read back as a float prints "got:
// Int (69)" and "expected: Float (66)", the hex codes of 'i' and 'f'.
void reportMismatch(int got, int expected) {
    ioContext::message("Packet file type mismatch:\n");
    ioContext::message("   got: %s (%02x)\n", name(got), got);
    ioContext::message("   expected: %s (%02x)\n", name(expected), expected);
}

}  // namespace ioTag
