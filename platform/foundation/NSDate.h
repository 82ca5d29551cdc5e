#pragma once
// Points in time, time zones, calendar fields and date texts.
//
// NSDate is a plain value: seconds since 1970-01-01 00:00 UTC as a double. The
// wall clock behind now() can be replaced for tests (a process-wide slot, safe
// to read from any thread). Formatters and calendars are plain values too; their
// const methods may run on several threads at once. Local time is the C
// library's (TZ). Names of months and weekdays are English whatever the locale.
#include <compare>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Seconds from 1970-01-01 to 2001-01-01, the reference date.
inline constexpr double NSTimeIntervalSince1970 = 978307200.0;

class NSDate {
public:
    // 1970-01-01 00:00:00 UTC; use now() for the current time.
    constexpr NSDate() = default;

    static NSDate now();
    static NSDate date() { return now(); }
    static constexpr NSDate dateWithTimeIntervalSince1970(double seconds) { return NSDate(seconds); }
    static constexpr NSDate dateWithTimeIntervalSinceReferenceDate(double seconds) {
        return NSDate(seconds + NSTimeIntervalSince1970);
    }

    constexpr double timeIntervalSince1970() const { return secondsSince1970_; }
    constexpr double timeIntervalSinceReferenceDate() const { return secondsSince1970_ - NSTimeIntervalSince1970; }
    constexpr double timeIntervalSinceDate(const NSDate& other) const {
        return secondsSince1970_ - other.secondsSince1970_;
    }
    double timeIntervalSinceNow() const { return timeIntervalSinceDate(now()); }
    constexpr NSDate dateByAddingTimeInterval(double seconds) const { return NSDate(secondsSince1970_ + seconds); }

    constexpr auto operator<=>(const NSDate&) const = default;

    // Replaces the wall clock (seconds since 1970) for tests; an empty function restores it.
    static void setClockForTesting(std::function<double()> secondsSince1970);

private:
    constexpr explicit NSDate(double secondsSince1970) : secondsSince1970_(secondsSince1970) {}
    double secondsSince1970_ = 0;
};

// Seconds since 2001-01-01 by the same clock as NSDate::now().
double CFAbsoluteTimeGetCurrent();

// The local zone (the C library's, daylight saving included) or a fixed offset.
class NSTimeZone {
public:
    static NSTimeZone localTimeZone() { return NSTimeZone(true, 0); }
    static NSTimeZone UTC() { return NSTimeZone(false, 0); }
    static NSTimeZone timeZoneForSecondsFromGMT(int seconds) { return NSTimeZone(false, seconds); }

    bool isLocal() const { return local_; }
    int secondsFromGMTForDate(const NSDate& date) const;
    bool operator==(const NSTimeZone&) const = default;

private:
    NSTimeZone(bool local, int secondsFromGMT) : local_(local), secondsFromGMT_(secondsFromGMT) {}
    bool local_;
    int secondsFromGMT_;
};

// Formats and parses with Unicode date patterns: y M d H h k K m s S a E Z X x,
// text in single quotes ('at', 'T'), '' for a quote. Parsing is strict: the whole
// text must match the pattern and the fields must make a real date, otherwise
// nullopt. Fields the pattern lacks default to 1970-01-01 00:00:00.
class NSDateFormatter {
public:
    void setDateFormat(std::string format) { dateFormat_ = std::move(format); }
    const std::string& dateFormat() const { return dateFormat_; }
    // Kept for callers that set "en_US_POSIX"; texts are always English.
    void setLocaleIdentifier(std::string identifier) { localeIdentifier_ = std::move(identifier); }
    const std::string& localeIdentifier() const { return localeIdentifier_; }
    void setTimeZone(NSTimeZone zone) { timeZone_ = zone; }
    NSTimeZone timeZone() const { return timeZone_; }

    std::string stringFromDate(const NSDate& date) const;
    std::optional<NSDate> dateFromString(std::string_view text) const;

private:
    std::string dateFormat_;
    std::string localeIdentifier_ = "en_US_POSIX";
    NSTimeZone timeZone_ = NSTimeZone::localTimeZone();
};

// ISO 8601 internet dates: "2020-06-01T08:30:00Z" (UTC by default). Parsing needs
// a zone ("Z", "+hh:mm" or "+hhmm") and takes optional fractional seconds.
class NSISO8601DateFormatter {
public:
    void setTimeZone(NSTimeZone zone) { timeZone_ = zone; }
    void setIncludesFractionalSeconds(bool include) { fractionalSeconds_ = include; }

    std::string stringFromDate(const NSDate& date) const;
    std::optional<NSDate> dateFromString(std::string_view text) const;

private:
    NSTimeZone timeZone_ = NSTimeZone::UTC();
    bool fractionalSeconds_ = false;
};

struct NSDateComponents {
    long year = 0;
    long month = 0;        // 1 to 12
    long day = 0;          // 1 to 31
    long hour = 0;
    long minute = 0;
    long second = 0;
    long weekday = 0;      // 1 = Sunday ... 7 = Saturday
    long weekOfMonth = 0;  // weeks start on Sunday; the week holding the 1st is 1
};

// The Gregorian calendar in a time zone (local unless set).
class NSCalendar {
public:
    static NSCalendar currentCalendar() { return NSCalendar(); }
    void setTimeZone(NSTimeZone zone) { timeZone_ = zone; }
    NSTimeZone timeZone() const { return timeZone_; }

    NSDateComponents components(const NSDate& date) const;
    // From year, month, day, hour, minute and second (weekday is ignored); out-of-range
    // fields carry over as in mktime (month 13 is January of the next year).
    NSDate dateFromComponents(const NSDateComponents& components) const;
    NSDate startOfDayForDate(const NSDate& date) const;

private:
    NSTimeZone timeZone_ = NSTimeZone::localTimeZone();
};
