/*
 * Turns six picker wheels into one local date and passes it to a delegate. The wheels ask this
 * class for row counts and labels, and each selection is stored in the date fields, which the
 * wheels mirror as row indexes. A change of year or month first brings the day wheel into line,
 * then the fields go through localDate to the delegate. Setting a date runs the other way, from
 * the calendar's parts to the fields to the wheels, without telling the delegate itself.
 */
#include "tools/timeline/info/QNFullTimeView.h"

#include "platform/foundation/NSString.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"

#include <algorithm>

namespace {
constexpr double kFullTimeButtonSide = 36;
}  // namespace

// Construction takes two steps because config calls shared_from_this, which needs a shared_ptr
// that already owns the panel; the constructor is too early for that.
std::shared_ptr<QNFullTimeView> QNFullTimeView::create(CGRect frame) {
    auto panel = std::make_shared<QNFullTimeView>(frame);
    panel->config();
    return panel;
}

QNFullTimeView::QNFullTimeView(CGRect frame) : UIView(frame) {}

void QNFullTimeView::config() {
    pickerView_ = std::make_shared<UIPickerView>(bounds());
    auto self = std::static_pointer_cast<QNFullTimeView>(shared_from_this());
    pickerView_->dataSource = self;
    pickerView_->delegate = self;
    addSubview(pickerView_);
    startYear_ = 1;
    yearRange_ = 9999;
    year_ = 2000, month_ = 1, day_ = 1, hour_ = 0, minute_ = 0, second_ = 0;
    dayRange_ = 31;

    // The panel owns its buttons, so their actions hold it weakly; a strong capture would form a
    // cycle and keep the panel alive.
    std::weak_ptr<UIView> weak = weak_from_this();
    auto makeButton = [&](double x, const char* image, void (QNFullTimeView::*action)()) {
        auto button = std::make_shared<UIButton>(CGRectMake(x, 0, kFullTimeButtonSide, kFullTimeButtonSide));
        button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
        button->setAccessibilityLabel(image);
        button->setShowsTouchWhenHighlighted(true);
        button->addTarget(
            [weak, action](UIControl&, UIControlEvents) {
                if (auto panel = std::dynamic_pointer_cast<QNFullTimeView>(weak.lock())) (panel.get()->*action)();
            },
            UIControlEventTouchUpInside);
        addSubview(button);
        return button;
    };
    cancelBtn_ = makeButton(0, "cancelIcon", &QNFullTimeView::closeView);
    doneBtn_ = makeButton(bounds().size.width - kFullTimeButtonSide, "doneIcon", &QNFullTimeView::ok);
    // Rows count from zero while year, month and day do not: the starting year 2000 sits at row
    // 1999, and January and the 1st at row 0.
    const long rows[] = {year_ - startYear_, month_ - 1, day_ - 1, hour_, minute_, second_};
    for (long c = 0; c < 6; ++c) pickerView_->selectRow(rows[c], c, false);
}

// Gregorian leap rule: 2000 divides by 400 and gives February 29 days, while 1900 divides by 100
// but not by 400 and gives 28.
long QNFullTimeView::isAllDay(long year, long month) {
    switch (month) {
        case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
        case 4: case 6: case 9: case 11: return 30;
        case 2: return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
        default: return 0;
    }
}

long QNFullTimeView::pickerViewNumberOfRowsInComponent(UIPickerView&, long component) {
    switch (component) {
        case 0: return yearRange_;
        case 1: return 12;
        // The one count that changes while the panel is in use; the day wheel must be reloaded
        // after dayRange_ is set.
        case 2: return dayRange_;
        case 3: return 24;
        default: return 60;
    }
}

std::shared_ptr<UIView> QNFullTimeView::pickerViewViewForRow(UIPickerView&, long row, long component,
                                                             std::shared_ptr<UIView> reusingView) {
    auto label = std::dynamic_pointer_cast<UILabel>(reusingView);
    if (!label) {
        label = std::make_shared<UILabel>(CGRectMake(0, 0, UIScreen::mainScreen()->bounds().size.width / 6, 30));
        label->setFont(UIFont::systemFontOfSize(15));
        label->setTextAlignment(NSTextAlignmentCenter);
        label->setTextColor(UIColor::colorWithWhite(0.9, 1));
    }
    // Hours, minutes and seconds start at 0, so their row is already the value; the other three
    // wheels need an offset.
    long value = row;
    if (component == 0) value = row + startYear_;
    if (component == 1 || component == 2) value = row + 1;
    label->setText(std::to_string(value));
    return label;
}

