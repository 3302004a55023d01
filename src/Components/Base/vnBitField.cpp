/*
 * Works on whole bit fields stored as packed 32-bit words and converts colours between RGB and
 * HSV. The last word may hold bits past numBits, so counting and comparing mask them off.
 * Operations that change words also update the cached numSet. The colour code shares one piece of
 * state, the last hue computed from a colour that was not grey.
 */
#include "Base/vnBitField.h"

#include <algorithm>
#include <cmath>

namespace vnUtil {

// A negative size is ignored; 33 bits take (33 + 31) / 32 = 2 words.
void BitField::resize(int n) {
    if (n < 0) return;
    numBits = n;
    words.resize((n + 31) / 32, 0u);
    clearAll();
}

// Sets the unused tail bits too, so numSet is taken from numBits.
void BitField::setAll() {
    for (std::uint32_t& w : words) w = ~0u;
    numSet = numBits;
}

void BitField::clearAll() {
    for (std::uint32_t& w : words) w = 0u;
    numSet = 0;
}

void BitField::recount() { numSet = bitfield::wrap(*this).numBitsSet(); }

// The field keeps its own size: words beyond the shorter operand are left alone, and recount
// leaves out tail bits that a longer operand brought in.
BitField& BitField::operator|=(const BitField& other) {
    const std::int32_t n = std::min(words.size(), other.words.size());
    for (std::int32_t i = 0; i < n; ++i) words[i] |= other.words[i];
    recount();
    return *this;
}

bool BitField::operator==(const BitField& other) const {
    if (numBits != other.numBits) return false;
    for (std::int32_t i = 0; i < numBits / 32; ++i)
        if (words[i] != other.words[i]) return false;
    if (numBits % 32) {
        const std::uint32_t mask = (1u << (numBits % 32)) - 1u;
        if ((words[numBits / 32] & mask) != (other.words[numBits / 32] & mask)) return false;
    }
    return true;
}

namespace {
float sLastHue = 0.0f;
}

void RGBtoHSV(const float rgb[3], float hsv[3]) {
    const float r = rgb[0], g = rgb[1], b = rgb[2];
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float d = max - min;
    hsv[1] = max > 0.0f ? d / max : 0.0f;
    hsv[2] = max;
    if (d == 0.0f) {
        hsv[0] = sLastHue;
        return;
    }
    // Each quotient is a channel's distance below the maximum, 0 to 1. For (1, 0.5, 0), gc is 0.5
    // and h is 1 - 0.5, giving 30 degrees.
    const float rc = (max - r) / d, gc = (max - g) / d, bc = (max - b) / d;
    float h;
    if (r == max)
        h = g == min ? 5.0f + bc : 1.0f - gc;
    else if (g == max)
        h = b == min ? 1.0f + rc : 3.0f - bc;
    else
        h = r == min ? 3.0f + gc : 5.0f - rc;
    hsv[0] = h == 6.0f ? 0.0f : h * 60.0f;
    sLastHue = hsv[0];
}

void HSVtoRGB(const float hsv[3], float rgb[3]) {
    const float value = hsv[2];
    if (hsv[1] == 0.0f) {
        rgb[0] = rgb[1] = rgb[2] = value;
        return;
    }
    const float hue = hsv[0];
    const float h = hue == 360.0f ? 0.0f : hue * 0.016666668f;
    int i = static_cast<int>(std::floor(h));
    // A hue just below 360 can round up to 6: that is red again, not a hue out of range.
    if (i == 6 && hue >= 0.0f && hue < 360.0f) i = 0;
    const float f = h - std::floor(h);
    const float s = std::min(hsv[1], 1.0f);
    const float p = value * (1.0f - s);
    const float q = value * (1.0f - s * f);
    const float t = value * (1.0f - s * (1.0f - f));
    // The inputs are read before rgb is written, so both arguments may be the same array.
    float out[3];
    switch (i) {
        case 0:
            out[0] = value, out[1] = t, out[2] = p;
            break;
        case 1:
            out[0] = q, out[1] = value, out[2] = p;
            break;
        case 2:
            out[0] = p, out[1] = value, out[2] = t;
            break;
        case 3:
            out[0] = p, out[1] = q, out[2] = value;
            break;
        case 4:
            out[0] = t, out[1] = p, out[2] = value;
            break;
        case 5:
            out[0] = value, out[1] = p, out[2] = q;
            break;
        default:
            // Hues outside 0 to 360 give black.
            out[0] = out[1] = out[2] = 0.0f;
            break;
    }
    rgb[0] = out[0], rgb[1] = out[1], rgb[2] = out[2];
}

}  // namespace vnUtil
