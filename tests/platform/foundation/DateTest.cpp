/*
 * Exercises date formatting, strict parsing, ISO 8601 text, calendar arithmetic and the
 * replaceable clock, mostly around one fixed instant. Tables of cases pair a pattern and zone with
 * the expected text or seconds since 1970. Tests that depend on local time pin the process's TZ
 * variable through LocalZone, while the others set a zone on the formatter or use text carrying
 * its own offset.
 */
#include "platform/foundation/NSDate.h"
#include "tests/platform/foundation/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// 2020-06-01 08:30:05.250 UTC, a Monday.
constexpr double kJuneFirst = 1591000205.25;

// Local time is the C library's: pin it to a zone with daylight saving.
class LocalZone {
public:
    // zone_ is initialised before the constructor body runs, so tzset() already reads the new TZ
    // value.
    explicit LocalZone(const char* zone) : zone_("TZ", zone) { tzset(); }
    ~LocalZone() { tzset(); }

private:
    ScopedEnvironment zone_;
};

NSDateFormatter formatter(const char* format, NSTimeZone zone) {
    NSDateFormatter made;
    made.setDateFormat(format);
    made.setTimeZone(zone);
    return made;
}

TEST(DateFormatter, FormatsThePatternsTheAppUses) {
    auto date = NSDate::dateWithTimeIntervalSince1970(kJuneFirst);
    auto plusEight = NSTimeZone::timeZoneForSecondsFromGMT(8 * 3600);
    // The sign covers the whole offset: minus 3 h 30 min is -12600 seconds, which turns 08:30:05
    // UTC into 05:00:05.
    auto minusThreeThirty = NSTimeZone::timeZoneForSecondsFromGMT(-(3 * 3600 + 1800));
    struct Case {
        const char* format;
        NSTimeZone zone;
        const char* text;
    };
    // ZZZZZ writes +08:00, and a bare Z for UTC, while a single Z writes -0330. At minus 8 h 30
    // min the instant falls just past midnight, which h must show as 12, not 0. Inside or outside
    // quotes, '' stands for one apostrophe.
    for (const auto& [format, zone, text] : {
             Case{"yyyyMMddHHmmss", NSTimeZone::UTC(), "20200601083005"},
             Case{"yyyy-MM-dd HH:mm:ss", plusEight, "2020-06-01 16:30:05"},
             Case{"yyyy-MM-dd'T'HH:mm:ssZZZZZ", plusEight, "2020-06-01T16:30:05+08:00"},
             Case{"yyyy-MM-dd'T'HH:mm:ssZZZZZ", NSTimeZone::UTC(), "2020-06-01T08:30:05Z"},
             Case{"yyyy-MM-dd'T'HH:mm:ssZZZZZ", minusThreeThirty, "2020-06-01T05:00:05-03:30"},
             Case{"'at' h:mm a", plusEight, "at 4:30 PM"},
             Case{"'at' h:mm a", NSTimeZone::timeZoneForSecondsFromGMT(-8 * 3600 - 1800), "at 12:00 AM"},
             Case{"EEEE h:mm a", NSTimeZone::UTC(), "Monday 8:30 AM"},
             Case{"MMM d, yyyy", NSTimeZone::UTC(), "Jun 1, 2020"},
             Case{"MMMM d EEE", NSTimeZone::UTC(), "June 1 Mon"},
             Case{"'on' MMM d h:mm a", NSTimeZone::UTC(), "on Jun 1 8:30 AM"},
             Case{"HH:mm:ss.SSS Z", minusThreeThirty, "05:00:05.250 -0330"},
             Case{"yy 'o''clock' ''", NSTimeZone::UTC(), "20 o'clock '"},
         }) {
        EXPECT_EQ(formatter(format, zone).stringFromDate(date), text) << format;
    }
}

