/*
 * Turns drags, button presses and seeks into a start and an end time on a strip that stands for
 * the whole duration. In a drag or a step the geometry leads: a handler moves a thumb, adjustLeft
 * or adjustRight reads the time back from its position, adjustWindow refits the window, and a hook
 * tells the host. The seek methods go the other way, from a time to the frames, and fire no hook.
 * computeParameters must run before build, which lays out from its sizes, and build before any
 * seek or step, which use the views.
 */
#include "widgets/trimming/PPSectionSlider.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UIView.h"

#include <algorithm>
#include <cmath>

namespace {

// Times read back from the geometry carry rounding; a step that lands exactly
// on a bound is still allowed.
constexpr double kStepTolerance = 1e-9;
// The button captions in build spell this step out as text, so the two must change together.
constexpr double kStepSeconds = 0.1;

std::string timeText(double seconds) { return PPVideoUtils::getTimeStrWithCentSecond(seconds); }

// Where the finger went down: a pan begins only after some movement, and the
// thumbs should follow the finger from its first touch, not lag behind it.
CGPoint touchDownPoint(UIGestureRecognizer& recognizer, CGPoint location, const UIView* host) {
    auto* pan = dynamic_cast<UIPanGestureRecognizer*>(&recognizer);
    // Only a pan knows how far it has travelled; for another recognizer the location stands as it
    // is. A pan that begins at x = 130 after moving 8 gives 122, so the first change already
    // carries those 8 points.
    if (!pan) return location;
    const CGPoint moved = pan->translationInView(host);
    return {location.x - moved.x, location.y - moved.y};
}

}  // namespace

// The fractions stack without gaps. In a host 200 high the moving labels take 20 to 40, the strip
// 40 to 120, the fixed labels 120 to 140 and the buttons 140 to 180. Changing one of them means
// shifting its neighbours.
PPSectionSliderStyle PPSectionSliderStyle::editor() {
    PPSectionSliderStyle style;
    style.stripTop = 0.2;
    style.stripHeight = 0.4;
    style.timeLabelHeight = 0.1;
    style.movingLabelTop = 0.1;
    style.reservedTime = 0.5;
    style.thumbsAlwaysDraggable = true;
    style.fixedLabelsAndSteps = true;
    style.buttonHeight = 0.2;
    return style;
}

void PPSectionSlider::computeParameters(CGSize viewSize, double durationSeconds) {
    viewSize_ = viewSize;
    duration_ = std::isfinite(durationSeconds) ? durationSeconds : 0;
    margin_ = 10;
    thumbViewWidth_ = 20;
    frameViewWidth_ = viewSize.width - 2 * margin_ - 2 * thumbViewWidth_;
    frameViewH_ = viewSize.height * style_.stripHeight;
    timeLblHeight_ = viewSize.height * style_.timeLabelHeight;
    adjustBtnHeight_ = viewSize.height * style_.buttonHeight;
    // The finite check on the width is needed because infinity passes the comparison with 0. Both
    // divisions that depend on the duration or the width wait for this flag.
    usable_ = duration_ > 0 && frameViewWidth_ > 0 && frameViewH_ > 0 && std::isfinite(frameViewWidth_);
    widthPerSecond_ = usable_ ? frameViewWidth_ / duration_ : 0;
    reservedWidth_ = widthPerSecond_ * style_.reservedTime;
    // The section starts as the whole asset, so calling this again drops the times chosen before.
    startTime_ = 0;
    endTime_ = duration_;
}

