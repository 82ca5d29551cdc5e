/*
 * Builds one scroll view per component and turns its offset into a chosen row. Wheels are built
 * lazily: the public queries and layout go through buildIfNeeded, which asks the data source and
 * delegate, after which placeWheels sets frames, insets and offsets. Each wheel's scroll delegate
 * picks the row a drag will rest on, reshades rows as they move and reports the rest to
 * wheelSettled. The stored selection, not the offset, is what queries return and what layout
 * restores.
 */
#include "platform/ui/UIPickerView.h"

#include "platform/animation/CATransform3D.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"

#include <algorithm>
#include <cmath>

namespace {
// A wheel glides on only after a flick (points per second), and then less
// far than a plain scroll view: a turn of a row or two lands where the
// finger left it, not rows beyond.
constexpr double kWheelFlickSpeed = 500;
// The glide's distance per release speed: a fast deceleration (0.99 per ms).
constexpr double kWheelGlidePerSpeed = 0.99 / (1 - 0.99) / 1000;
}  // namespace

// Snaps a wheel's glide to a row and tells the picker when it rests.
class UIPickerView::WheelDelegate : public UIScrollViewDelegate {
public:
    WheelDelegate(UIPickerView& picker, long component) : picker_(picker), component_(component) {}

    // Taken before the drag first moves the content, so the travel at release covers the whole
    // drag.
    void scrollViewWillBeginDragging(UIScrollView& scrollView) override { dragStartY_ = scrollView.contentOffset().y; }
    // `velocity` is the content's, in points per millisecond.
    void scrollViewWillEndDragging(UIScrollView& scrollView, CGPoint velocity, CGPoint& target) override {
        // Replaces the scroll view's own target with a row. With rows of 32 and an inset of 92, a
        // drag from offset 4 to 34 released at 1000 points per second would glide 99, is held to
        // the 30 travelled, reaches 64, and (64 + 92) / 32 = 4.9 gives row 5, at offset 68.
        const Wheel& wheel = picker_.wheels_[component_];
        const double released = scrollView.contentOffset().y;
        const double speed = velocity.y * 1000;
        // At exactly 500 points per second the glide is 49.5 points; anything slower gets none and
        // goes to the nearest row.
        double glide = std::fabs(speed) >= kWheelFlickSpeed ? speed * kWheelGlidePerSpeed : 0;
        // Never farther than the finger itself moved the wheel.
        const double travel = std::fabs(released - dragStartY_);
        glide = std::clamp(glide, -travel, travel);
        const double y = scrollView.clampedOffset({target.x, released + glide}).y;
        target = scrollView.clampedOffset({target.x, picker_.offsetForRow(wheel, picker_.rowAtOffset(wheel, y))});
    }
    void scrollViewDidEndDragging(UIScrollView&, bool willDecelerate) override {
        // Without a glide no end of deceleration follows, so the rest is reported here; otherwise
        // scrollViewDidEndDecelerating reports it.
        if (!willDecelerate) picker_.wheelSettled(component_);
    }
    void scrollViewDidEndDecelerating(UIScrollView&) override { picker_.wheelSettled(component_); }
    void scrollViewDidScroll(UIScrollView&) override { picker_.shadeRows(component_); }

private:
    UIPickerView& picker_;
    long component_;
    double dragStartY_ = 0;
};

UIPickerView::UIPickerView(CGRect frame) : UIView(frame) {
    // The band with hairlines above and below marks the chosen row, as on a wheel.
    band_ = std::make_shared<UIView>();
    // The band lies in front of the wheels, so it has to let touches through for the middle row to
    // be dragged or tapped.
    band_->setUserInteractionEnabled(false);
    for (int i = 0; i < 2; ++i) {
        auto line = std::make_shared<UIView>();
        line->setBackgroundColor(UIColor::colorWithWhite(0.5, 0.45));
        band_->addSubview(line);
    }
    addSubview(band_);
}

