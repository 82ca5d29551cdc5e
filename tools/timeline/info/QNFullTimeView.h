#pragma once
// The Info tool's date-and-time panel: six wheels (year 1 to 9999, month,
// day, hour, minute, second) with cancel and done buttons. Every turned
// wheel reports the date at once (cancel only hides the panel). The day is
// kept within the selected month: a shorter month moves it to its last day.
// The wheels are local time; a time that a daylight-saving change skips
// reports the next time that exists. Made with create. Main thread.
#include "platform/foundation/NSDate.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UIView.h"

#include <cstdint>
#include <memory>

class QNFullTimeView;
class UIButton;

class QNFinishPickFullTimeDelegate {
public:
    virtual ~QNFinishPickFullTimeDelegate() = default;
    virtual void didFinishPickView(const NSDate& date) = 0;
};

class QNFullTimeView : public UIView, public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    static std::shared_ptr<QNFullTimeView> create(CGRect frame);
    explicit QNFullTimeView(CGRect frame);

    void setCurrDate(const NSDate& date);
    void ok();
    void closeView();
    void updateInputDate();
    // Days of the month (0 for a month outside 1 to 12).
    static long isAllDay(long year, long month);
    // The local date of the six fields; a time skipped by a daylight-saving
    // change gives the first time after it that exists.
    static std::optional<NSDate> localDate(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                                           int64_t second);

    long numberOfComponentsInPickerView(UIPickerView&) override { return 6; }
    long pickerViewNumberOfRowsInComponent(UIPickerView&, long component) override;
    double pickerViewRowHeightForComponent(UIPickerView&, long) override { return 30; }
    std::shared_ptr<UIView> pickerViewViewForRow(UIPickerView&, long row, long component,
                                                 std::shared_ptr<UIView> reusingView) override;
    void pickerViewDidSelectRow(UIPickerView&, long row, long component) override;

    std::weak_ptr<QNFinishPickFullTimeDelegate> delegate;
    const std::shared_ptr<UIPickerView>& pickerView() const { return pickerView_; }
    const std::shared_ptr<UIButton>& cancelBtn() const { return cancelBtn_; }
    const std::shared_ptr<UIButton>& doneBtn() const { return doneBtn_; }
    int64_t year() const { return year_; }
    int64_t month() const { return month_; }
    int64_t day() const { return day_; }
    int64_t hour() const { return hour_; }
    int64_t minute() const { return minute_; }
    int64_t second() const { return second_; }
    long dayRange() const { return dayRange_; }

private:
    void config();
    // Recomputes the month's length, keeps the day in it, reloads the day wheel.
    void updateDayRange();

    std::shared_ptr<UIPickerView> pickerView_;
    std::shared_ptr<UIButton> cancelBtn_;
    std::shared_ptr<UIButton> doneBtn_;
    int64_t year_ = 2000, month_ = 1, day_ = 1, hour_ = 0, minute_ = 0, second_ = 0;
    long startYear_ = 1;
    long yearRange_ = 9999;
    long dayRange_ = 31;
};
