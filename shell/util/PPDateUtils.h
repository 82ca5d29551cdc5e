#pragma once
// Time labels for players and pickers, and day strings. Stateless; any thread.
#include <cstdint>
#include <optional>
#include <string>

class NSDate;

class PPDateUtils {
public:
    // Minutes and seconds, "%.2i:%.2i", rounded to the nearest second (halves
    // away from zero). Minutes are not limited to two digits; an infinite or
    // not-a-number input counts as 0.
    static std::string getFormatStringFromSeconds(double seconds);

    // Minutes, two-digit seconds and tenths, "%i:%.2i.%i"; the tenths are cut,
    // not rounded. An infinite or not-a-number input counts as 0.
    static std::string getTimeStrWithCentSecond(double seconds);

    // Whole seconds since 1970, truncated.
    static int64_t getCurrTimestamp();

    // Today as "yyyy-MM-dd" in the device's locale and time zone.
    static std::string getCurrentDateStr();

    // The date of a "yyyy-MM-dd" text, or nothing when the text does not match.
    static std::optional<NSDate> dateFromString(const std::string& text);
};
