#pragma once
// The Compress tool's option panel: one wheel of texts above a black bar with
// "Cancel" and "OK". The panel is the wheel's data source and delegate; the
// selection follows the wheel as it comes to rest. OK and Cancel hide the
// panel, then call their block with it. The owner says which list it opened
// through pickerKey. Made with create (the wheel holds the panel weakly).
// Main thread.
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIButton;

class QNPickerView : public UIView, public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    using Block = std::function<void(QNPickerView&)>;

    static std::shared_ptr<QNPickerView> create(CGRect frame);
    explicit QNPickerView(CGRect frame);

    // Shows the texts and selects the row (cut into the list; nothing for an empty list).
    void reloadPickerWith(const std::vector<std::string>& items, long defaultIndex);
    void reloadPickerWith(const std::vector<std::string>& items, long defaultIndex, const std::string& suffix);
    void ok();
    void cancel();

    long numberOfComponentsInPickerView(UIPickerView&) override { return 1; }
    long pickerViewNumberOfRowsInComponent(UIPickerView&, long) override { return static_cast<long>(items_.size()); }
    double pickerViewRowHeightForComponent(UIPickerView&, long) override;
    std::string pickerViewTitleForRow(UIPickerView&, long row, long) override;
    void pickerViewDidSelectRow(UIPickerView&, long row, long) override;

    const std::shared_ptr<UIPickerView>& pickerView() const { return pickerView_; }
    const std::vector<std::string>& items() const { return items_; }
    const std::string& pickerKey() const { return pickerKey_; }
    void setPickerKey(std::string key) { pickerKey_ = std::move(key); }
    long selectedIndex() const { return selectedIndex_; }
    const std::string& selectedValue() const { return selectedValue_; }
    void setDidOkBlock(Block block) { didOkBlock_ = std::move(block); }
    void setDidCanceledBlock(Block block) { didCanceledBlock_ = std::move(block); }
    const std::shared_ptr<UIButton>& okButton() const { return okButton_; }
    const std::shared_ptr<UIButton>& cancelButton() const { return cancelButton_; }

private:
    void initView();

    std::shared_ptr<UIPickerView> pickerView_;
    std::shared_ptr<UIButton> okButton_;
    std::shared_ptr<UIButton> cancelButton_;
    std::vector<std::string> items_;
    std::string pickerKey_;
    long selectedIndex_ = 0;
    std::string selectedValue_;
    Block didOkBlock_;
    Block didCanceledBlock_;
};