// Rows fade and shrink away from the band, as on a turning wheel.
void UIPickerView::shadeRows(long component) {
    if (component < 0 || component >= long(wheels_.size())) return;
    const Wheel& wheel = wheels_[component];
    // At least 1, because distances are divided by it and the view may have no height yet.
    const double half = std::max(1.0, bounds().size.height / 2);
    const double middle = wheel.scrollView->contentOffset().y + half;
    for (long r = 0; r < long(wheel.rows.size()); ++r) {
        // Distance of the row's centre from the band, 1 being the edge of the view. At a height of
        // 216 with rows of 32, the row next to the chosen one is at 32 / 108 = 0.3, giving an
        // alpha of 0.78 and a scale of 0.96.
        const double distance = std::fabs((r + 0.5) * wheel.rowHeight - middle) / half;
        wheel.rows[r]->setAlpha(std::clamp(1.0 - 0.75 * distance, 0.2, 1.0));
        const double shrink = std::clamp(1.0 - 0.12 * distance, 0.85, 1.0);
        wheel.rows[r]->layer()->setTransform(CATransform3DMakeScale(shrink, shrink, 1));
    }
}

UIPickerView::~UIPickerView() = default;

// The offset that centres a row. The top inset is half the height left over by one row, so row 0
// lies at minus the inset: with an inset of 92 and rows of 32, row 3 lies at 96 - 92 = 4.
double UIPickerView::offsetForRow(const Wheel& wheel, long row) const {
    return row * wheel.rowHeight - wheel.scrollView->contentInset().top;
}

// The inverse of offsetForRow, rounded to the nearest row and held to the existing ones; -1 when
// there are none. Offset 15 with an inset of 92 gives 107 / 32 = 3.3, so row 3.
long UIPickerView::rowAtOffset(const Wheel& wheel, double offsetY) const {
    if (wheel.rows.empty() || wheel.rowHeight <= 0) return -1;
    const long row = std::lround((offsetY + wheel.scrollView->contentInset().top) / wheel.rowHeight);
    return std::clamp(row, 0L, long(wheel.rows.size()) - 1);
}

void UIPickerView::buildIfNeeded() {
    if (built_) return;
    // Set before the callbacks below: a data source or delegate that queries the picker meanwhile
    // comes back through here and must not start a second build.
    built_ = true;
    for (auto& wheel : wheels_) wheel.scrollView->removeFromSuperview();
    std::vector<long> previous;
    // Selections outlive a reload by component index; buildRows then fits them to the new row
    // counts.
    for (auto& wheel : wheels_) previous.push_back(wheel.selected);
    wheels_.clear();
    auto source = dataSource.lock();
    const long count = source ? std::max(0L, source->numberOfComponentsInPickerView(*this)) : 0;
    for (long c = 0; c < count; ++c) {
        Wheel wheel;
        wheel.scrollView = std::make_shared<UIScrollView>();
        wheel.scrollView->setShowsVerticalScrollIndicator(false);
        wheel.scrollView->setShowsHorizontalScrollIndicator(false);
        // The scroll view refers to its delegate weakly, so the Wheel has to own it.
        wheel.scrollDelegate = std::make_shared<WheelDelegate>(*this, c);
        wheel.scrollView->delegate = wheel.scrollDelegate;
        // A tap on a row turns the wheel to it and chooses it.
        UIScrollView* scroll = wheel.scrollView.get();
        wheel.scrollView->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(
            [this, c, scroll](UIGestureRecognizer& tap) { tappedRow(c, tap.locationInView(scroll).y); }));
        wheel.selected = c < long(previous.size()) ? previous[c] : 0;
        addSubview(wheel.scrollView);
        wheels_.push_back(std::move(wheel));
    }
    // Rows come after all wheels are listed, so a delegate asked for a row already sees the full
    // number of components.
    for (long c = 0; c < count; ++c) buildRows(c);
    placeWheels();
    // The new wheels were added over the indicator and would cover it.
    if (indicator_) bringSubviewToFront(indicator_);
}

