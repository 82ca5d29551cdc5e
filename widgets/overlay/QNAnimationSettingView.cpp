/*
 * Shows a row of type tiles and a duration slider for each of three stages and ties them to one
 * shared record. initViewByAnimaProperty stores the record, then builds the bottom bar and the
 * pages, since page heights depend on the bar and slider ranges on the record. The stage number
 * picks the widgets through page() and the record's fields through the helper functions.
 * openSettings carries values from the record to the widgets; a tapped tile or a released slider
 * carries them back and ends in reportUpdate.
 */
#include "widgets/overlay/QNAnimationSettingView.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"
#include "widgets/overlay/QNAnimationTypeItemView.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr long kEntrance = 0;
constexpr long kWholeSpan = 1;
constexpr long kExit = 2;
constexpr CGColor kOrange{1, 0.5, 0, 1};

struct TypeEntry {
    long type;
    std::string imgName;
};

// The tiles of a page, in display order.
std::vector<TypeEntry> typeList(long stage) {
    // Entrance and exit share eleven types; the whole span has twelve of its own. The order sets
    // only where a tile stands: the type number is what the record stores and openSettings
    // matches.
    std::vector<long> types;
    if (stage == kWholeSpan)
        types = {11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 18, 19};
    else
        types = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<TypeEntry> list;
    for (long type : types) list.push_back({type, QNAnimaTypeImageName(type)});
    return list;
}

// The stage's type without animation, and its slider value when it is chosen.
long noneType(long stage) { return stage == kWholeSpan ? QNAnimaTypeOverallNone : QNAnimaTypeNone; }
float noneDuration(long stage) { return stage == kWholeSpan ? 0.1f : 0.001f; }
// Equal to the value for no animation, so the slider can hold that value without raising it.
float minimumDuration(long stage) { return noneDuration(stage); }
float defaultDuration(long stage) { return stage == kWholeSpan ? 0.5f : 0.25f; }

// In these helpers and in page(), a stage other than 1 or 2 counts as the entrance.
long recordType(const QNThreeAnimasProperty& r, long stage) {
    if (stage == kWholeSpan) return r.overallAnimaType();
    return stage == kExit ? r.outAnimaType() : r.inAnimaType();
}
void setRecordType(QNThreeAnimasProperty& r, long stage, long type) {
    if (stage == kWholeSpan) r.setOverallAnimaType(type);
    else if (stage == kExit) r.setOutAnimaType(type);
    else r.setInAnimaType(type);
}
double recordDuration(const QNThreeAnimasProperty& r, long stage) {
    if (stage == kWholeSpan) return r.overallDuration();
    return stage == kExit ? r.outDuration() : r.inDuration();
}
void setRecordDuration(QNThreeAnimasProperty& r, long stage, double seconds) {
    if (stage == kWholeSpan) r.setOverallDuration(seconds);
    else if (stage == kExit) r.setOutDuration(seconds);
    else r.setInDuration(seconds);
}
}  // namespace

QNAnimationSettingView::QNAnimationSettingView(CGRect frame) : UIView(frame) {
    margin_ = 5;
    rowHeight_ = 44;
    typeListHeight_ = 50;
}

// Hands out the addresses of the members, not copies, so initAnimaTypeListPanels can fill them
// through the result. The members themselves are null until the views are built.
QNAnimationSettingView::Page QNAnimationSettingView::page(long stage) {
    if (stage == kWholeSpan)
        return {&overallAnimaTypeListPanel_, &overallAnimaTypeList_, &overallAnimaTypeDurSlider_, &overallAnimaBtn_};
    if (stage == kExit) return {&outAnimaTypeListPanel_, &outAnimaTypeList_, &outAnimaTypeDurSlider_, &outAnimaBtn_};
    return {&inAnimaTypeListPanel_, &inAnimaTypeList_, &inAnimaTypeDurSlider_, &inAnimaBtn_};
}

// The record must be in place before initView, because makeSlider reads its times and durations.
// With a null record, the sliders take their values from an empty one and openInAnimaSettings does
// nothing.
void QNAnimationSettingView::initViewByAnimaProperty(const QNThreeAnimasPropertyPtr& record) {
    currThreeAnimasProperty_ = record;
    initView();
    openInAnimaSettings();
}

