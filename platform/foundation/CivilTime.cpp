/*
 * Converts between instants, counted in seconds since 1970, and calendar fields at an offset from
 * GMT. Reading a date splits it into whole seconds and a fraction, then works from the day number
 * to year, month and day. Going back adds up days and seconds, or leaves the sum to mktime when
 * the zone is the local one. Both directions count years from March, so a leap day is the last day
 * of its year and shifts no other month.
 */
#include "platform/foundation/CivilTime.h"

#include <cmath>
#include <ctime>

namespace {

// Rounds down where C++ division truncates toward zero. Second -1 thus gives day -1 with 86399
// seconds left, not day 0 with a negative time.
long long floorDivide(long long value, long long divisor) {
    long long quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

CivilTime civilFromSeconds(long long seconds, double fraction, int secondsFromGMT) {
    long long local = seconds + secondsFromGMT;
    long long days = floorDivide(local, 86400);
    long long secondOfDay = local - days * 86400;
    // Days to year, month, day (H. Hinnant's civil_from_days).
    long long shifted = days + 719468;
    long long era = floorDivide(shifted, 146097);
    long long dayOfEra = shifted - era * 146097;
    // Takes out the leap days passed so far, so that 365 divides evenly. Day 1460 is the leap day
    // closing the fourth year: (1460 - 1) / 365 = 3.
    long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March = 0. Day 31 gives 157 / 153 = 1, April, and the next line makes it
    // day 1.
    long long monthIndex = (5 * dayOfYear + 2) / 153;
    CivilTime time;
    time.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    time.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    time.year = yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0);
    time.hour = static_cast<int>(secondOfDay / 3600);
    time.minute = static_cast<int>(secondOfDay / 60 % 60);
    time.second = static_cast<int>(secondOfDay % 60);
    time.fraction = fraction;
    time.weekday = static_cast<int>((days + 4) - floorDivide(days + 4, 7) * 7);  // 1970-01-01 was a Thursday
    time.secondsFromGMT = secondsFromGMT;
    return time;
}

}  // namespace

long long daysFromCivil(long long year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    long long era = floorDivide(year, 400);
    long long yearOfEra = year - era * 400;
    long long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int daysInMonth(long long year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

CivilTime civilTimeFromDate(const NSDate& date, const NSTimeZone& zone) {
    double total = date.timeIntervalSince1970();
    // Casting NaN or an infinity to an integer is undefined, so such dates read as 1970.
    if (!std::isfinite(total)) total = 0;
    double whole = std::floor(total);
    return civilFromSeconds(static_cast<long long>(whole), total - whole, zone.secondsFromGMTForDate(date));
}

NSDate dateFromCivilTime(const CivilTime& time, int secondsFromGMT) {
    long long monthIndex = time.month - 1;
    // Month 13 becomes month 1 of the next year, month 0 becomes month 12 of the year before.
    long long year = time.year + floorDivide(monthIndex, 12);
    int month = static_cast<int>(monthIndex - floorDivide(monthIndex, 12) * 12) + 1;
    long long days = daysFromCivil(year, month, 1) + time.day - 1;
    long long seconds = days * 86400 + time.hour * 3600LL + time.minute * 60LL + time.second - secondsFromGMT;
    return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(seconds) + time.fraction);
}

NSDate dateFromCivilTime(const CivilTime& time, const NSTimeZone& zone) {
    if (!zone.isLocal()) return dateFromCivilTime(time, zone.secondsFromGMTForDate(NSDate()));
    std::tm fields{};
    fields.tm_year = static_cast<int>(time.year - 1900);
    fields.tm_mon = time.month - 1;
    fields.tm_mday = time.day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
    // A negative value lets mktime decide whether summer time applies on that date.
    fields.tm_isdst = -1;
    std::time_t seconds = std::mktime(&fields);
    return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(seconds) + time.fraction);
}