void UIPickerView::buildRows(long component) {
    Wheel& wheel = wheels_[component];
    auto source = dataSource.lock();
    auto d = delegate.lock();
    for (auto& row : wheel.rows) row->removeFromSuperview();
    // Old rows are offered to the delegate for reuse at the same index. This happens on
    // reloadComponent; a full reload starts from new wheels, which have none.
    auto old = std::move(wheel.rows);
    wheel.rows.clear();
    // At least 1, as offsets are divided by the height to find a row.
    wheel.rowHeight = d ? std::max(1.0, d->pickerViewRowHeightForComponent(*this, component)) : 32;
    const long count = source ? std::max(0L, source->pickerViewNumberOfRowsInComponent(*this, component)) : 0;
    for (long r = 0; r < count; ++r) {
        auto reusing = r < long(old.size()) ? old[r] : nullptr;
        std::shared_ptr<UIView> view = d ? d->pickerViewViewForRow(*this, r, component, reusing) : nullptr;
        if (!view) {
            auto label = std::make_shared<UILabel>();
            label->setText(d ? d->pickerViewTitleForRow(*this, r, component) : std::string());
            label->setFont(UIFont::systemFontOfSize(21));
            label->setTextAlignment(NSTextAlignmentCenter);
            label->setAdjustsFontSizeToFitWidth(true);
            view = label;
        }
        wheel.scrollView->addSubview(view);
        wheel.rows.push_back(view);
    }
    // A selection beyond a shortened list moves to the last row, and -1 becomes row 0 once rows
    // exist. The delegate is not told of either change.
    wheel.selected = count == 0 ? -1 : std::clamp(wheel.selected, 0L, count - 1);
}

// Lays out wheels, bands and shading from the current bounds. Wheels without a positive width
// share what the fixed ones leave: in 320 points, one of 100 leaves 110 for each of two others.
void UIPickerView::placeWheels() {
    const CGSize size = bounds().size;
    auto d = delegate.lock();
    std::vector<double> widths;
    double fixed = 0;
    long shared = 0;
    for (long c = 0; c < long(wheels_.size()); ++c) {
        const double w = d ? d->pickerViewWidthForComponent(*this, c) : 0;
        widths.push_back(w);
        if (w > 0) fixed += w;
        else ++shared;
    }
    const double share = shared > 0 ? std::max(0.0, size.width - fixed) / shared : 0;
    double x = 0;
    for (long c = 0; c < long(wheels_.size()); ++c) {
        Wheel& wheel = wheels_[c];
        const double width = widths[c] > 0 ? widths[c] : share;
        auto& scroll = *wheel.scrollView;
        scroll.setFrame({{x, 0}, {width, size.height}});
        // Lets the first and last rows reach the middle. At a height of 216 with ten rows of 32,
        // the inset is 92 and offsets run from -92 to 320 + 92 - 216 = 196, which is where row 9
        // is centred.
        const double inset = std::max(0.0, (size.height - wheel.rowHeight) / 2);
        scroll.setContentInset({inset, 0, inset, 0});
        scroll.setContentSize({width, wheel.rowHeight * double(wheel.rows.size())});
        for (long r = 0; r < long(wheel.rows.size()); ++r)
            wheel.rows[r]->setFrame({{0, r * wheel.rowHeight}, {width, wheel.rowHeight}});
        // A layout pass must not pull a wheel from under the finger or cut its glide short; a
        // resting one is put back on its selection.
        if (wheel.selected >= 0 && !scroll.isDragging() && !scroll.isDecelerating())
            scroll.setContentOffset({0, offsetForRow(wheel, wheel.selected)});
        x += width;
    }
    // The bands follow the first wheel's row height, even where other wheels differ.
    const double h = wheels_.empty() ? 32 : wheels_.front().rowHeight;
    if (indicator_) indicator_->setFrame({{0, (size.height - h) / 2}, {size.width, h}});
    band_->setFrame({{0, (size.height - h) / 2}, {size.width, h}});
    // Relies on the two lines the constructor added, in that order: upper, then lower.
    band_->subviews()[0]->setFrame({{0, 0}, {size.width, 0.5}});
    band_->subviews()[1]->setFrame({{0, h - 0.5}, {size.width, 0.5}});
    bringSubviewToFront(band_);
    // Needed even when no offset changed, because an unmoved scroll view reports no scroll and new
    // rows would stay unshaded.
    for (long c = 0; c < long(wheels_.size()); ++c) shadeRows(c);
}