void QNAnimationSettingView::initView() {
    initBottomBar();
    initAnimaTypeListPanels();
}

void QNAnimationSettingView::initBottomBar() {
    const double w = bounds().size.width, h = bounds().size.height;
    if (bottomBar_) bottomBar_->removeFromSuperview();
    bottomBar_ = std::make_shared<UIView>(CGRectMake(0, h - rowHeight_, w, rowHeight_));
    addSubview(bottomBar_);
    const double side = rowHeight_ - 2 * margin_;
    // Four buttons with an equal gap before each. At a width of 320 the side is 34 and the gap
    // (320 - 136) / 4 = 46, so they start at 46, 126, 206 and 286, the last ending at the right
    // edge.
    const double gap = (w - 4 * side) / 4;
    // The panel holds its buttons, and they hold it weakly.
    std::weak_ptr<UIView> weakSelf = shared_from_this();
    auto makeButton = [&](const char* imageName, double x, void (QNAnimationSettingView::*action)()) {
        auto button = std::make_shared<UIButton>(CGRectMake(x, margin_, side, side));
        button->setImage(UIImage::imageNamed(imageName), UIControlStateNormal);
        button->addTarget(
            [weakSelf, action](UIControl&, UIControlEvents) {
                // Does nothing once the panel is gone. While the action runs, self keeps the panel
                // alive, even if closeView drops its last other owner.
                if (auto self = std::static_pointer_cast<QNAnimationSettingView>(weakSelf.lock())) ((*self).*action)();
            },
            UIControlEventTouchUpInside);
        bottomBar_->addSubview(button);
        return button;
    };
    auto decorate = [](UIButton& button) {
        button.setShowsTouchWhenHighlighted(true);
        button.layer()->setCornerRadius(4);
    };
    inAnimaBtn_ = makeButton("btn_anima_in", gap, &QNAnimationSettingView::openInAnimaSettings);
    overallAnimaBtn_ = makeButton("btn_anima_overall", inAnimaBtn_->right() + gap, &QNAnimationSettingView::openOverallAnimaSettings);
    outAnimaBtn_ = makeButton("btn_anima_out", overallAnimaBtn_->right() + gap, &QNAnimationSettingView::openOutAnimaSettings);
    for (const auto& button : {inAnimaBtn_, overallAnimaBtn_, outAnimaBtn_}) decorate(*button);
    makeButton("btn_p_close", w - side, &QNAnimationSettingView::closeView);
}

void QNAnimationSettingView::initAnimaTypeListPanels() {
    // Comes first, as the list and the slider are placed from it. A view 200 high leaves 156 above
    // the bar: tiles at 106 to 156, the slider at 56 to 106.
    panelHeight_ = bounds().size.height - bottomBar_->bounds().size.height;
    for (long stage : {kEntrance, kWholeSpan, kExit}) {
        Page p = page(stage);
        if (*p.panel) (*p.panel)->removeFromSuperview();
        *p.panel = std::make_shared<UIView>(CGRectMake(0, 0, bounds().size.width, panelHeight_));
        *p.list = createAnimaTypeList(stage);
        *p.slider = makeSlider(stage);
        (*p.panel)->addSubview(*p.list);
        (*p.panel)->addSubview(*p.slider);
        (*p.panel)->setHidden(stage != kEntrance);
        addSubview(*p.panel);
    }
}