// x is the thumb's left edge in the host. Height and top come from the strip, which must therefore
// exist already; the arrows are placed in the thumb's own coordinates, side by side and centred
// vertically.
std::shared_ptr<UIView> PPSectionSlider::makeThumb(double x, const UIColorPtr& themeColor) {
    const CGRect strip = frameView->frame();
    auto thumb = std::make_shared<UIView>(CGRectMake(x, strip.origin.y, thumbViewWidth_, strip.size.height));
    thumb->setBackgroundColor(themeColor);
    const double arrowW = thumbViewWidth_ / 2, arrowH = strip.size.height * 0.8;
    const double arrowY = (strip.size.height - arrowH) / 2;
    auto left = std::make_shared<UIImageView>(CGRectMake(0, arrowY, arrowW, arrowH));
    left->setImage(UIImage::imageNamed("leftArrow_white"));
    auto right = std::make_shared<UIImageView>(CGRectMake(arrowW, arrowY, arrowW, arrowH));
    right->setImage(UIImage::imageNamed("rightArrow_white"));
    thumb->addSubview(left);
    thumb->addSubview(right);
    return thumb;
}

std::shared_ptr<UILabel> PPSectionSlider::makeLabel(CGRect frame, double seconds) {
    auto label = std::make_shared<UILabel>(frame);
    label->setTextColor(UIColor::whiteColor());
    label->setTextAlignment(NSTextAlignmentCenter);
    // The floor of 1 keeps the font size positive when the host has no height yet.
    label->setFont(UIFont::boldSystemFontOfSize(std::max(1.0, frame.size.height * 0.8)));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setText(timeText(seconds));
    return label;
}

// Pressing and releasing are separate events: touch down sends onReady, and only a release inside
// the button runs the step. A finger that slides off, or a step refused at a bound, therefore
// gives an onReady with no endEditing after it.
std::shared_ptr<UIButton> PPSectionSlider::makeStepButton(UIView& host, CGRect frame, const char* text,
                                                         const UIColorPtr& themeColor, void (PPSectionSlider::*step)()) {
    auto button = std::make_shared<UIButton>(frame);
    button->setBackgroundColor(themeColor);
    button->layer()->setCornerRadius(2);
    auto label = std::make_shared<UILabel>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    label->setText(text);
    label->setTextColor(UIColor::whiteColor());
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setFont(UIFont::boldSystemFontOfSize(std::max(1.0, frame.size.height * 0.4)));
    label->setAdjustsFontSizeToFitWidth(true);
    // The caption covers the whole button and must let touches through to it.
    label->setUserInteractionEnabled(false);
    button->addSubview(label);
    button->setAccessibilityLabel(text);
    // The slider holds the buttons and the buttons hold these handlers, so a strong pointer here
    // would be a cycle that never frees. It also means the slider must already be owned by a
    // shared_ptr when it builds.
    std::weak_ptr<PPSectionSlider> weak = weak_from_this();
    button->addTarget(
        [weak](UIControl&, UIControlEvents) {
            if (auto self = weak.lock()) fire(self->hooks_.onReady);
        },
        UIControlEventTouchDown);
    button->addTarget(
        [weak, step](UIControl&, UIControlEvents) {
            if (auto self = weak.lock()) (self.get()->*step)();
        },
        UIControlEventTouchUpInside);
    host.addSubview(button);
    return button;
}

