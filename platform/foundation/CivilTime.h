#pragma once
// Proleptic Gregorian calendar arithmetic shared by the date classes.
#include "platform/foundation/NSDate.h"

struct CivilTime {
    long long year = 1970;
    int month = 1;   // 1 to 12
    int day = 1;     // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    double fraction = 0;    // of a second, 0 <= fraction < 1
    int weekday = 4;        // 0 = Sunday
    int secondsFromGMT = 0;
};

CivilTime civilTimeFromDate(const NSDate& date, const NSTimeZone& zone);
// Fields out of range carry over (month 13 is next January, day 0 the last of the month before).
NSDate dateFromCivilTime(const CivilTime& time, const NSTimeZone& zone);
// Same, at a fixed offset from GMT.
NSDate dateFromCivilTime(const CivilTime& time, int secondsFromGMT);

long long daysFromCivil(long long year, int month, int day);
int daysInMonth(long long year, int month);