std::shared_ptr<UIScrollView> QNAnimationSettingView::createAnimaTypeList(long stage) {
    const double w = bounds().size.width;
    auto list = std::make_shared<UIScrollView>(CGRectMake(0, panelHeight_ - typeListHeight_, w, typeListHeight_));
    list->setShowsHorizontalScrollIndicator(false);
    const auto entries = typeList(stage);
    const double side = itemW();
    std::weak_ptr<UIView> weakSelf = shared_from_this();
    // Tiles are 50 - 2 * 5 = 40 wide and step by 48, so they start at 5, 53, 101. Eleven of them
    // give a content width of 10 + 48 * 11 = 538.
    for (size_t i = 0; i < entries.size(); ++i) {
        auto tile = std::make_shared<QNAnimationTypeItemView>(
            CGRectMake(margin_ + (side + spacing_) * double(i), margin_, side, side));
        tile->setAnimationStageType(stage);
        tile->setAnimationType(entries[i].type);
        tile->imageView()->setImage(UIImage::imageNamed(entries[i].imgName));
        tile->layer()->setBorderColor(kOrange);
        tile->didSingleTapBlock = [weakSelf](QNAnimationTypeItemView& item) {
            if (auto self = std::static_pointer_cast<QNAnimationSettingView>(weakSelf.lock())) self->didSelected(item);
        };
        list->addSubview(tile);
    }
    // As wide as the row of tiles, and no taller than zero: it only scrolls sideways.
    list->setContentSize({2 * margin_ + (side + spacing_) * double(entries.size()), 0});
    return list;
}

std::shared_ptr<ValueTrackingSlider> QNAnimationSettingView::makeSlider(long stage) {
    const double w = bounds().size.width;
    auto slider = std::make_shared<ValueTrackingSlider>(
        CGRectMake(w / 2, panelHeight_ - typeListHeight_ - 50, w / 2, 50));
    configCommonSlider(*slider);
    const QNThreeAnimasProperty empty;
    const auto& r = currThreeAnimasProperty_ ? *currThreeAnimasProperty_ : empty;
    // Durations are at most half the overlay's span, and never above 10 s.
    const float longest = float(std::min((r.endTime() - r.beginTime()) * 0.5, 10.0));
    // An overlay of 6 s allows up to 3 s; one of 30 s would allow 15 and is cut to 10. The range
    // comes from the record's times at the moment the slider is made.
    configFloatValSlider(*slider, minimumDuration(stage), longest, float(recordDuration(r, stage)));
    std::weak_ptr<UIView> weakSelf = shared_from_this();
    // Letting go outside the slider, or a cancelled touch, stores the value too, so the
    // record never disagrees with the duration the slider shows.
    slider->addTarget(
        [weakSelf, stage](UIControl& control, UIControlEvents) {
            auto self = std::static_pointer_cast<QNAnimationSettingView>(weakSelf.lock());
            if (!self) return;
            // The closure is added to this slider alone, so the cast holds. It is not called
            // during the drag; the record is written when the touch ends.
            auto& s = static_cast<ValueTrackingSlider&>(control);
            if (stage == kWholeSpan) self->finishOverallAnimaTypeDurChanged(s);
            else if (stage == kExit) self->finishOutAnimaTypeDurChanged(s);
            else self->finishInAnimaTypeDurChanged(s);
        },
        UIControlEventTouchUpInside | UIControlEventTouchUpOutside | UIControlEventTouchCancel);
    return slider;
}

void QNAnimationSettingView::configCommonSlider(ValueTrackingSlider& slider) {
    slider.setMaxFractionDigitsDisplayed(0);
    slider.setPopUpViewAnimatedColors({UIColor::colorWithHexString("#6495ed"), UIColor::colorWithHexString("#000080")});
    slider.setFont(UIFont::fontWithName("GillSans", slider.bounds().size.height * 0.3));
    slider.setTextColor(UIColor::whiteColor());
    // Shares ownership with the panel but points at its data source base; shared_from_this gives a
    // UIView pointer, which does not convert to that type.
    std::shared_ptr<ValueTrackingSliderDataSource> source(shared_from_this(), static_cast<ValueTrackingSliderDataSource*>(this));
    slider.setDataSource(source);
}

// The range goes in before the value because a slider clamps to the range it has: with UISlider's
// initial 0 to 1, a duration of 3 would be cut to 1.
void QNAnimationSettingView::configFloatValSlider(ValueTrackingSlider& slider, float min, float max, float value) {
    slider.setMinimumValue(min);
    slider.setMaximumValue(max);
    slider.setValue(value);
}

// Returns a text for whatever value it gets: 0.25 becomes "0.25s", and the entrance minimum of
// 0.001 reads "0.00s".
std::optional<std::string> QNAnimationSettingView::sliderStringForValue(ValueTrackingSlider&, float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fs", double(value));
    return std::string(text);
}

