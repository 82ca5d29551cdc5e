/*
 * Drops signs and sorts the two sides, so 16 and 9 give 0.5625 in landscape and about 1.78
 * otherwise.
 */
#include "tools/timeline/crop/CLRatio.h"

#include <algorithm>
#include <cmath>

CLRatio::CLRatio(double value1, double value2) {
    const double a = std::fabs(value1), b = std::fabs(value2);
    longSide_ = std::max(a, b);
    shortSide_ = std::min(a, b);
}

double CLRatio::ratio() const {
    if (longSide_ == 0 || shortSide_ == 0) return 0;
    return isLandscape_ ? shortSide_ / longSide_ : longSide_ / shortSide_;
}