// Later subviews lie on top, so the order is strip, masks, window, thumbs, labels. The thumbs
// stand outside the strip with their inner edges on its ends: at rest the left one spans 10 to 30
// and the strip starts at 30.
std::shared_ptr<UIView> PPSectionSlider::build(UIView& host, const UIColorPtr& themeColor) {
    host_ = &host;
    const double W = viewSize_.width, H = viewSize_.height;
    const double L = margin_ + thumbViewWidth_;
    // A host too narrow for margins and thumbs gives a negative width; the views get 0 instead.
    const double F = std::max(0.0, frameViewWidth_);
    std::weak_ptr<PPSectionSlider> weak = weak_from_this();

    frameView = std::make_shared<UIView>(CGRectMake(L, H * style_.stripTop, F, frameViewH_));
    frameView->layer()->setBorderWidth(1);
    frameView->layer()->setBorderColor(themeColor->CGColor());
    frameView->setClipsToBounds(true);
    host.addSubview(frameView);

    const CGRect strip = frameView->frame();
    // Both masks start empty because the section is still the whole strip; adjustLeft, adjustRight
    // and the seeks give them their frames. They ignore touches so as not to block what lies
    // beneath.
    for (auto* mask : {&leftMaskView, &rightMaskView}) {
        *mask = std::make_shared<UIView>(CGRectMake(0, 0, 0, 0));
        (*mask)->setBackgroundColor(UIColor::whiteColor());
        (*mask)->setAlpha(0.6);
        (*mask)->layer()->setBorderWidth(frameView->layer()->borderWidth());
        (*mask)->layer()->setBorderColor(UIColor::whiteColor()->CGColor());
        (*mask)->setUserInteractionEnabled(false);
        host.addSubview(*mask);
    }

    slideWindowView = std::make_shared<UIView>(strip);
    slideWindowView->setBackgroundColor(UIColor::clearColor());
    slideWindowView->setAlpha(0.6);
    slideWindowView->setAccessibilityIdentifier("slideWindow");
    // No usable_ test is needed here: without one the thumbs never move, the window keeps covering
    // the strip, and windowPanned returns at once.
    slideWindowView->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>([weak](UIGestureRecognizer& r) {
        if (auto self = weak.lock()) self->windowPanned(r);
    }));
    host.addSubview(slideWindowView);

    leftThumbView = makeThumb(margin_, themeColor);
    rightThumbView = makeThumb(W - margin_ - thumbViewWidth_, themeColor);
    leftThumbView->setAccessibilityIdentifier("leftThumb");
    rightThumbView->setAccessibilityIdentifier("rightThumb");
    // Unless the style always allows dragging, an asset no longer than the shortest section gets
    // no thumb recognizers, since there would be no room to move.
    const bool draggable = usable_ && (style_.thumbsAlwaysDraggable || duration_ > style_.reservedTime);
    if (draggable) {
        leftThumbView->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>([weak](UIGestureRecognizer& r) {
            if (auto self = weak.lock()) self->leftThumbPanned(r);
        }));
        rightThumbView->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>([weak](UIGestureRecognizer& r) {
            if (auto self = weak.lock()) self->rightThumbPanned(r);
        }));
    }
    host.addSubview(leftThumbView);
    host.addSubview(rightThumbView);

    // Twice the strip's inset makes each label centre on an end of the strip: 60 points wide from
    // x = 0, its centre is at 30, where the strip begins.
    const double labelW = 2 * (margin_ + thumbViewWidth_);
    const double labelY = H * style_.movingLabelTop;
    startMovingLbl = makeLabel(CGRectMake(0, labelY, labelW, timeLblHeight_), 0);
    endMovingLbl = makeLabel(CGRectMake(W - labelW, labelY, labelW, timeLblHeight_), duration_);
    host.addSubview(startMovingLbl);
    host.addSubview(endMovingLbl);

    if (style_.fixedLabelsAndSteps) {
        const double fixedY = CGRectGetMaxY(strip);
        startTimeLbl = makeLabel(CGRectMake(0, fixedY, labelW, timeLblHeight_), 0);
        endTimeLbl = makeLabel(CGRectMake(W - labelW, fixedY, labelW, timeLblHeight_), duration_);
        host.addSubview(startTimeLbl);
        host.addSubview(endTimeLbl);

        // Each pair of buttons takes 65 points, two of 30 with a gap of 5, measured inwards from
        // its end of the strip. On both sides -0.1 is on the left and +0.1 on the right.
        const double rowY = fixedY + timeLblHeight_;
        const double right = L + F;
        leftSubBtn = makeStepButton(host, CGRectMake(L, rowY, 30, adjustBtnHeight_), "-0.1", themeColor,
                                    &PPSectionSlider::leftSub);
        leftAddBtn = makeStepButton(host, CGRectMake(L + 35, rowY, 30, adjustBtnHeight_), "+0.1", themeColor,
                                    &PPSectionSlider::leftAdd);
        rightAddBtn = makeStepButton(host, CGRectMake(right - 30, rowY, 30, adjustBtnHeight_), "+0.1", themeColor,
                                     &PPSectionSlider::rightAdd);
        rightSubBtn = makeStepButton(host, CGRectMake(right - 65, rowY, 30, adjustBtnHeight_), "-0.1", themeColor,
                                     &PPSectionSlider::rightSub);
        // These arrows only mark which thumb the neighbouring buttons move. They share the resting
        // thumbs' x and take no gestures.
        auto leftArrow = std::make_shared<UIImageView>(CGRectMake(margin_, rowY, thumbViewWidth_, adjustBtnHeight_));
        leftArrow->setImage(UIImage::imageNamed("leftArrow_white"));
        auto rightArrow = std::make_shared<UIImageView>(
            CGRectMake(W - margin_ - thumbViewWidth_, rowY, thumbViewWidth_, adjustBtnHeight_));
        rightArrow->setImage(UIImage::imageNamed("rightArrow_white"));
        host.addSubview(leftArrow);
        host.addSubview(rightArrow);
    }
    return frameView;
}

