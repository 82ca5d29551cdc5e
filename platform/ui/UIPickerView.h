#pragma once
// A picker of one row per component ("wheel"), the wheels side by side.
//
// Each wheel is a vertical scroll view whose rows are the delegate's views
// (pickerViewViewForRow) or labels with its titles (pickerViewTitleForRow),
// pickerViewRowHeightForComponent points high; the selected row lies in the
// middle band. A drag comes to rest on the row nearest where the finger left
// the wheel; only a flick glides on, and never farther than the finger moved
// it. A tap on a row turns the wheel to it. When the wheel rests on (or a tap
// chose) another row, pickerViewDidSelectRow reports it. selectRow moves a
// wheel without calling the delegate. Wheels share the width equally unless
// the delegate gives widths. Hairlines mark the middle band; rows fade and shrink with
// their distance from it, as on a turning wheel. Main thread.
#include "platform/ui/UIView.h"

#include <string>
#include <vector>

class UIPickerView;
class UIScrollView;

class UIPickerViewDataSource {
public:
    virtual ~UIPickerViewDataSource() = default;
    virtual long numberOfComponentsInPickerView(UIPickerView&) = 0;
    virtual long pickerViewNumberOfRowsInComponent(UIPickerView&, long component) = 0;
};

class UIPickerViewDelegate {
public:
    virtual ~UIPickerViewDelegate() = default;
    virtual double pickerViewRowHeightForComponent(UIPickerView&, long /*component*/) { return 32; }
    // Zero or less: an equal share of the width.
    virtual double pickerViewWidthForComponent(UIPickerView&, long /*component*/) { return 0; }
    virtual std::string pickerViewTitleForRow(UIPickerView&, long /*row*/, long /*component*/) { return {}; }
    // A view for the row instead of a title (null: use the title).
    virtual std::shared_ptr<UIView> pickerViewViewForRow(UIPickerView&, long /*row*/, long /*component*/,
                                                         std::shared_ptr<UIView> /*reusingView*/) {
        return nullptr;
    }
    virtual void pickerViewDidSelectRow(UIPickerView&, long /*row*/, long /*component*/) {}
};

class UIPickerView : public UIView {
public:
    explicit UIPickerView(CGRect frame = CGRectMake(0, 0, 320, 216));
    ~UIPickerView() override;

    std::weak_ptr<UIPickerViewDataSource> dataSource;
    std::weak_ptr<UIPickerViewDelegate> delegate;

    long numberOfComponents();
    long numberOfRowsInComponent(long component);
    // -1 when the component has no rows.
    long selectedRowInComponent(long component);
    void selectRow(long row, long component, bool animated);
    void reloadAllComponents();
    void reloadComponent(long component);
    std::shared_ptr<UIView> viewForRow(long row, long component);
    bool showsSelectionIndicator() const { return showsSelectionIndicator_; }
    void setShowsSelectionIndicator(bool shows);

    void layoutSubviews() override;

private:
    class WheelDelegate;
    struct Wheel {
        std::shared_ptr<UIScrollView> scrollView;
        std::shared_ptr<WheelDelegate> scrollDelegate;
        std::vector<std::shared_ptr<UIView>> rows;
        double rowHeight = 32;
        long selected = -1;
    };
    void buildIfNeeded();
    void buildRows(long component);
    void placeWheels();
    double offsetForRow(const Wheel& wheel, long row) const;
    long rowAtOffset(const Wheel& wheel, double offsetY) const;
    // The wheel came to rest: its row is the selection.
    void wheelSettled(long component);
    // A tap at that height of the wheel's content.
    void tappedRow(long component, double contentY);
    void shadeRows(long component);

    std::vector<Wheel> wheels_;
    std::shared_ptr<UIView> indicator_;
    std::shared_ptr<UIView> band_;
    bool built_ = false;
    bool showsSelectionIndicator_ = false;
};
