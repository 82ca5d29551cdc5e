/*
 * Shows the blend-mode catalogue as a scrolling row of buttons and reports the mode of the one
 * tapped. Each button's tag is its index in the catalogue, which is how a tap finds its record
 * again. The orange border marks the selected button. Use create rather than the constructor
 * alone, since the constructor only loads the catalogue.
 */
#include "tools/effects/blend/QNBlendModeListView.h"

#include "platform/graphics/UIColor.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/QNAppCommon.h"
#include "tools/effects/blend/QNBlendUtils.h"

QNBlendModeListView::QNBlendModeListView(CGRect frame) : QNBaseView(frame) {
    setBackgroundColor(UIColor::blackColor());
    if (auto catalogue = QNBlendUtils::getAllBlendModes(); catalogue && catalogue->is_array()) catalogue_ = *catalogue;
}

std::shared_ptr<QNBlendModeListView> QNBlendModeListView::create(CGRect frame) {
    auto list = std::make_shared<QNBlendModeListView>(frame);
    // initView takes a weak pointer to the list for its buttons, which works only once a shared
    // pointer owns the object, so it cannot run in the constructor.
    list->initView();
    return list;
}

void QNBlendModeListView::initView() {
    // Removing the old bar and clearing the buttons lets this run again without leaving
    // duplicates.
    if (fontBar_) fontBar_->removeFromSuperview();
    buttons_.clear();
    const CGSize size = bounds().size;
    fontBar_ = std::make_shared<UIScrollView>(CGRectMake(0, 0, size.width, size.height));
    fontBar_->setShowsHorizontalScrollIndicator(false);
    addSubview(fontBar_);
    const double height = size.height - 2 * margin_;
    for (size_t i = 0; i < catalogue_.size(); ++i) {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(CGRectMake(margin_ + i * (itemBtnW_ + spacing_), margin_, itemBtnW_, height));
        button->setBackgroundColor(UIColor::colorWithWhite(0.333, 1));
        button->setTag(static_cast<long>(i));
        const auto& record = catalogue_[i];
        // A record with no text name still gets a button, so buttons and catalogue indexes stay in
        // step.
        const std::string name = record.is_object() && record.contains("name") && record["name"].is_string()
                                     ? record["name"].get<std::string>()
                                     : std::string();
        button->setTitle(QNAppCommon::getLocalizedString(name), UIControlStateNormal);
        button->titleLabel()->setFont(UIFont::systemFontOfSize(0.4 * height));
        button->titleLabel()->setAdjustsFontSizeToFitWidth(true);
        button->layer()->setBorderColor(UIColor::colorWithRed(1, 0.5, 0, 1)->CGColor());
        // The first button starts outlined, but didSelectedBlendModeBlock is not called for it.
        button->layer()->setBorderWidth(i == 0 ? 1 : 0);
        std::weak_ptr<UIView> weak = weak_from_this();
        button->addTarget(
            [weak](UIControl& control, UIControlEvents) {
                if (auto list = std::dynamic_pointer_cast<QNBlendModeListView>(weak.lock()))
                    list->didSelected(static_cast<UIButton&>(control));
            },
            UIControlEventTouchUpInside);
        fontBar_->addSubview(button);
        buttons_.push_back(button);
    }
    // With 3 items 60 wide, a spacing of 10 and a margin of 5, the last button ends at 205 and the
    // content is 220 wide, leaving one spacing and one margin after it.
    fontBar_->setContentSize(CGSizeMake(catalogue_.size() * (itemBtnW_ + spacing_) + 2 * margin_, size.height));
}

// Only a JSON object can become a mode; anything else gives an empty result, and didSelected then
// reports nothing.
std::optional<QNBlendMode> QNBlendModeListView::getBlendModeFromDict(const nlohmann::json& record) {
    if (!record.is_object()) return std::nullopt;
    return QNBlendMode::fromDictionary(record);
}

void QNBlendModeListView::didSelected(UIButton& button) {
    // The outline moves before the record is checked, so it follows the tap even when no mode can
    // be reported.
    for (const auto& each : buttons_) each->layer()->setBorderWidth(each.get() == &button ? 1 : 0);
    // A negative tag would turn into a very large index here and be stopped by the range check
    // below.
    const auto index = static_cast<size_t>(button.tag());
    if (index >= catalogue_.size()) return;
    const auto mode = getBlendModeFromDict(catalogue_[index]);
    if (mode && didSelectedBlendModeBlock) didSelectedBlendModeBlock(*mode);
}