PPSectionSlider::AssetMeasure PPSectionSlider::buildForAsset(UIView& host, const std::shared_ptr<AVAsset>& asset,
                                                             const UIColorPtr& themeColor) {
    const CGSize videoSize = PPVideoUtils::getSizeOfAsset(asset);
    const double seconds = asset ? CMTimeGetSeconds(asset->duration()) : 0;
    // An indefinite duration comes out as NaN; it is turned into 0 here so that the caller gets
    // the same finite value the slider works with.
    const double duration = std::isfinite(seconds) ? seconds : 0;
    computeParameters(host.frame().size, duration);
    // build returns the strip that addFrames fills, so the strip already has its final size when
    // the thumbnails are laid out.
    PPVideoUtils::addFrames(asset, build(host, themeColor));
    return {videoSize, duration};
}

// Call this after build, so that the control can line up with the step buttons. Without them it
// falls back to 0.7 of the height, which is also where the editor style puts its row (0.2 + 0.4 +
// 0.1).
void PPSectionSlider::buildSegment(UIView& host, const UIColorPtr& themeColor) {
    const double W = viewSize_.width;
    // Original rendering keeps the pictures' own colours, which the tint would otherwise replace.
    // A missing image is passed on as null.
    auto original = [](const char* name) {
        auto image = UIImage::imageNamed(name);
        return image ? image->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal) : image;
    };
    segment = std::make_shared<UISegmentedControl>(
        std::vector<UISegmentedControl::Item>{original("trimType_end"), original("trimType_center")});
    // The insets and button pairs take 2 * (30 + 65) = 190 points; the control gets half of what
    // remains. At W = 360 that is 85 points, centred, and on a narrow host it shrinks to 0 rather
    // than below.
    const double width = std::max(0.0, (W - 190) / 2);
    const double rowY = leftSubBtn ? leftSubBtn->frame().origin.y : viewSize_.height * 0.7;
    segment->setFrame(CGRectMake((W - width) / 2, rowY, width, adjustBtnHeight_));
    segment->setSelectedSegmentIndex(0);
    segment->setTintColor(themeColor);
    std::weak_ptr<PPSectionSlider> weak = weak_from_this();
    segment->addTarget(
        [weak](UIControl& control, UIControlEvents) {
            auto self = weak.lock();
            if (!self || !self->hooks_.segmentChanged) return;
            // The handler only reports the index; it does not call recolour, which is left to the
            // host.
            self->hooks_.segmentChanged(static_cast<UISegmentedControl&>(control).selectedSegmentIndex());
        },
        UIControlEventValueChanged);
    host.addSubview(segment);
}

void PPSectionSlider::recolour(long type) {
    // Before build there is nothing to colour. Types other than 0 and 1 leave the colours as they
    // are.
    if (!leftMaskView) return;
    if (type == 0) {
        leftMaskView->setBackgroundColor(UIColor::whiteColor());
        rightMaskView->setBackgroundColor(UIColor::whiteColor());
        slideWindowView->setBackgroundColor(UIColor::clearColor());
    } else if (type == 1) {
        leftMaskView->setBackgroundColor(UIColor::clearColor());
        rightMaskView->setBackgroundColor(UIColor::clearColor());
        slideWindowView->setBackgroundColor(UIColor::whiteColor());
    }
}

