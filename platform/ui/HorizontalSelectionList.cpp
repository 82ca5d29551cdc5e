/*
 * Shows a scrolling row of title buttons with an indicator line under the selected one. reloadData
 * pulls titles and badges from the data source and rebuilds the row; a tap goes through
 * setSelectedButtonIndex, which restyles the buttons, moves the indicator and scrolls the button
 * into view, and then reaches the delegate. selected_ is an index into buttons_, and reloadData
 * corrects it before anything reads it against the new row. The indicator scrolls with the
 * buttons, while the edge fades stay fixed above them.
 */
#include "platform/ui/HorizontalSelectionList.h"

#include "platform/animation/CAGradientLayer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kButtonPadding = 10;
constexpr double kIndicatorHeight = 3;
constexpr double kEdgeFadeWidth = 24;

std::shared_ptr<UIView> makeFadeView(CGRect frame) {
    auto view = std::make_shared<UIView>(frame);
    // The fade lies over the outermost buttons, so it has to let their touches through.
    view->setUserInteractionEnabled(false);
    auto gradient = CAGradientLayer::layer();
    gradient->setFrame(view->bounds());
    gradient->setStartPoint({0, 0.5});
    gradient->setEndPoint({1, 0.5});
    view->layer()->addSublayer(gradient);
    return view;
}

// Works only on views from makeFadeView, whose first sublayer is the gradient. The clear end keeps
// the solid colour's channels, so only the opacity changes across the fade.
void colourFade(UIView& view, CGColor solid, bool solidOnLeft) {
    auto gradient = std::dynamic_pointer_cast<CAGradientLayer>(view.layer()->sublayers().front());
    CGColor clear = solid;
    clear.alpha = 0;
    gradient->setColors(solidOnLeft ? std::vector<CGColor>{solid, clear} : std::vector<CGColor>{clear, solid});
}
}  // namespace

HorizontalSelectionList::HorizontalSelectionList(CGRect frame)
    : UIView(frame),
      scrollView_(std::make_shared<UIScrollView>(bounds())),
      indicator_(std::make_shared<UIView>()),
      leftFade_(makeFadeView(CGRectMake(0, 0, kEdgeFadeWidth, frame.size.height))),
      rightFade_(makeFadeView(CGRectMake(frame.size.width - kEdgeFadeWidth, 0, kEdgeFadeWidth, frame.size.height))),
      indicatorColor_(UIColor::blackColor()) {
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(scrollView_);
    indicator_->setBackgroundColor(indicatorColor_);
    scrollView_->addSubview(indicator_);
    titleColors_[UIControlStateNormal] = UIColor::blackColor();
    titleFonts_[UIControlStateNormal] = UIFont::systemFontOfSize(13);
    // Added after the scroll view so that the fades cover the titles sliding beneath them.
    addSubview(leftFade_);
    addSubview(rightFade_);
    updateEdgeFade();
}

void HorizontalSelectionList::setSelectionIndicatorColor(UIColorPtr color) {
    indicatorColor_ = std::move(color);
    indicator_->setBackgroundColor(indicatorColor_);
}

void HorizontalSelectionList::setShowsEdgeFadeEffect(bool shows) {
    showsEdgeFade_ = shows;
    updateEdgeFade();
}

void HorizontalSelectionList::setBackgroundColor(UIColorPtr color) {
    UIView::setBackgroundColor(std::move(color));
    updateEdgeFade();
}

void HorizontalSelectionList::updateEdgeFade() {
    leftFade_->setHidden(!showsEdgeFade_);
    rightFade_->setHidden(!showsEdgeFade_);
    // The fades have to match what lies behind the titles, so every background change comes
    // through here. White stands in when no background is set.
    const CGColor solid = backgroundColor() ? backgroundColor()->CGColor() : CGColor{1, 1, 1, 1};
    colourFade(*leftFade_, solid, true);
    colourFade(*rightFade_, solid, false);
}

void HorizontalSelectionList::setTitleColor(UIColorPtr color, UIControlState state) {
    titleColors_[state] = std::move(color);
    styleButtons();
}

void HorizontalSelectionList::setTitleFont(UIFontPtr font, UIControlState state) {
    // Button widths are measured in reloadData only, so a font set later changes the titles but
    // not the space they have until the next reload.
    titleFonts_[state] = std::move(font);
    styleButtons();
}

void HorizontalSelectionList::styleButtons() {
    // A state without a font of its own falls back to the normal one, which the constructor sets.
    auto fontFor = [this](UIControlState state) {
        auto found = titleFonts_.find(state);
        return found != titleFonts_.end() ? found->second : titleFonts_[UIControlStateNormal];
    };
    for (size_t i = 0; i < buttons_.size(); ++i) {
        UIButton& button = *buttons_[i];
        for (const auto& [state, color] : titleColors_) button.setTitleColor(color, state);
        button.setSelected(static_cast<long>(i) == selected_);
        button.titleLabel()->setFont(fontFor(button.isSelected() ? UIControlStateSelected : UIControlStateNormal));
    }
}

