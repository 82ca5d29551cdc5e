/*
 * Stacks an adjustment slider, a strip of filter previews and a segmented menu of filter types.
 * Picking a segment replaces filterData_ and reloads the strip, which reads that same vector.
 * Picking a cell sets the slider up for the entry and tells the delegate, and moving the slider
 * sends the delegate the new value. The parts must be created from top to bottom, since each is
 * placed under the one before.
 */
#include "tools/effects/QNFilterListView.h"

#include "tools/effects/QNEffectPreviewStrip.h"
#include "engine/filters/QNFilterResHandler.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UISlider.h"
#include "widgets/cells/QNFilterPreviewCell.h"

#include <cmath>


std::shared_ptr<QNFilterListView> QNFilterListView::create(CGRect frame) {
    return std::make_shared<QNFilterListView>(frame);
}

QNFilterListView::QNFilterListView(CGRect frame)
    : UIView(frame),
      strip_(std::make_shared<QNEffectPreviewStrip>(filterData_,
                                                    [this](const QNFilterEffectPtr& effect) { didSelectFilter(effect); })) {
    spacing_ = 10;
    // The types must be loaded before initView, which turns them into the menu's segments.
    types_ = QNFilterResHandler::getFilterTypes();
    initView();
}

QNFilterListView::~QNFilterListView() = default;

void QNFilterListView::initView() {
    initSlider();
    initCollectionView();
    initMenuView();
    // The four gaps lie above the slider, between the three parts and below the menu. At a width
    // of 320 the height is 36 + 94.5 + 30 + 40 = 200.5. The bottom edge is read before the frame
    // changes, so the view grows or shrinks at its top.
    const double height =
        slider_->frame().size.height + collectionView_->frame().size.height + segment_->frame().size.height + 4 * spacing_;
    const double bottom = CGRectGetMaxY(frame());
    setFrame(CGRectMake(frame().origin.x, bottom - height, frame().size.width, height));
}

void QNFilterListView::initSlider() {
    const double width = bounds().size.width;
    slider_ = std::make_shared<UISlider>(CGRectMake(0.2 * width, spacing_, 0.6 * width, 36));
    slider_->setMinimumValue(0);
    slider_->setMaximumValue(1);
    slider_->setValue(0);
    slider_->setContinuous(true);
    slider_->setMinimumTrackTintColor(UIColor::colorWithRed(1, 0, 0, 1));
    slider_->setThumbTintColor(UIColor::whiteColor());
    slider_->addTarget([this](UIControl&, UIControlEvents) { sliderValueChanged(); }, UIControlEventValueChanged);
    // The slider stays hidden until an entry with an adjustProperty is chosen, but its room is
    // always reserved, so the layout does not jump.
    slider_->setHidden(true);
    addSubview(slider_);
}

void QNFilterListView::initCollectionView() {
    const float w = static_cast<float>(bounds().size.width);
    // A width of 320 gives 4 cells of (320 - 5 * 10) / 4 = 67.5 points. Four cells and three gaps
    // make 300, exactly the strip's width of 320 - 2 * 10. The max keeps a view narrower than 80
    // points from dividing by zero.
    const int n = std::max(1, static_cast<int>(w / 80));
    const float cell = (w - static_cast<float>((n + 1) * spacing_)) / static_cast<float>(n);
    const float cellHeight = 1.4f * cell;
    collectionView_ = QNEffectPreviewStrip::makeCollectionView(
        strip_, CGRectMake(spacing_, CGRectGetMaxY(slider_->frame()) + spacing_, w - 2 * spacing_, cellHeight),
        CGSizeMake(cell, cellHeight), spacing_, {});
    addSubview(collectionView_);
    // Type 0 matches the segment that initMenuView selects at first; change both together.
    loadFilterListDataByType(0);
}

void QNFilterListView::initMenuView() {
    std::vector<UISegmentedControl::Item> items(types_.begin(), types_.end());
    segment_ = std::make_shared<UISegmentedControl>(items);
    const double width = bounds().size.width;
    segment_->setFrame(CGRectMake(1, CGRectGetMaxY(collectionView_->frame()) + spacing_, width - 2, 30));
    segment_->setSelectedSegmentIndex(0);
    segment_->setTintColor(UIColor::clearColor());
    const double height = segment_->frame().size.height;
    // With a clear tint the title itself marks the selection: bold orange at 0.55 * 30 = 16.5
    // points against regular grey at 15.
    segment_->setTitleTextAttributes({UIFont::boldSystemFontOfSize(0.55 * height), UIColor::colorWithRed(1, 0.5, 0, 1)},
                                     UIControlStateSelected);
    segment_->setTitleTextAttributes({UIFont::systemFontOfSize(0.5 * height), UIColor::colorWithWhite(0.667, 1)},
                                     UIControlStateNormal);
    segment_->addTarget(
        [this](UIControl& control, UIControlEvents) {
            changeSegment(static_cast<UISegmentedControl&>(control).selectedSegmentIndex());
        },
        UIControlEventValueChanged);
    addSubview(segment_);
}

void QNFilterListView::loadFilterListDataByType(long type) {
    // A type without a list gives an empty strip. The vector is assigned in place, so the strip's
    // reference to it stays good, and the reload must follow because the view does not notice the
    // change.
    filterData_ = QNFilterResHandler::getFilterEffectListByType(type).value_or(std::vector<QNFilterEffectPtr>{});
    collectionView_->reloadData();
}

// The segment's index is used directly as the filter type, so the order of types_ has to agree
// with the numbers getFilterEffectListByType takes.
void QNFilterListView::changeSegment(long index) {
    selectedType_ = index;
    loadFilterListDataByType(index);
}

void QNFilterListView::didSelectFilter(const QNFilterEffectPtr& effect) {
    if (!effect) return;
    // Entries are compared by pointer, so "the chosen one" means the same object, not an equal
    // one.
    if (const auto& property = effect->adjustProperty) {
        // A newly chosen entry starts at its default; the chosen one keeps
        // the value it has, so the slider always shows what is applied.
        if (effect != chosen_) property->currVal = property->defaultVal;
        // The range is set before the value, because a UISlider clamps its value to the range it
        // has; the other order could cut the value to the previous entry's limits.
        slider_->setMinimumValue(static_cast<float>(property->minVal));
        slider_->setMaximumValue(static_cast<float>(property->maxVal));
        slider_->setValue(static_cast<float>(property->currVal));
        slider_->setHidden(false);
    } else {
        slider_->setHidden(true);
    }
    // Updated only after the comparison above, which needs the previous choice. The delegate is
    // told last, when the entry's value and the slider are already set.
    chosen_ = effect;
    if (auto delegate = myDelegate()) delegate->didSelectFilter(effect);
}

void QNFilterListView::sliderValueChanged() {
    // The value is in the entry's own range, minVal to maxVal. It goes to the delegate only; this
    // method does not write it to currVal.
    if (auto delegate = myDelegate()) delegate->didAdjustValue(slider_->value());
}