// Reads the start time from the left thumb's inner edge. With a strip from 30 to 330 and 60 s, an
// edge at 90 gives a mask of 60 points and 60 * 60 / 300 = 12 s. The thumb must be in its final
// place before this runs.
void PPSectionSlider::adjustLeft() {
    const CGRect strip = frameView->frame();
    const double maskWidth = std::max(0.0, leftThumbView->right() - strip.origin.x);
    leftMaskView->setFrame(CGRectMake(strip.origin.x, strip.origin.y, maskWidth, strip.size.height));
    placeMovingLabels();
    startTime_ = strip.size.width > 0 ? std::max(duration_ * (maskWidth / strip.size.width), 0.0) : 0;
    startMovingLbl->setText(timeText(startTime_));
}

// The mirror of adjustLeft, measured from the strip's right end. A right thumb whose left edge is
// at 270 leaves a mask of 60 points, so the end is 60 * (1 - 60 / 300) = 48 s.
void PPSectionSlider::adjustRight() {
    const CGRect strip = frameView->frame();
    const double stripRight = CGRectGetMaxX(strip);
    const double maskWidth = std::max(0.0, stripRight - rightThumbView->frame().origin.x);
    rightMaskView->setFrame(CGRectMake(stripRight - maskWidth, strip.origin.y, maskWidth, strip.size.height));
    placeMovingLabels();
    endTime_ = strip.size.width > 0 ? std::min(duration_ * (1 - maskWidth / strip.size.width), duration_) : duration_;
    endMovingLbl->setText(timeText(endTime_));
}

// Uses both thumbs, so both must be in place before the result is right.
void PPSectionSlider::placeMovingLabels() {
    double start = leftThumbView->right(), end = rightThumbView->frame().origin.x;
    // Over a short section the two times would overprint each other: they part
    // about the section's middle, and stay inside the host.
    const double width = startMovingLbl->frame().size.width;
    if (end - start < width) {
        const double middle = (start + end) / 2;
        start = middle - width / 2;
        end = middle + width / 2;
        // Pushes the pair back inside by the overhang on one side. With labels 60 wide and thumb
        // edges at 40 and 50, the centres part to 15 and 75; the left one overhangs by 15, so they
        // end at 30 and 90. In a host at least two labels wide only one of the terms can be
        // non-zero.
        const double shift = std::max(0.0, width / 2 - start) - std::max(0.0, end - (viewSize_.width - width / 2));
        start += shift;
        end += shift;
    }
    startMovingLbl->setCenter({start, startMovingLbl->center().y});
    endMovingLbl->setCenter({end, endMovingLbl->center().y});
}

// Keeps the window exactly between the thumbs' inner edges. It follows every thumb move except
// those of windowPanned, where the window leads and the thumbs follow.
void PPSectionSlider::adjustWindow() {
    const CGRect window = slideWindowView->frame();
    const double left = leftThumbView->right();
    const double width = std::max(0.0, rightThumbView->frame().origin.x - left);
    slideWindowView->setFrame(CGRectMake(left, window.origin.y, width, window.size.height));
}

void PPSectionSlider::leftThumbPanned(UIGestureRecognizer& recognizer) {
    // Measured in the host, which stays still, and not in the thumb, which moves under the finger.
    const CGPoint location = recognizer.locationInView(host_);
    switch (recognizer.state()) {
    case UIGestureRecognizerStateBegan:
        fire(hooks_.onReady);
        leftThumbOriginCenter = leftThumbView->center();
        startPoint = touchDownPoint(recognizer, location, host_);
        break;
    case UIGestureRecognizerStateChanged: {
        // Each position is worked out from the start of the drag, not from the last event. A
        // finger that overshoots a bound and returns therefore meets the thumb again at the same
        // spot.
        double x = leftThumbOriginCenter.x + (location.x - startPoint.x);
        // The bounds apply to the thumb's centre, half a thumb left of its inner edge. At the
        // lower one the centre is 20 and the edge 30, time 0. With the right thumb's edge at 270
        // and 2.5 points reserved, the upper one is 257.5, which puts the edge at 267.5, or 47.5 s
        // against an end of 48 s.
        x = std::max(x, frameView->frame().origin.x - thumbViewWidth_ / 2);
        x = std::min(x, rightThumbView->frame().origin.x - reservedWidth_ - thumbViewWidth_ / 2);
        leftThumbView->setCenter({x, leftThumbView->center().y});
        adjustLeft();
        adjustWindow();
        fire(hooks_.startChanging);
        break;
    }
    // Lifting the finger does not move the thumb; the time is read once more from where the last
    // change left it, and then the host is told.
    case UIGestureRecognizerStateEnded:
        adjustLeft();
        adjustWindow();
        fire(hooks_.endEditing);
        break;
    default: break;
    }
}

