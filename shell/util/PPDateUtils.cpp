#include "shell/util/PPDateUtils.h"

#include "platform/foundation/NSDate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

// Labels count in 32-bit whole seconds. Inputs beyond that range are clamped
// so that the conversions stay defined instead of wrapping into nonsense.
double labelSeconds(double seconds) {
    if (!std::isfinite(seconds)) return 0.0;
    return std::clamp(seconds, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
}

}  // namespace

std::string PPDateUtils::getFormatStringFromSeconds(double seconds) {
    auto whole = static_cast<int32_t>(std::round(labelSeconds(seconds)));
    char label[32];
    std::snprintf(label, sizeof label, "%.2i:%.2i", whole / 60, whole % 60);
    return label;
}

std::string PPDateUtils::getTimeStrWithCentSecond(double seconds) {
    double input = labelSeconds(seconds);
    auto whole = static_cast<int32_t>(std::floor(input));
    int tenths = static_cast<int>(std::floor((input - whole) * 10.0));
    char label[48];
    std::snprintf(label, sizeof label, "%i:%.2i.%i", whole / 60, whole % 60, tenths);
    return label;
}

int64_t PPDateUtils::getCurrTimestamp() {
    return static_cast<int64_t>(NSDate::now().timeIntervalSince1970());
}

std::string PPDateUtils::getCurrentDateStr() {
    NSDateFormatter formatter;
    formatter.setDateFormat("yyyy-MM-dd");
    return formatter.stringFromDate(NSDate::now());
}

std::optional<NSDate> PPDateUtils::dateFromString(const std::string& text) {
    NSDateFormatter formatter;
    formatter.setDateFormat("yyyy-MM-dd");
    return formatter.dateFromString(text);
}
