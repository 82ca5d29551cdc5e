/*
 * Builds a table row with a title over a current-value label on the left and a slider on the
 * right. The constructor creates the views, but the slider keeps a zero frame until one of the two
 * config methods gives it a width, range and start value. That choice also sets textSource_, which
 * decides how the value label is written. Touches on the slider then run through the begin,
 * changing and finish handlers, which pass propKey_ and the slider's float value to whichever
 * blocks are set.
 */
#include "widgets/cells/QNSliderCell.h"

#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"

#include <cstdio>

namespace {
UIColorPtr sliderOrange() { return UIColor::colorWithRed(1, 0.5, 0, 1); }

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}
}  // namespace

QNSliderCell::QNSliderCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    realWidth_ = bounds().size.width;
    initView();
}

void QNSliderCell::initView() {
    const CGSize size = bounds().size;
    lblTitle_ = std::make_shared<UILabel>(CGRectMake(margin_, 0, size.width * 0.4, size.height * 0.5));
    lblTitle_->setTextAlignment(NSTextAlignmentLeft);
    lblTitle_->setFont(UIFont::systemFontOfSize(size.height * 0.4));
    lblTitle_->setTextColor(UIColor::whiteColor());
    lblTitle_->setAdjustsFontSizeToFitWidth(true);
    contentView()->addSubview(lblTitle_);

    lblCurrVal_ = std::make_shared<UILabel>(
        CGRectMake(margin_, lblTitle_->frame().size.height, size.width * 0.4, size.height * 0.5));
    lblCurrVal_->setTextAlignment(NSTextAlignmentLeft);
    lblCurrVal_->setFont(UIFont::systemFontOfSize(size.height * 0.3));
    lblCurrVal_->setTextColor(sliderOrange());
    lblCurrVal_->setAdjustsFontSizeToFitWidth(true);
    contentView()->addSubview(lblCurrVal_);
    initSlider();
}

// The handlers capture a plain this: they run during construction's setup, when shared_from_this()
// is not yet usable, and an owning capture would make cell and slider keep each other alive.
void QNSliderCell::initSlider() {
    slider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    contentView()->addSubview(slider_);
    slider_->addTarget([this](UIControl&, UIControlEvents) { beginChange(); }, UIControlEventTouchDown);
    slider_->addTarget([this](UIControl&, UIControlEvents) { onChanging(); }, UIControlEventValueChanged);
    slider_->addTarget([this](UIControl&, UIControlEvents) { finishChanged(); }, UIControlEventTouchUpInside);
}

// The slider takes what the title column leaves, with one margin before it and one after. With
// width 320, title 128 and margin 10 it starts at 148 and is 162 wide, ending at 310.
void QNSliderCell::updateSliderWidth(double width) {
    if (!slider_) initSlider();
    const double titleWidth = lblTitle_->frame().size.width;
    slider_->setFrame(CGRectMake(titleWidth + 2 * margin_, 0, width - titleWidth - 3 * margin_, bounds().size.height));
}

void QNSliderCell::configCommonSlider(ValueTrackingSlider& slider) {
    // Must come before the font: its size is 0.4 of the slider's height, which is 0 until the
    // frame is set.
    updateSliderWidth(realWidth_);
    slider.setMaxFractionDigitsDisplayed(0);
    slider.setPopUpViewAnimatedColors(
        {UIColor::colorWithHexString("#6495ed"), UIColor::colorWithHexString("#000080")});
    slider.setFont(UIFont::fontWithName("GillSans", slider.bounds().size.height * 0.4));
    slider.setTextColor(UIColor::whiteColor());
}

void QNSliderCell::configFloatValSlider(double width, float min, float max, float defaultValue) {
    realWidth_ = width;
    configCommonSlider(*slider_);
    slider_->setMinimumValue(min);
    slider_->setMaximumValue(max);
    slider_->setValue(defaultValue);
    slider_->setContinuous(true);
    textSource_ = true;
    // Shares the cell's ownership count but points at its data source base. The cell must already
    // be held by a shared_ptr, so this cannot be called from the constructor.
    slider_->setDataSource(std::shared_ptr<ValueTrackingSliderDataSource>(
        std::static_pointer_cast<QNSliderCell>(shared_from_this()), static_cast<ValueTrackingSliderDataSource*>(this)));
    showValue();
}

void QNSliderCell::configIntValSlider(double width, long min, long max, long defaultValue) {
    realWidth_ = width;
    configCommonSlider(*slider_);
    slider_->setMinimumValue(static_cast<float>(min));
    slider_->setMaximumValue(static_cast<float>(max));
    slider_->setValue(static_cast<float>(defaultValue));
    textSource_ = false;
    // Drops the source a previous float setup may have left, so its one-decimal text no longer
    // applies.
    slider_->setDataSource({});
    showValue();
}

std::optional<std::string> QNSliderCell::sliderStringForValue(ValueTrackingSlider&, float value) {
    return format("%.1f", value);
}

// Integer mode cuts toward zero, so 7.9 shows as 7, while the blocks still receive 7.9.
void QNSliderCell::showValue() {
    const float value = slider_->value();
    lblCurrVal_->setText(textSource_ ? format("%.1f", value) : std::to_string(static_cast<int>(value)));
}

void QNSliderCell::beginChange() {
    // Above the next row, so that the pop-up is not covered.
    if (auto parent = superview()) parent->bringSubviewToFront(shared_from_this());
    if (beginChangeBlock) beginChangeBlock(propKey_, slider_->value());
}

void QNSliderCell::onChanging() {
    showValue();
    if (onChangingBlock) onChangingBlock(propKey_, slider_->value());
}

void QNSliderCell::finishChanged() {
    if (finishChangedBlock) finishChangedBlock(propKey_, slider_->value());
}