void PPSectionSlider::rightThumbPanned(UIGestureRecognizer& recognizer) {
    const CGPoint location = recognizer.locationInView(host_);
    switch (recognizer.state()) {
    case UIGestureRecognizerStateBegan:
        fire(hooks_.onReady);
        rightThumbOriginCenter = rightThumbView->center();
        startPoint = touchDownPoint(recognizer, location, host_);
        break;
    case UIGestureRecognizerStateChanged: {
        double x = rightThumbOriginCenter.x + (location.x - startPoint.x);
        // From the left thumb's outer edge: its width, the reserve, then half a thumb to reach
        // this one's centre. With the left thumb at 70 to 90 the centre stops at 102.5, so the
        // inner edge is at 92.5, half a second after the start.
        x = std::max(x, leftThumbView->frame().origin.x + thumbViewWidth_ + reservedWidth_ + thumbViewWidth_ / 2);
        x = std::min(x, CGRectGetMaxX(frameView->frame()) + thumbViewWidth_ / 2);
        rightThumbView->setCenter({x, rightThumbView->center().y});
        adjustRight();
        adjustWindow();
        fire(hooks_.endChanging);
        break;
    }
    case UIGestureRecognizerStateEnded:
        adjustRight();
        adjustWindow();
        fire(hooks_.endEditing);
        break;
    default: break;
    }
}

void PPSectionSlider::windowPanned(UIGestureRecognizer& recognizer) {
    const CGRect strip = frameView->frame();
    const CGRect window = slideWindowView->frame();
    // A window over the whole strip has nowhere to go.
    if (window.origin.x <= strip.origin.x && window.size.width >= strip.size.width) return;
    const CGPoint location = recognizer.locationInView(host_);
    switch (recognizer.state()) {
    case UIGestureRecognizerStateBegan:
        fire(hooks_.onReady);
        slideWindowOriginCenter = slideWindowView->center();
        startPoint = touchDownPoint(recognizer, location, host_);
        break;
    case UIGestureRecognizerStateChanged: {
        // The window's centre may come no nearer to an end of the strip than half its width: a
        // window 180 wide on a strip from 30 to 330 moves between 120 and 240.
        const double half = window.size.width / 2;
        double x = slideWindowOriginCenter.x + (location.x - startPoint.x);
        x = std::max(x, strip.origin.x + half);
        x = std::min(x, CGRectGetMaxX(strip) - half);
        slideWindowView->setCenter({x, slideWindowView->center().y});
        // Taken before either thumb moves. Placing the right thumb at this same distance keeps the
        // section's length through the drag.
        const double distance = rightThumbView->center().x - leftThumbView->center().x;
        const double leftX = slideWindowView->frame().origin.x - thumbViewWidth_ / 2;
        leftThumbView->setCenter({leftX, leftThumbView->center().y});
        rightThumbView->setCenter({leftX + distance, rightThumbView->center().y});
        // Both thumbs are moved before either adjust call, because each one also places the labels
        // from the two of them.
        adjustLeft();
        adjustRight();
        fire(hooks_.windowChanging);
        break;
    }
    case UIGestureRecognizerStateEnded:
        adjustLeft();
        adjustRight();
        fire(hooks_.endEditing);
        break;
    default: break;
    }
}

