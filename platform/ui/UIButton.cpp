/*
 * Draws a push button from a background image, a touch glow, an image and a title, whose contents
 * depend on the control state. The setters store one value per state and then call refresh, which
 * resolves the tables for the current state and writes the results into the subviews. Measuring
 * and layout read the image and title back from those subviews, not from the tables, so a change
 * to a table has no effect until refresh has run.
 */
#include "platform/ui/UIButton.h"

#include "platform/animation/CAGradientLayer.h"

#include <algorithm>
#include <cmath>

namespace {
// How much of a disabled button's image still shows.
constexpr double kDisabledImageAlpha = 0.35;
}  // namespace

UIButton::UIButton(CGRect frame) : UIControl(frame) {
    backgroundView_ = std::make_shared<UIImageView>();
    imageView_ = std::make_shared<UIImageView>();
    imageView_->setContentMode(UIViewContentModeScaleAspectFit);
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setFont(UIFont::systemFontOfSize(18));
    titleLabel_->setTextColor(UIColor::whiteColor());
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    glow_ = std::make_shared<UIView>();
    // The glow lies above the background and must not take touches meant for the button.
    glow_->setUserInteractionEnabled(false);
    glow_->setHidden(true);
    // A soft glow: white at the finger fading out to nothing at the rim.
    auto glowLayer = CAGradientLayer::layer();
    glowLayer->setType(kCAGradientLayerRadial);
    glowLayer->setColors({{1, 1, 1, 0.75}, {1, 1, 1, 0.35}, {1, 1, 1, 0}});
    glowLayer->setLocations({0, 0.45, 1});
    glowLayer->setStartPoint({0.5, 0.5});
    glowLayer->setEndPoint({1, 1});
    // The layer's frame is set only here, so its 40 by 40 must match the glow view's frame in
    // layoutSubviews.
    glowLayer->setFrame(CGRectMake(0, 0, 40, 40));
    glow_->layer()->addSublayer(glowLayer);
    // The order of adding is the drawing order, back to front: the glow covers the background but
    // stays under the image and title.
    addSubview(backgroundView_);
    addSubview(glow_);
    addSubview(imageView_);
    addSubview(titleLabel_);
}

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
    auto button = std::make_shared<UIButton>();
    // The tint is read once, here, and stored as the normal title colour.
    if (type == UIButtonTypeSystem) button->setTitleColor(button->tintColor(), UIControlStateNormal);
    return button;
}

template <typename T>
T UIButton::lookUp(const std::map<UIControlState, T>& table, UIControlState state) const {
    // Goes from the exact state to ever plainer ones; the first entry found wins, even if it holds
    // a null or empty value. With entries for normal and selected, a selected and highlighted
    // button misses on the exact pair, drops the highlight and finds the selected entry. With no
    // match the result is an empty string or a null pointer.
    for (UIControlState s : {state, state & ~UIControlStateHighlighted, state & UIControlStateSelected,
                             UIControlStateNormal}) {
        auto it = table.find(s);
        if (it != table.end()) return it->second;
    }
    return T{};
}

void UIButton::setTitle(const std::string& title, UIControlState state) {
    titles_[state] = title;
    refresh();
}
std::string UIButton::titleForState(UIControlState state) const { return lookUp(titles_, state); }
void UIButton::setAttributedTitle(NSAttributedStringPtr title, UIControlState) {
    attributedTitle_ = std::move(title);
    refresh();
}

void UIButton::setTitleColor(UIColorPtr color, UIControlState state) {
    titleColors_[state] = std::move(color);
    refresh();
}
UIColorPtr UIButton::titleColorForState(UIControlState state) const { return lookUp(titleColors_, state); }
void UIButton::setImage(UIImagePtr image, UIControlState state) {
    images_[state] = std::move(image);
    refresh();
}
UIImagePtr UIButton::imageForState(UIControlState state) const { return lookUp(images_, state); }
void UIButton::setBackgroundImage(UIImagePtr image, UIControlState state) {
    backgroundImages_[state] = std::move(image);
    refresh();
}

void UIButton::stateChanged() {
    refresh();
    glow_->setHidden(!(showsTouchWhenHighlighted_ && isHighlighted()));
}

