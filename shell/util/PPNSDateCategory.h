#pragma once
// Calendar fields, date texts and ISO 8601 conversion for NSDate, as class
// operations. They share one calendar and one date formatter, made on first
// use; every call sets the formatter's format and uses it under one lock, so
// the operations may run on several threads at once.
#include <cstdint>
#include <optional>
#include <string>

class NSCalendar;
class NSDate;

class PPNSDateCategory {
public:
    static constexpr const char* dateFormatString = "yyyy-MM-dd";
    static constexpr const char* timeFormatString = "HH:mm:ss";
    static constexpr const char* timestampFormatString = "yyyy-MM-dd HH:mm:ss";
    static constexpr const char* dbFormatString = timestampFormatString;

    // The user's current calendar.
    static const NSCalendar& sharedCalendar();

    // Whole seconds since 1970, rounded down.
    static int64_t utcTimeStamp(const NSDate& date);
    // The date in `format`, or nothing when the text does not match it.
    static std::optional<NSDate> dateFromString(const std::string& text, const std::string& format);
    // The date in `format`, local time.
    static std::string stringWithFormat(const NSDate& date, const std::string& format);
    // An ISO 8601 text rewritten as "yyyy-MM-dd HH:mm:ss" in local time. An
    // empty text comes back as it came; text that is not ISO 8601 gives nothing.
    static std::optional<std::string> localDateFromISO8601DateString(const std::string& isoText);

    // The date in dbFormatString.
    static std::string string(const NSDate& date);
    static std::string stringFromDate(const NSDate& date) { return string(date); }
    static std::string stringFromDate(const NSDate& date, const std::string& format) {
        return stringWithFormat(date, format);
    }
    // "yyyy-MM-dd'T'HH:mm:ssZZZZZ".
    static std::string stringWithFormatISO8601(const NSDate& date);

    // Whole days from the date to now.
    static long daysAgo(const NSDate& date);
    // Days from the date's midnight to now.
    static long daysAgoAgainstMidnight(const NSDate& date);
    // "Today", "Yesterday" (localised) or "%d days ago".
    static std::string stringDaysAgo(const NSDate& date) { return stringDaysAgoAgainstMidnight(date, true); }
    static std::string stringDaysAgoAgainstMidnight(const NSDate& date, bool againstMidnight);

    // A time today ("h:mm a", prefixed "'at' h:mm a"), a weekday within the last
    // seven days, "MMM d" this year, "MMM d, yyyy" before; the last three take
    // the time when alwaysDisplayTime and start with "on " when prefixed.
    static std::string stringForDisplayFromDate(const NSDate& date, bool prefixed = false,
                                                bool alwaysDisplayTime = false);

    static long hour(const NSDate& date);
    static long minute(const NSDate& date);
    static long second(const NSDate& date);
    static long year(const NSDate& date);
    static long month(const NSDate& date);
    static long day(const NSDate& date);
    // 1 = Sunday ... 7 = Saturday.
    static long weekday(const NSDate& date);
    // The week of the month.
    static long weekNumber(const NSDate& date);

    // Midnight of the date's day.
    static NSDate beginningOfDay(const NSDate& date);
    // Midnight of the Sunday that starts the date's week.
    static NSDate beginningOfWeek(const NSDate& date);
    // The Saturday of the date's week, time of day kept.
    static NSDate endOfWeek(const NSDate& date);
};