TEST(DateFormatter, ParsesStrictlyAndRoundTrips) {
    auto utc = NSTimeZone::UTC();
    struct Case {
        const char* format;
        const char* text;
        double secondsSince1970;
    };
    // Fields absent from the pattern default to 1970-01-01 at midnight, so 08:30:05 alone is 8 *
    // 3600 + 30 * 60 + 5 = 30605. An offset in the text overrides the formatter's UTC.
    // Single-letter M and d accept one or two digits, month names and am/pm ignore case, and 12:15
    // AM means 00:15.
    for (auto [format, text, seconds] : {
             Case{"yyyyMMddHHmmss", "20200601083005", 1591000205},
             Case{"yyyy-MM-dd", "2020-06-01", 1590969600},
             Case{"yyyy-M-d", "2020-6-1", 1590969600},
             Case{"yyyy-M-d", "2020-06-01", 1590969600},
             Case{"HH:mm:ss", "08:30:05", 30605},
             Case{"yyyy-MM-dd'T'HH:mm:ssZZZZZ", "2020-06-01T16:30:05+08:00", 1591000205},
             Case{"yyyy-MM-dd'T'HH:mm:ssZZZZZ", "2020-06-01T08:30:05Z", 1591000205},
             Case{"MMM d, yyyy h:mm a", "jun 1, 2020 12:15 pm", 1591013700},
             Case{"MMM d, yyyy h:mm a", "Jun 1, 2020 12:15 AM", 1590970500},
             Case{"yyyy-MM-dd", "2024-02-29", 1709164800},
         }) {
        auto parsed = formatter(format, utc).dateFromString(text);
        // Stops the test on a failed parse, because the next line dereferences the optional.
        ASSERT_TRUE(parsed) << format << " " << text;
        EXPECT_DOUBLE_EQ(parsed->timeIntervalSince1970(), seconds) << format << " " << text;
    }
    // The whole text must match: a trailing space, a missing zone or a digit too few is refused.
    // So are values out of range, such as month 13, 29 February in a common year, hour 24, or 13
    // with an AM/PM marker. MM and yyyy insist on their full width, unlike M.
    for (auto [format, text] : {
             std::pair{"yyyy-MM-dd", "2020-06-01 "},
             std::pair{"yyyy-MM-dd", "2020-13-01"},
             std::pair{"yyyy-MM-dd", "2021-02-29"},
             std::pair{"yyyy-MM-dd", "2020/06/01"},
             std::pair{"yyyy-MM-dd", "20-06-01"},
             std::pair{"yyyy-MM-dd", "2020-6-1"},
             std::pair{"yyyy-MM-dd", ""},
             std::pair{"HH:mm:ss", "24:00:00"},
             std::pair{"HH:mm:ss", "12:60:00"},
             std::pair{"yyyyMMddHHmmss", "2020060108300"},
             std::pair{"yyyy-MM-dd'T'HH:mm:ssZZZZZ", "2020-06-01T08:30:05"},
             std::pair{"h:mm a", "13:00 PM"},
         }) {
        EXPECT_EQ(formatter(format, utc).dateFromString(text), std::nullopt) << format << " " << text;
    }
}

