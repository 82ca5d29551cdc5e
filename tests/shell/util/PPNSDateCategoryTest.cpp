/*
 * Tests date formatting, parsing, calendar fields and relative day texts under a fixed time zone
 * and clock. SetUp pins both before each test, so expected texts can be written as constants. Most
 * dates enter through local(), which parses text in that zone, and leave as text or numbers from
 * PPNSDateCategory; a parsing fault would therefore show in many tests at once.
 */
#include "shell/util/PPNSDateCategory.h"

#include "platform/foundation/NSDate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

// Local time five hours behind UTC, without daylight saving, and a wall clock
// fixed at Wednesday 2020-06-03 10:00 local.
class PPNSDateCategoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "EST5", 1);
        // The C library picks up the changed TZ variable here; without this call some conversions
        // could keep using the earlier zone.
        tzset();
        NSDate::setClockForTesting([] { return kNowSince1970; });
    }
    void TearDown() override { NSDate::setClockForTesting({}); }

    static NSDate local(const char* text) {
        auto date = PPNSDateCategory::dateFromString(text, PPNSDateCategory::timestampFormatString);
        EXPECT_TRUE(date.has_value()) << text;
        // A text that does not parse is reported above, and the fallback date lets the test run on
        // instead of reading an empty optional.
        return date.value_or(NSDate());
    }

    static constexpr double kNowSince1970 = 1591196400;  // 2020-06-03 15:00:00 UTC
};

TEST_F(PPNSDateCategoryTest, FormatsParsesAndConvertsISO8601ToLocalTime) {
    const NSDate date = NSDate::dateWithTimeIntervalSince1970(1591000200.75);  // 2020-06-01 08:30:00.75 UTC
    EXPECT_EQ(PPNSDateCategory::string(date), "2020-06-01 03:30:00");
    EXPECT_EQ(PPNSDateCategory::stringWithFormat(date, PPNSDateCategory::dateFormatString), "2020-06-01");
    EXPECT_EQ(PPNSDateCategory::stringWithFormatISO8601(date), "2020-06-01T03:30:00-05:00");
    EXPECT_EQ(PPNSDateCategory::utcTimeStamp(date), 1591000200);
    // Fractions are taken downwards, not towards zero: half a second before the epoch is -1, where
    // a plain cast would give 0.
    EXPECT_EQ(PPNSDateCategory::utcTimeStamp(NSDate::dateWithTimeIntervalSince1970(-0.5)), -1);

    auto parsed = PPNSDateCategory::dateFromString("2020-06-01 03:30:00", PPNSDateCategory::dbFormatString);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->timeIntervalSince1970(), 1591000200);
    // The text must fill the whole format; a date without its time is refused.
    EXPECT_FALSE(PPNSDateCategory::dateFromString("2020-06-01", PPNSDateCategory::dbFormatString));

    EXPECT_EQ(PPNSDateCategory::localDateFromISO8601DateString("2020-06-01T08:30:00Z"), "2020-06-01 03:30:00");
    // Empty input gives an empty text, while text that is no date gives no value, so callers can
    // tell the two apart.
    EXPECT_EQ(PPNSDateCategory::localDateFromISO8601DateString(""), "");
    EXPECT_EQ(PPNSDateCategory::localDateFromISO8601DateString("yesterday"), std::nullopt);
}

TEST_F(PPNSDateCategoryTest, SharedFormatterIsSafeAcrossThreads) {
    const NSDate date = local("2021-02-03 04:05:06");
    const struct {
        const char* format;
        const char* expected;
    } formats[] = {{"yyyy", "2021"}, {"HH:mm:ss", "04:05:06"}, {"MM/dd", "02/03"}};

    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock. They are read only
    // after the joins, which also keeps the expectations on the main thread.
    std::vector<int> mismatches(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) {
                // The format changes with every pass and differs between neighbouring threads, so
                // a formatter whose format was swapped in mid-use would yield a wrong text.
                const auto& f = formats[(t + i) % 3];
                if (PPNSDateCategory::stringWithFormat(date, f.format) != f.expected) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int count : mismatches) EXPECT_EQ(count, 0);
}

TEST_F(PPNSDateCategoryTest, CalendarFieldsAndWeekBounds) {
    const NSDate wednesday = local("2020-06-03 10:20:30");
    EXPECT_EQ(PPNSDateCategory::year(wednesday), 2020);
    EXPECT_EQ(PPNSDateCategory::month(wednesday), 6);
    EXPECT_EQ(PPNSDateCategory::day(wednesday), 3);
    EXPECT_EQ(PPNSDateCategory::hour(wednesday), 10);
    EXPECT_EQ(PPNSDateCategory::minute(wednesday), 20);
    EXPECT_EQ(PPNSDateCategory::second(wednesday), 30);
    // Weekdays count from Sunday as 1, which makes Wednesday 4.
    EXPECT_EQ(PPNSDateCategory::weekday(wednesday), 4);
    // The week is counted within the month: 2020-06-03 lies in the first week of June, though far
    // into the year.
    EXPECT_EQ(PPNSDateCategory::weekNumber(wednesday), 1);

    EXPECT_EQ(PPNSDateCategory::string(PPNSDateCategory::beginningOfDay(wednesday)), "2020-06-03 00:00:00");
    EXPECT_EQ(PPNSDateCategory::string(PPNSDateCategory::beginningOfWeek(wednesday)), "2020-05-31 00:00:00");
    // The two bounds differ in kind: the start is Sunday at midnight, while the end is Saturday
    // with the time of day kept.
    EXPECT_EQ(PPNSDateCategory::string(PPNSDateCategory::endOfWeek(wednesday)), "2020-06-06 10:20:30");
}

TEST_F(PPNSDateCategoryTest, RelativeDayTexts) {
    // Now is 2020-06-03 10:00 local.
    EXPECT_EQ(PPNSDateCategory::stringDaysAgo(local("2020-06-03 08:00:00")), "Today");
    EXPECT_EQ(PPNSDateCategory::stringDaysAgo(local("2020-06-02 23:00:00")), "Yesterday");
    // Only 70 hours have passed, which is two whole days, but three midnights lie between, and
    // those are what this call counts.
    EXPECT_EQ(PPNSDateCategory::stringDaysAgo(local("2020-05-31 12:00:00")), "3 days ago");
    // Eleven hours ago is yesterday by midnight but not a whole day ago.
    EXPECT_EQ(PPNSDateCategory::stringDaysAgoAgainstMidnight(local("2020-06-02 23:00:00"), false), "Today");

    EXPECT_EQ(PPNSDateCategory::stringForDisplayFromDate(local("2020-06-03 08:05:00")), "8:05 AM");
    EXPECT_EQ(PPNSDateCategory::stringForDisplayFromDate(local("2020-06-03 08:05:00"), true), "at 8:05 AM");
    // The form depends on distance: a time for today, a weekday name for two days ago, month and
    // day for earlier in the year, and the year added for 2019. The first flag puts "at" or "on"
    // in front, the second adds the time to the weekday.
    EXPECT_EQ(PPNSDateCategory::stringForDisplayFromDate(local("2020-06-01 20:00:00")), "Monday");
    EXPECT_EQ(PPNSDateCategory::stringForDisplayFromDate(local("2020-06-01 20:00:00"), true, true),
              "on Monday 8:00 PM");
    EXPECT_EQ(PPNSDateCategory::stringForDisplayFromDate(local("2020-03-15 20:00:00")), "Mar 15");
    EXPECT_EQ(PPNSDateCategory::stringForDisplayFromDate(local("2019-03-15 20:00:00"), true),
              "on Mar 15, 2019");
}

}  // namespace
