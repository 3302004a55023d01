#include "Support/akAttribute.h"

#include <algorithm>

namespace akSupport {

double RampAttr::evaluate() const {
    // Without an input the ramp stays at its start.
    const double a = input() ? input()->evaluate() : mX0;
    if (a < mX0) return mY0;
    if (a > mX1) return mY1;
    const double t = (a - mX0) / (mX1 - mX0);
    const double v = mY0 * (1 - t) + mY1 * t;
    return std::clamp(v, std::min(mY0, mY1), std::max(mY0, mY1));
}

}  // namespace akSupport