void UIPickerView::layoutSubviews() {
    buildIfNeeded();
    placeWheels();
}

long UIPickerView::numberOfComponents() {
    buildIfNeeded();
    return long(wheels_.size());
}

long UIPickerView::numberOfRowsInComponent(long component) {
    buildIfNeeded();
    return component >= 0 && component < long(wheels_.size()) ? long(wheels_[component].rows.size()) : 0;
}

long UIPickerView::selectedRowInComponent(long component) {
    buildIfNeeded();
    return component >= 0 && component < long(wheels_.size()) ? wheels_[component].selected : -1;
}

// Rows or components out of range are ignored. The selection is stored before the wheel moves, so
// queries during the animation return the new row and a later rest on it is no change to report.
void UIPickerView::selectRow(long row, long component, bool animated) {
    buildIfNeeded();
    if (component < 0 || component >= long(wheels_.size())) return;
    Wheel& wheel = wheels_[component];
    if (row < 0 || row >= long(wheel.rows.size())) return;
    wheel.selected = row;
    wheel.scrollView->setContentOffset({0, offsetForRow(wheel, row)}, animated);
}

// Rebuilds at once, not at the next layout, so callers can query the new counts straight away.
void UIPickerView::reloadAllComponents() {
    built_ = false;
    buildIfNeeded();
}

void UIPickerView::reloadComponent(long component) {
    buildIfNeeded();
    if (component < 0 || component >= long(wheels_.size())) return;
    buildRows(component);
    placeWheels();
}

std::shared_ptr<UIView> UIPickerView::viewForRow(long row, long component) {
    buildIfNeeded();
    if (component < 0 || component >= long(wheels_.size())) return nullptr;
    const auto& rows = wheels_[component].rows;
    return row >= 0 && row < long(rows.size()) ? rows[row] : nullptr;
}

void UIPickerView::setShowsSelectionIndicator(bool shows) {
    showsSelectionIndicator_ = shows;
    if (shows && !indicator_) {
        // A faint band across the middle row.
        indicator_ = std::make_shared<UIView>();
        indicator_->setUserInteractionEnabled(false);
        indicator_->setBackgroundColor(UIColor::colorWithWhite(0.5, 0.12));
        addSubview(indicator_);
        // The indicator has no frame until placeWheels runs.
        setNeedsLayout();
    }
    if (indicator_) indicator_->setHidden(!shows);
}

// The height is in content coordinates, so it divides straight into a row: 100 with rows of 32 is
// row 3.
void UIPickerView::tappedRow(long component, double contentY) {
    if (component < 0 || component >= long(wheels_.size())) return;
    Wheel& wheel = wheels_[component];
    // Negative heights are refused first, since the conversion to long truncates towards zero and
    // would make a tap just above the rows choose row 0.
    if (wheel.rowHeight <= 0 || contentY < 0) return;
    const long row = long(contentY / wheel.rowHeight);
    if (row >= long(wheel.rows.size())) return;
    // Before the check for a change, so that a tap on the chosen row still brings it back to the
    // middle.
    wheel.scrollView->setContentOffset({0, offsetForRow(wheel, row)}, true);
    if (row == wheel.selected) return;
    // Stored before the callback, so the delegate reads the new selection from the picker.
    wheel.selected = row;
    if (auto d = delegate.lock()) d->pickerViewDidSelectRow(*this, row, component);
}

void UIPickerView::wheelSettled(long component) {
    if (component >= long(wheels_.size())) return;
    Wheel& wheel = wheels_[component];
    const long row = rowAtOffset(wheel, wheel.scrollView->contentOffset().y);
    if (row < 0) return;
    // A wheel more than half a point off its row is scrolled onto it. That scroll does not end in
    // a deceleration, so it does not come back here.
    const double aligned = offsetForRow(wheel, row);
    if (std::fabs(wheel.scrollView->contentOffset().y - aligned) > 0.5)
        wheel.scrollView->setContentOffset({0, aligned}, true);
    if (row == wheel.selected) return;
    wheel.selected = row;
    if (auto d = delegate.lock()) d->pickerViewDidSelectRow(*this, row, component);
}
