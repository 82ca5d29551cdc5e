/*
 * Turns dates into calendar fields, display texts and day counts, and reads texts back into dates.
 * Day and week arithmetic splits a date into components, changes the day and lets the shared
 * calendar build the new date. Texts pass mostly through one shared formatter that still carries
 * the previous caller's format, so its format is set before each use. Its lock is not recursive:
 * code that holds it must not call dateFromString or stringWithFormat.
 */
#include "shell/util/PPNSDateCategory.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSString.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace {

constexpr double kSecondsPerDay = 86400.0;

// The shared formatter: its format is set by each call, so setting and using it
// is one step under the lock.
struct SharedFormatter {
    std::mutex mutex;
    NSDateFormatter formatter;
};

SharedFormatter& sharedFormatter() {
    static SharedFormatter shared;
    return shared;
}

NSDateComponents componentsOf(const NSDate& date) { return PPNSDateCategory::sharedCalendar().components(date); }

// Moves by calendar days rather than by multiples of 86400 seconds, so the clock time survives a
// daylight saving change. The day may leave the month's range and the calendar carries it over: 3
// March moved by -7 asks for day -4, which is 25 February in a leap year.
NSDate movedByDays(const NSDate& date, long days) {
    NSDateComponents components = componentsOf(date);
    components.day += days;
    return PPNSDateCategory::sharedCalendar().dateFromComponents(components);
}

}  // namespace

const NSCalendar& PPNSDateCategory::sharedCalendar() {
    static const NSCalendar calendar = NSCalendar::currentCalendar();
    return calendar;
}

int64_t PPNSDateCategory::utcTimeStamp(const NSDate& date) {
    // Floor instead of a plain cast, which rounds towards zero: -0.5 gives -1, not 0.
    return static_cast<int64_t>(std::floor(date.timeIntervalSince1970()));
}

std::optional<NSDate> PPNSDateCategory::dateFromString(const std::string& text, const std::string& format) {
    SharedFormatter& shared = sharedFormatter();
    std::lock_guard lock(shared.mutex);
    shared.formatter.setDateFormat(format);
    return shared.formatter.dateFromString(text);
}

std::string PPNSDateCategory::stringWithFormat(const NSDate& date, const std::string& format) {
    SharedFormatter& shared = sharedFormatter();
    std::lock_guard lock(shared.mutex);
    shared.formatter.setDateFormat(format);
    return shared.formatter.stringFromDate(date);
}

std::optional<std::string> PPNSDateCategory::localDateFromISO8601DateString(const std::string& isoText) {
    // Answered before parsing, because the parser's failure would turn an empty text into nothing.
    if (isoText.empty()) return isoText;
    const std::optional<NSDate> date = NSISO8601DateFormatter().dateFromString(isoText);
    if (!date) return std::nullopt;
    return stringWithFormat(*date, timestampFormatString);
}

std::string PPNSDateCategory::string(const NSDate& date) { return stringWithFormat(date, dbFormatString); }

std::string PPNSDateCategory::stringWithFormatISO8601(const NSDate& date) {
    // A formatter of its own, so the fixed locale does not stick to the shared one and no lock is
    // needed. The en_US_POSIX locale keeps the user's regional settings out of the text.
    NSDateFormatter formatter;
    formatter.setLocaleIdentifier("en_US_POSIX");
    formatter.setDateFormat("yyyy-MM-dd'T'HH:mm:ssZZZZZ");
    return formatter.stringFromDate(date);
}

long PPNSDateCategory::daysAgo(const NSDate& date) {
    // Counts full 24-hour spans and ignores midnights: 47 hours ago gives 1, and 5 hours ahead
    // gives 0.
    return static_cast<long>(std::trunc(NSDate::now().timeIntervalSinceDate(date) / kSecondsPerDay));
}

long PPNSDateCategory::daysAgoAgainstMidnight(const NSDate& date) {
    // Writing the date as yyyy-MM-dd and reading it back drops the time of day. At 01:00, a date
    // of 23:00 yesterday has its midnight 25 hours back: -90000 / -86400 = 1, where daysAgo gives
    // 0.
    const std::optional<NSDate> midnight = dateFromString(stringWithFormat(date, dateFormatString), dateFormatString);
    if (!midnight) return 0;
    // Clamped so that dates some 68 years away stay defined instead of wrapping.
    const double seconds = std::clamp(midnight->timeIntervalSinceNow(), static_cast<double>(INT32_MIN),
                                      static_cast<double>(INT32_MAX));
    return static_cast<int32_t>(seconds) / -86400;
}

std::string PPNSDateCategory::stringDaysAgoAgainstMidnight(const NSDate& date, bool againstMidnight) {
    const long days = againstMidnight ? daysAgoAgainstMidnight(date) : daysAgo(date);
    if (days == 0) return NSBundle::mainBundle().localizedStringForKey("Today", "", "");
    if (days == 1) return NSBundle::mainBundle().localizedStringForKey("Yesterday", "", "");
    // The leading :: picks the global printf-style function; the bare name would find this class's
    // date formatting method.
    return ::stringWithFormat("%ld days ago", days);
}

std::string PPNSDateCategory::stringForDisplayFromDate(const NSDate& date, bool prefixed, bool alwaysDisplayTime) {
    const NSDate midnight = beginningOfDay(NSDate::now());
    std::string format;
    if (date > midnight) {
        format = prefixed ? "'at' h:mm a" : "h:mm a";
    } else {
        // Tested before the year, so on 2 January a date of 30 December still shows as a weekday.
        if (date > movedByDays(midnight, -7)) {
            format = alwaysDisplayTime ? "EEEE h:mm a" : "EEEE";
        } else if (year(date) == year(midnight)) {
            format = alwaysDisplayTime ? "MMM d h:mm a" : "MMM d";
        } else {
            format = alwaysDisplayTime ? "MMM d, yyyy h:mm a" : "MMM d, yyyy";
        }
        if (prefixed) format = "'on' " + format;
    }
    return stringWithFormat(date, format);
}

long PPNSDateCategory::hour(const NSDate& date) { return componentsOf(date).hour; }
long PPNSDateCategory::minute(const NSDate& date) { return componentsOf(date).minute; }
long PPNSDateCategory::second(const NSDate& date) { return componentsOf(date).second; }
long PPNSDateCategory::year(const NSDate& date) { return componentsOf(date).year; }
long PPNSDateCategory::month(const NSDate& date) { return componentsOf(date).month; }
long PPNSDateCategory::day(const NSDate& date) { return componentsOf(date).day; }
long PPNSDateCategory::weekday(const NSDate& date) { return componentsOf(date).weekday; }
long PPNSDateCategory::weekNumber(const NSDate& date) { return componentsOf(date).weekOfMonth; }

NSDate PPNSDateCategory::beginningOfDay(const NSDate& date) { return sharedCalendar().startOfDayForDate(date); }

NSDate PPNSDateCategory::beginningOfWeek(const NSDate& date) {
    // Sunday is 1, so a Wednesday (4) moves back 3 days; the time of day is dropped only after the
    // move.
    return beginningOfDay(movedByDays(date, -(weekday(date) - 1)));
}

NSDate PPNSDateCategory::endOfWeek(const NSDate& date) { return movedByDays(date, 7 - weekday(date)); }