void QNAnimationSettingView::openInAnimaSettings() { openSettings(kEntrance); }
void QNAnimationSettingView::openOverallAnimaSettings() { openSettings(kWholeSpan); }
void QNAnimationSettingView::openOutAnimaSettings() { openSettings(kExit); }

// Only reads the record, so switching pages reports nothing. The views must be built, as the
// chosen page's list and slider are used unchecked.
void QNAnimationSettingView::openSettings(long stage) {
    if (!currThreeAnimasProperty_) return;
    for (long other : {kEntrance, kWholeSpan, kExit}) {
        Page p = page(other);
        if (*p.panel) (*p.panel)->setHidden(other != stage);
        if (*p.button) (*p.button)->setBackgroundColor(other == stage ? UIColor::colorWithCGColor(kOrange) : UIColor::clearColor());
    }
    Page p = page(stage);
    const auto& r = *currThreeAnimasProperty_;
    const long type = recordType(r, stage);
    for (const auto& view : (*p.list)->subviews()) {
        // The scroll view may have subviews that are not tiles. If no tile has the record's type,
        // the slider stays as it was.
        auto* tile = dynamic_cast<QNAnimationTypeItemView*>(view.get());
        if (!tile || tile->animationType() != type) continue;
        tile->setSelected(true);
        const bool animated = type != noneType(stage);
        if (animated) (*p.slider)->setValue(float(recordDuration(r, stage)));
        (*p.slider)->setHidden(!animated);
        break;
    }
}

void QNAnimationSettingView::didSelected(QNAnimationTypeItemView& item) {
    updateAnimasPropertyByAnimationTypeItemView(item);
    reportUpdate();
}

void QNAnimationSettingView::updateAnimasPropertyByAnimationTypeItemView(QNAnimationTypeItemView& item) {
    if (!currThreeAnimasProperty_) return;
    auto& r = *currThreeAnimasProperty_;
    const long stage = item.animationStageType();
    const long type = item.animationType();
    setRecordType(r, stage, type);
    // The temporary Page ends here, but the reference is to the member it pointed at and stays
    // valid.
    auto& slider = *page(stage).slider;
    if (type == noneType(stage)) {
        slider->setHidden(true);
        slider->setValue(noneDuration(stage));
    } else {
        slider->setHidden(false);
        const double current = recordDuration(r, stage);
        // A duration carries over between types: 1.2 s stays 1.2 s. One at the none value, from no
        // animation or a slider pulled to its minimum, becomes the default, such as 0.25 s for the
        // entrance.
        slider->setValue(current > noneDuration(stage) ? float(current) : defaultDuration(stage));
    }
    // Read back from the slider because it clamps: an overlay of 0.6 s has a limit of 0.3, so the
    // whole-span default of 0.5 is stored as 0.3, as shown.
    setRecordDuration(r, stage, double(slider->value()));
}

// This and the next two methods differ only in the field they write. With no record they neither
// store nor report.
void QNAnimationSettingView::finishInAnimaTypeDurChanged(ValueTrackingSlider& slider) {
    if (!currThreeAnimasProperty_) return;
    currThreeAnimasProperty_->setInDuration(double(slider.value()));
    reportUpdate();
}

void QNAnimationSettingView::finishOutAnimaTypeDurChanged(ValueTrackingSlider& slider) {
    if (!currThreeAnimasProperty_) return;
    currThreeAnimasProperty_->setOutDuration(double(slider.value()));
    reportUpdate();
}

void QNAnimationSettingView::finishOverallAnimaTypeDurChanged(ValueTrackingSlider& slider) {
    if (!currThreeAnimasProperty_) return;
    currThreeAnimasProperty_->setOverallDuration(double(slider.value()));
    reportUpdate();
}

void QNAnimationSettingView::reportUpdate() {
    if (didUpdatedAnimasPropertyBlock_) didUpdatedAnimasPropertyBlock_(currThreeAnimasProperty_);
}

// Has nothing to store, since changes are written and reported as they are made.
void QNAnimationSettingView::closeView() { removeFromSuperview(); }