void HorizontalSelectionList::reloadData() {
    for (auto& button : buttons_) button->removeFromSuperview();
    for (auto& badge : badges_) badge->removeFromSuperview();
    buttons_.clear();
    badges_.clear();
    auto source = dataSource.lock();
    // A data source that is gone, or a negative count, gives an empty row.
    const long count = source ? std::max(0L, source->numberOfItemsInSelectionList(*this)) : 0;
    const double height = bounds().size.height;
    // Widths are measured in the widest of the state fonts, so a selected title never clips.
    double x = kButtonPadding;
    for (long i = 0; i < count; ++i) {
        const std::string title = source->selectionListTitleForItemWithIndex(*this, i);
        double titleWidth = 0;
        for (const auto& [state, font] : titleFonts_) {
            UILabel measure;
            measure.setFont(font);
            measure.setText(title);
            titleWidth = std::max(titleWidth, measure.sizeThatFits(CGSizeMake(1e6, height)).width);
        }
        // A title 41.3 wide gives a button of 42 + 20 = 62. The first starts at 10, so the next
        // starts at 72; buttons touch, and the padding inside them separates the titles.
        auto button = std::make_shared<UIButton>(CGRectMake(x, 0, std::ceil(titleWidth) + 2 * kButtonPadding, height));
        button->setTitle(title, UIControlStateNormal);
        button->addTarget(
            [this, i](UIControl&, UIControlEvents) {
                // The selection changes before the delegate hears of it, so the delegate already
                // reads the new index from the list.
                setSelectedButtonIndex(i, true);
                if (auto receiver = delegate.lock()) receiver->selectionListDidSelectButtonWithIndex(*this, i);
            },
            UIControlEventTouchUpInside);
        scrollView_->addSubview(button);
        buttons_.push_back(button);
        if (std::string badge = source->selectionListBadgeValueForItemWithIndex(*this, i); !badge.empty()) {
            auto label = std::make_shared<UILabel>();
            label->setText(badge);
            label->setFont(UIFont::boldSystemFontOfSize(10));
            label->setTextColor(UIColor::whiteColor());
            label->setTextAlignment(NSTextAlignmentCenter);
            label->setBackgroundColor(UIColor::redColor());
            // At least as wide as it is high, so a single digit sits in a circle; text 14.2 wide
            // gives 15 + 8 = 23. The corner radius of 8 is half the height, which rounds the ends
            // fully.
            const double badgeWidth = std::max(16.0, std::ceil(label->sizeThatFits(CGSizeMake(200, 16)).width) + 8);
            // The badge reaches 4 past its button's right edge, over the start of the next one.
            label->setFrame(CGRectMake(button->right() - badgeWidth + 4, 4, badgeWidth, 16));
            label->layer()->setCornerRadius(8);
            label->setClipsToBounds(true);
            label->setUserInteractionEnabled(false);
            scrollView_->addSubview(label);
            badges_.push_back(label);
        }
        x = button->right();
    }
    scrollView_->setContentSize(CGSizeMake(x + kButtonPadding, height));
    // The new buttons were added above the indicator and would cover it.
    scrollView_->bringSubviewToFront(indicator_);
    // Has to come before the two calls below, which use selected_ with the new buttons. For an
    // empty row it becomes 0, and placeIndicator returns early.
    if (selected_ >= count) selected_ = 0;
    indicator_->setHidden(count == 0);
    styleButtons();
    placeIndicator(false);
}

void HorizontalSelectionList::setSelectedButtonIndex(long index, bool animated) {
    // Out-of-range indexes leave the selection alone, and so does any index before reloadData has
    // made buttons.
    if (index < 0 || index >= static_cast<long>(buttons_.size())) return;
    selected_ = index;
    styleButtons();
    placeIndicator(animated);
    scrollView_->scrollRectToVisible(buttons_[index]->frame(), animated);
}

void HorizontalSelectionList::placeIndicator(bool animated) {
    if (buttons_.empty()) return;
    const CGRect button = buttons_[selected_]->frame();
    // The line sits on the bottom edge, as wide as its button: in a list 40 high it starts at y =
    // 37.
    const CGRect target = CGRectMake(button.origin.x, bounds().size.height - kIndicatorHeight, button.size.width, kIndicatorHeight);
    if (!animated) {
        // Keeps the move instant even when the caller is inside an animation block of its own.
        UIView::performWithoutAnimation([&] { indicator_->setFrame(target); });
        return;
    }
    // Heavier bounce, longer settle.
    const double seconds = animationMode_ == HorizontalSelectionIndicatorAnimationModeHeavyBounce  ? 0.5
                           : animationMode_ == HorizontalSelectionIndicatorAnimationModeLightBounce ? 0.4
                                                                                                   : 0.25;
    // Starting from the current state lets a second tap during a move carry on from where the line
    // is, without a jump.
    UIView::animateWithDuration(seconds, 0, UIViewAnimationOptionBeginFromCurrentState | UIViewAnimationOptionCurveEaseOut,
                                [&] { indicator_->setFrame(target); }, nullptr);
}
