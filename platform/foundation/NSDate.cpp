/*
 * Supplies the current time, time zone offsets and the split of a date into calendar fields and
 * back. Each reading of the current time goes through now(), which uses a test clock when one is
 * set and the system clock otherwise. The calendar leaves the arithmetic to the CivilTime
 * functions, and startOfDayForDate() chains its two conversions with the clock fields zeroed.
 */
#include "platform/foundation/NSDate.h"

#include "platform/foundation/CivilTime.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

namespace {

struct ClockSlot {
    std::mutex mutex;
    std::function<double()> replacement;
    // Mirrors whether `replacement` is set, so that now() normally takes no lock.
    std::atomic<bool> replaced{false};
};

ClockSlot& clockSlot() {
    static ClockSlot* slot = new ClockSlot();  // lives for the process
    return *slot;
}

double wallClockSeconds() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

}  // namespace

NSDate NSDate::now() {
    auto& slot = clockSlot();
    if (slot.replaced.load(std::memory_order_acquire)) {
        std::lock_guard lock(slot.mutex);
        // Checked again under the lock, as the clock may have been restored since the flag was
        // read. The replacement runs with the mutex held, so it must not call now().
        if (slot.replacement) return NSDate(slot.replacement());
    }
    return NSDate(wallClockSeconds());
}

void NSDate::setClockForTesting(std::function<double()> secondsSince1970) {
    auto& slot = clockSlot();
    std::lock_guard lock(slot.mutex);
    // Set before the move below, which leaves the argument unspecified.
    slot.replaced = static_cast<bool>(secondsSince1970);
    slot.replacement = std::move(secondsSince1970);
}

double CFAbsoluteTimeGetCurrent() { return NSDate::now().timeIntervalSinceReferenceDate(); }

int NSTimeZone::secondsFromGMTForDate(const NSDate& date) const {
    if (!local_) return secondsFromGMT_;
    double seconds = date.timeIntervalSince1970();
    if (!std::isfinite(seconds)) return 0;
    // Floor, not truncation: -0.5 belongs to second -1.
    std::time_t whole = static_cast<std::time_t>(std::floor(seconds));
    std::tm fields{};
    if (!localtime_r(&whole, &fields)) return 0;
    return static_cast<int>(fields.tm_gmtoff);
}

NSDateComponents NSCalendar::components(const NSDate& date) const {
    auto time = civilTimeFromDate(date, timeZone_);
    NSDateComponents components;
    components.year = static_cast<long>(time.year);
    components.month = time.month;
    components.day = time.day;
    components.hour = time.hour;
    components.minute = time.minute;
    components.second = time.second;
    components.weekday = time.weekday + 1;
    // Weekday of the 1st, 0 for Sunday: Wednesday the 10th gives 3 - 9 = -6, then 1, a Monday. Its
    // week is (9 + 1) / 7 + 1 = 2.
    int weekdayOfFirst = ((time.weekday - (time.day - 1)) % 7 + 7) % 7;
    components.weekOfMonth = (time.day - 1 + weekdayOfFirst) / 7 + 1;
    return components;
}

NSDate NSCalendar::dateFromComponents(const NSDateComponents& components) const {
    CivilTime time;
    time.year = components.year;
    time.month = static_cast<int>(components.month);
    time.day = static_cast<int>(components.day);
    time.hour = static_cast<int>(components.hour);
    time.minute = static_cast<int>(components.minute);
    time.second = static_cast<int>(components.second);
    return dateFromCivilTime(time, timeZone_);
}

NSDate NSCalendar::startOfDayForDate(const NSDate& date) const {
    auto components = this->components(date);
    components.hour = components.minute = components.second = 0;
    return dateFromComponents(components);
}