void UIButton::refresh() {
    const UIControlState s = state();
    // With no colour found the label keeps the one it has, at first the constructor's white.
    if (auto color = titleColorForState(s)) titleLabel_->setTextColor(color);
    // An attributed title wins over the plain titles in every state.
    if (attributedTitle_)
        titleLabel_->setAttributedText(attributedTitle_);
    else
        titleLabel_->setText(titleForState(s));
    imageView_->setImage(imageForState(s));
    const bool faded = (s & UIControlStateDisabled) && adjustsImageWhenDisabled_ &&
                       !images_.count(s) && !images_.count(UIControlStateDisabled);
    imageView_->setAlpha(faded ? kDisabledImageAlpha : 1.0);
    backgroundView_->setImage(lookUp(backgroundImages_, s));
    setNeedsLayout();
}

void UIButton::setAdjustsImageWhenDisabled(bool adjusts) {
    adjustsImageWhenDisabled_ = adjusts;
    refresh();
}

void UIButton::setContentEdgeInsets(UIEdgeInsets insets) {
    contentEdgeInsets_ = insets;
    setNeedsLayout();
}

void UIButton::setTitleEdgeInsets(UIEdgeInsets insets) {
    titleEdgeInsets_ = insets;
    setNeedsLayout();
}

// Ignores the offered size. A 24 by 24 image, a 50.2 by 21 text, a left title inset of 8 and
// content insets of 10 all round give 102.2 by 44, rounded up to 103 by 44.
CGSize UIButton::sizeThatFits(CGSize) const {
    CGSize image = CGSizeZero;
    if (auto shown = imageView_->image()) image = shown->size();
    const std::string title = titleLabel_->text();
    CGSize text = title.empty() ? CGSizeZero : titleLabel_->sizeThatFits({0, 0});
    if (!title.empty()) text.width += titleEdgeInsets_.left + titleEdgeInsets_.right;
    return {std::ceil(image.width + text.width + contentEdgeInsets_.left + contentEdgeInsets_.right),
            std::ceil(std::max(image.height, text.height) + contentEdgeInsets_.top + contentEdgeInsets_.bottom)};
}

void UIButton::layoutSubviews() {
    backgroundView_->setFrame(bounds());
    glow_->setFrame(CGRectMake(bounds().size.width / 2 - 20, bounds().size.height / 2 - 20, 40, 40));
    const CGRect b = UIEdgeInsetsInsetRect(bounds(), contentEdgeInsets_);
    const double width = std::max(0.0, b.size.width), height = std::max(0.0, b.size.height);
    CGSize imageSize = CGSizeZero;
    if (auto image = imageView_->image()) {
        imageSize = image->size();
        // Shrinks the image to fit, never enlarges it; the floor of 1 avoids dividing by zero. A
        // 60 by 88 image in 100 by 44 gets the factor 0.5 and becomes 30 by 44.
        const double s = std::min({1.0, width / std::max(1.0, imageSize.width), height / std::max(1.0, imageSize.height)});
        imageSize = {imageSize.width * s, imageSize.height * s};
    }
    const std::string title = titleLabel_->text();
    const double titleInsets = titleEdgeInsets_.left + titleEdgeInsets_.right;
    CGSize titleSize = title.empty() ? CGSizeZero : titleLabel_->sizeThatFits({width, height});
    // The image has first claim on the width and the title gets what is left, at least 0. Beside
    // that 30 wide image a 50 wide title fits, the total is 80, and centring puts the image at x
    // 10 and the title at 40.
    titleSize.width = std::max(0.0, std::min(titleSize.width, width - imageSize.width - titleInsets));
    titleSize.height = std::min(titleSize.height, height);
    const double total = imageSize.width + (title.empty() ? 0 : titleSize.width + titleInsets);
    double x = b.origin.x + (width - total) / 2;
    if (horizontalAlignment_ == UIControlContentHorizontalAlignmentLeft) x = b.origin.x;
    if (horizontalAlignment_ == UIControlContentHorizontalAlignmentRight) x = b.origin.x + width - total;
    imageView_->setFrame(
        CGRectMake(x, b.origin.y + (height - imageSize.height) / 2, imageSize.width, imageSize.height));
    titleLabel_->setFrame(CGRectMake(x + imageSize.width + titleEdgeInsets_.left,
                                     b.origin.y + (height - titleSize.height) / 2, titleSize.width, titleSize.height));
}