TEST(DateFormatter, LocalTimeFollowsDaylightSaving) {
    // A POSIX rule: one hour ahead of UTC, with summer time from the last Sunday in March to the
    // last Sunday in October. Spelling the rule out avoids relying on an installed time zone
    // database.
    LocalZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    NSDateFormatter local;
    local.setDateFormat("yyyy-MM-dd HH:mm:ss ZZZZZ");
    // No zone is set on the formatter, so it uses local time. June shows two hours ahead of UTC
    // and January one, so the offset has to be worked out for the date being formatted, not for
    // today.
    EXPECT_EQ(local.stringFromDate(NSDate::dateWithTimeIntervalSince1970(kJuneFirst)), "2020-06-01 10:30:05 +02:00");
    EXPECT_EQ(local.stringFromDate(NSDate::dateWithTimeIntervalSince1970(1577836800)), "2020-01-01 01:00:00 +01:00");
    local.setDateFormat("yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(local.dateFromString("2020-06-01 10:30:05")->timeIntervalSince1970(), 1591000205);
}

TEST(ISO8601DateFormatter, RoundTripsInternetDates) {
    NSISO8601DateFormatter iso;
    auto date = NSDate::dateWithTimeIntervalSince1970(1591000200);
    EXPECT_EQ(iso.stringFromDate(date), "2020-06-01T08:30:00Z");
    struct Case {
        const char* text;
        std::optional<double> secondsSince1970;
    };
    // Offsets may omit the colon: 03:00 at -0530 is 08:30 UTC. Fractions are read although the
    // formatter was not told to include them. Refused are a missing zone, a space for the T,
    // one-digit months or offset hours, and a dot with no digits after it.
    for (auto [text, seconds] : {
             Case{"2020-06-01T08:30:00Z", 1591000200},
             Case{"2020-06-01T10:30:00+02:00", 1591000200},
             Case{"2020-06-01T03:00:00-0530", 1591000200},
             Case{"2020-06-01T08:30:00.125Z", 1591000200.125},
             Case{"1969-12-31T23:59:59Z", -1},
             Case{"2020-06-01T08:30:00", std::nullopt},
             Case{"2020-06-01 08:30:00Z", std::nullopt},
             Case{"2020-6-01T08:30:00Z", std::nullopt},
             Case{"2020-06-01T08:30:00+2:00", std::nullopt},
             Case{"2020-06-01T08:30:00.Z", std::nullopt},
         }) {
        auto parsed = iso.dateFromString(text);
        // Checks both directions at once: that bad text is refused and good text accepted. Being
        // fatal, it also guards the dereference below.
        ASSERT_EQ(parsed.has_value(), seconds.has_value()) << text;
        if (seconds) {
            EXPECT_DOUBLE_EQ(parsed->timeIntervalSince1970(), *seconds) << text;
        }
    }
    iso.setIncludesFractionalSeconds(true);
    iso.setTimeZone(NSTimeZone::timeZoneForSecondsFromGMT(3600));
    auto fractional = NSDate::dateWithTimeIntervalSince1970(kJuneFirst);
    EXPECT_EQ(iso.stringFromDate(fractional), "2020-06-01T09:30:05.250+01:00");
    // Exact equality is possible because .25 has an exact binary form and survives the three
    // printed decimals.
    EXPECT_EQ(iso.dateFromString(iso.stringFromDate(fractional)), fractional);
    // The double nearest to this value lies just below .1, at about .0999999, so the milliseconds
    // must be rounded; cutting them off would print .099.
    EXPECT_EQ(iso.stringFromDate(NSDate::dateWithTimeIntervalSince1970(1591000200.1)), "2020-06-01T09:30:00.100+01:00");
}

TEST(Calendar, ComponentsInLocalTime) {
    // POSIX offsets count west of UTC as positive, so JST-9 is nine hours ahead and 08:30 UTC
    // becomes 17:30.
    LocalZone tokyo("JST-9");
    auto components = NSCalendar::currentCalendar().components(NSDate::dateWithTimeIntervalSince1970(kJuneFirst));
    EXPECT_EQ(components.year, 2020);
    EXPECT_EQ(components.month, 6);
    EXPECT_EQ(components.day, 1);
    EXPECT_EQ(components.hour, 17);
    EXPECT_EQ(components.minute, 30);
    EXPECT_EQ(components.second, 5);
    EXPECT_EQ(components.weekday, 2);  // Monday
    EXPECT_EQ(components.weekOfMonth, 1);

    // 2020-05-31 is a Sunday: the last week of May is its sixth.
    auto calendar = NSCalendar::currentCalendar();
    calendar.setTimeZone(NSTimeZone::UTC());
    // One second before midnight UTC on 1 June, that is 2020-05-31 23:59:59. Weeks start on Sunday
    // here: 1 May is a Friday, so the first week has two days and the 31st opens the sixth.
    auto lastOfMay = calendar.components(NSDate::dateWithTimeIntervalSince1970(1590969600 - 1));
    EXPECT_EQ(lastOfMay.weekday, 1);
    EXPECT_EQ(lastOfMay.weekOfMonth, 6);
    EXPECT_EQ(calendar.startOfDayForDate(NSDate::dateWithTimeIntervalSince1970(kJuneFirst)).timeIntervalSince1970(),
              1590969600);
    // Unlike the strict formatter, the calendar carries overflowing fields onward, so month 13 of
    // 2020 becomes January 2021. Unset time fields count as midnight.
    NSDateComponents overflow{.year = 2020, .month = 13, .day = 1};
    EXPECT_EQ(calendar.dateFromComponents(overflow).timeIntervalSince1970(), 1609459200);  // 2021-01-01

    // Half a second before 1969-01-01 00:00 UTC. Negative times must round down to reach 23:59:59
    // on 31 December 1968; rounding toward zero would land in 1969.
    auto beforeEpoch = calendar.components(NSDate::dateWithTimeIntervalSince1970(-86400 * 365.0 - 0.5));
    EXPECT_EQ(beforeEpoch.year, 1968);
    EXPECT_EQ(beforeEpoch.month, 12);
    EXPECT_EQ(beforeEpoch.day, 31);
    EXPECT_EQ(beforeEpoch.second, 59);
}

TEST(Date, ClockCanBeReplacedForTests) {
    // The replacement returns seconds since 1970, so subtracting the offset of the reference date
    // leaves exactly 100 in both readings.
    NSDate::setClockForTesting([] { return NSTimeIntervalSince1970 + 100; });
    EXPECT_EQ(CFAbsoluteTimeGetCurrent(), 100);
    EXPECT_EQ(NSDate::now().timeIntervalSinceReferenceDate(), 100);
    // The clock is shared by the whole process, so it is put back for later tests. The checks
    // above are non-fatal, so this line is reached even if they fail.
    NSDate::setClockForTesting(nullptr);
    EXPECT_GT(NSDate::now().timeIntervalSince1970(), 1.6e9);
    EXPECT_LT(NSDate::dateWithTimeIntervalSince1970(1), NSDate::dateWithTimeIntervalSince1970(2));
}

}  // namespace
