/*
 * Builds the panel's views in a second step after construction, then keeps one list of texts that
 * the wheel's callbacks read. Loading a list replaces the texts, refreshes the wheel and sets the
 * selection directly; later movements of the wheel update index and text together through
 * pickerViewDidSelectRow. The buttons reach the panel through a weak reference, so their handlers
 * do not keep it alive.
 */
#include "tools/timeline/compress/QNPickerView.h"

#include "platform/graphics/UIColor.h"
#include "platform/ui/UIButton.h"
#include "shell/app/QNAppCommon.h"

#include <algorithm>

namespace {
constexpr double kBarHeight = 45;
constexpr double kButtonWidth = 60;
}  // namespace

std::shared_ptr<QNPickerView> QNPickerView::create(CGRect frame) {
    // initView uses weak_from_this and shared_from_this, which work only once a shared_ptr owns
    // the object, so it cannot run from the constructor.
    auto panel = std::make_shared<QNPickerView>(frame);
    panel->initView();
    return panel;
}

QNPickerView::QNPickerView(CGRect frame) : UIView(frame) {}

void QNPickerView::initView() {
    const double width = bounds().size.width, height = bounds().size.height;
    auto bar = std::make_shared<UIView>(CGRectMake(0, height - kBarHeight, width, kBarHeight));
    bar->setBackgroundColor(UIColor::blackColor());
    addSubview(bar);
    std::weak_ptr<UIView> weak = weak_from_this();
    auto makeButton = [&](double x, const std::string& title, void (QNPickerView::*action)()) {
        auto button = std::make_shared<UIButton>(CGRectMake(x, 0, kButtonWidth, kBarHeight));
        button->setTitle(QNAppCommon::getLocalizedString(title, title), UIControlStateNormal);
        button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        // The handler outlives initView, so it copies the weak pointer and the member pointer and
        // uses none of the locals held by reference.
        button->addTarget(
            [weak, action](UIControl&, UIControlEvents) {
                if (auto panel = std::dynamic_pointer_cast<QNPickerView>(weak.lock())) (panel.get()->*action)();
            },
            UIControlEventTouchUpInside);
        bar->addSubview(button);
        return button;
    };
    cancelButton_ = makeButton(0, "Cancel", &QNPickerView::cancel);
    okButton_ = makeButton(width - kButtonWidth, "OK", &QNPickerView::ok);

    pickerView_ = std::make_shared<UIPickerView>(CGRectMake(0, 0, width, height - kBarHeight));
    auto self = std::static_pointer_cast<QNPickerView>(shared_from_this());
    pickerView_->dataSource = self;
    pickerView_->delegate = self;
    pickerView_->setShowsSelectionIndicator(true);
    pickerView_->setBackgroundColor(UIColor::colorWithHexString("333333"));
    addSubview(pickerView_);
}

double QNPickerView::pickerViewRowHeightForComponent(UIPickerView& picker, long) {
    return picker.bounds().size.height * 0.25;
}

std::string QNPickerView::pickerViewTitleForRow(UIPickerView&, long row, long) {
    return row >= 0 && row < static_cast<long>(items_.size()) ? items_[row] : std::string();
}

void QNPickerView::pickerViewDidSelectRow(UIPickerView&, long row, long) {
    // A row outside the list leaves the last selection as it was.
    if (row < 0 || row >= static_cast<long>(items_.size())) return;
    selectedIndex_ = row;
    selectedValue_ = items_[row];
}

void QNPickerView::reloadPickerWith(const std::vector<std::string>& items, long defaultIndex) {
    items_ = items;
    // The wheel asks this object for row counts and titles, so the new list must be in place
    // before the reload.
    pickerView_->reloadAllComponents();
    // An empty list would give the clamp below a high bound of -1 under its low bound of 0, which
    // std::clamp does not allow.
    if (items_.empty()) {
        selectedIndex_ = 0;
        selectedValue_.clear();
        return;
    }
    // A stored row may belong to a longer list than the source now offers.
    selectedIndex_ = std::clamp<long>(defaultIndex, 0, static_cast<long>(items_.size()) - 1);
    selectedValue_ = items_[selectedIndex_];
    pickerView_->selectRow(selectedIndex_, 0, false);
}

// The suffix becomes part of the stored texts, so selectedValue carries it too: item "30" with
// suffix " fps" is returned as "30 fps".
void QNPickerView::reloadPickerWith(const std::vector<std::string>& items, long defaultIndex, const std::string& suffix) {
    std::vector<std::string> shown;
    shown.reserve(items.size());
    for (const auto& item : items) shown.push_back(item + suffix);
    reloadPickerWith(shown, defaultIndex);
}

void QNPickerView::ok() {
    // Hidden before the block runs, so a block that shows the panel again has the last word.
    setHidden(true);
    if (didOkBlock_) didOkBlock_(*this);
}

void QNPickerView::cancel() {
    setHidden(true);
    if (didCanceledBlock_) didCanceledBlock_(*this);
}