void QNFullTimeView::updateDayRange() {
    dayRange_ = isAllDay(year_, month_);
    // 31 January turned to February names no date: the month's last day instead.
    if (day_ > dayRange_) day_ = dayRange_;
    // The reload asks for the row count again, so dayRange_ has to be set by now, and day_ clamped
    // so that its row exists. For 29 February 2024 turned to 2023, the wheel gets 28 rows and
    // selects row 27.
    pickerView_->reloadComponent(2);
    pickerView_->selectRow(day_ - 1, 2, false);
}

void QNFullTimeView::pickerViewDidSelectRow(UIPickerView&, long row, long component) {
    switch (component) {
        // The year matters to the day wheel too, because February's length depends on it. The
        // clamp runs before the report below, so the delegate gets the corrected day.
        case 0: year_ = row + startYear_, updateDayRange(); break;
        case 1: month_ = row + 1, updateDayRange(); break;
        case 2: day_ = row + 1; break;
        case 3: hour_ = row; break;
        case 4: minute_ = row; break;
        default: second_ = row; break;
    }
    updateInputDate();
}

void QNFullTimeView::setCurrDate(const NSDate& date) {
    const NSDateComponents parts = NSCalendar::currentCalendar().components(date);
    year_ = parts.year, month_ = parts.month, day_ = parts.day;
    hour_ = parts.hour, minute_ = parts.minute, second_ = parts.second;
    // The day count must match the new month before the reload, or a 31st could be selected on a
    // wheel that still has fewer rows.
    dayRange_ = isAllDay(year_, month_);
    pickerView_->reloadAllComponents();
    const long rows[] = {static_cast<long>(year_ - startYear_), static_cast<long>(month_ - 1), static_cast<long>(day_ - 1),
                         static_cast<long>(hour_), static_cast<long>(minute_), static_cast<long>(second_)};
    for (long c = 0; c < 6; ++c) pickerView_->selectRow(rows[c], c, true);
}

// Formats the fields as text, parses it, and accepts the date if it formats back to the same text.
// For a gap from 02:00 to 03:00, 02:30:15 fails, then 02:31:00, 02:32:00 and so on are tried until
// 03:00:00 succeeds. The search stays within the same day and returns nullopt if no later minute
// fits.
std::optional<NSDate> QNFullTimeView::localDate(int64_t year, int64_t month, int64_t day, int64_t hour,
                                                int64_t minute, int64_t second) {
    NSDateFormatter formatter;
    formatter.setDateFormat("yyyy-MM-dd HH:mm:ss");
    // A wall time that does not exist reads as another one: it does not come back.
    auto parse = [&](int64_t h, int64_t m, int64_t s) -> std::optional<NSDate> {
        const std::string text = stringWithFormat("%04ld-%.2ld-%.2ld %.2ld:%.2ld:%.2ld", long(year), long(month),
                                                  long(day), long(h), long(m), long(s));
        auto date = formatter.dateFromString(text);
        if (date && formatter.stringFromDate(*date) != text) return std::nullopt;
        return date;
    };
    if (auto date = parse(hour, minute, second)) return date;
    // Skipped by a daylight-saving change: the first minute after the gap.
    for (int64_t minutes = hour * 60 + minute + 1; minutes < 24 * 60; ++minutes)
        if (auto date = parse(minutes / 60, minutes % 60, 0)) return date;
    return std::nullopt;
}

// Nothing is reported when the fields give no date or the delegate is gone.
void QNFullTimeView::updateInputDate() {
    auto date = localDate(year_, month_, day_, hour_, minute_, second_);
    auto target = delegate.lock();
    if (date && target) target->didFinishPickView(*date);
}

// Reports once more before hiding, so a date shown but never turned on the wheels still reaches
// the delegate.
void QNFullTimeView::ok() {
    updateInputDate();
    setHidden(true);
}

void QNFullTimeView::closeView() { setHidden(true); }