// Keeps the given seconds exactly instead of reading them back from the thumb. To move both ends
// to an earlier section, seek the start first: with 30 to 40 s set, an end of 10 s is refused
// until the start lies before it.
bool PPSectionSlider::seekToStartTime(double seconds) {
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!usable_ || !(seconds >= 0 && seconds < duration_)) return false;
    startTime_ = seconds;
    const CGRect strip = frameView->frame();
    // The inner edge for the time: 12 s of 60 on a strip from 30 to 330 gives 30 + 300 * 12 / 60 =
    // 90, the inverse of adjustLeft.
    const double edge = strip.origin.x + strip.size.width * seconds / duration_;
    leftThumbView->setCenter({edge - thumbViewWidth_ / 2, leftThumbView->center().y});
    leftMaskView->setFrame(CGRectMake(strip.origin.x, strip.origin.y, edge - strip.origin.x, strip.size.height));
    startMovingLbl->setText(timeText(seconds));
    placeMovingLabels();
    adjustWindow();
    return true;
}

bool PPSectionSlider::seekToEndTime(double seconds) {
    // The full duration is a valid end, but an end equal to the start is refused, as is NaN.
    if (!usable_ || !(seconds > 0 && seconds <= duration_ && seconds > startTime_)) return false;
    endTime_ = seconds;
    const CGRect strip = frameView->frame();
    const double edge = strip.origin.x + strip.size.width * seconds / duration_;
    rightThumbView->setCenter({edge + rightThumbView->frame().size.width / 2, rightThumbView->center().y});
    rightMaskView->setFrame(CGRectMake(edge, strip.origin.y, CGRectGetMaxX(strip) - edge, strip.size.height));
    endMovingLbl->setText(timeText(seconds));
    // The labels and the window are placed from the thumbs, so these calls come after the thumb
    // has moved.
    placeMovingLabels();
    adjustWindow();
    return true;
}

// Moves the thumb by the width of one step and lets adjustLeft derive the time. A start that reads
// back slightly under 0.1 still passes, and adjustLeft clamps the result to 0.
void PPSectionSlider::leftSub() {
    if (!usable_ || !(startTime_ - kStepSeconds >= -kStepTolerance)) return;
    leftThumbView->setCenter({leftThumbView->center().x - widthPerSecond_ * kStepSeconds, leftThumbView->center().y});
    adjustLeft();
    adjustWindow();
    fire(hooks_.endEditing);
}

void PPSectionSlider::leftAdd() {
    // The shortest section limits this step: with the end at 48 s and 0.5 s reserved, 47.4 may go
    // to 47.5 but no further.
    if (!usable_ || !(startTime_ + kStepSeconds <= endTime_ - style_.reservedTime + kStepTolerance)) return;
    leftThumbView->setCenter({leftThumbView->center().x + widthPerSecond_ * kStepSeconds, leftThumbView->center().y});
    adjustLeft();
    adjustWindow();
    fire(hooks_.endEditing);
}

void PPSectionSlider::rightSub() {
    // The same limit seen from the end: with the start at 12 s, 12.6 may go to 12.5 and then
    // stops.
    if (!usable_ || !(endTime_ - kStepSeconds >= startTime_ + style_.reservedTime - kStepTolerance)) return;
    rightThumbView->setCenter({rightThumbView->center().x - widthPerSecond_ * kStepSeconds, rightThumbView->center().y});
    adjustRight();
    adjustWindow();
    fire(hooks_.endEditing);
}

void PPSectionSlider::rightAdd() {
    // Rounding may carry the thumb a hair past the strip; adjustRight then holds the end at the
    // duration.
    if (!usable_ || !(endTime_ + kStepSeconds <= duration_ + kStepTolerance)) return;
    rightThumbView->setCenter({rightThumbView->center().x + widthPerSecond_ * kStepSeconds, rightThumbView->center().y});
    adjustRight();
    adjustWindow();
    fire(hooks_.endEditing);
}
