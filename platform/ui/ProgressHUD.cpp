/*
 * Drives one shared HUD object whose overlay is moved into the key window, with a box holding an
 * indicator above a label. Each show refills and lays out the same views; dismissing fades the
 * overlay out and then detaches it. Delayed work cannot be cancelled, so it carries the generation
 * number current when it was scheduled and does nothing if a show or dismissal has raised it
 * since. The static methods are thin entries to that object, which is created on first use.
 */
#include "platform/ui/ProgressHUD.h"

#include "platform/animation/CAAnimation.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {
constexpr double kIndicatorSide = 40;
constexpr double kFadeSeconds = 0.15;

enum class Indicator { Spinner, Ring, Info, Success, Error };

// The spinner, the progress ring or a notice's symbol, drawn in white.
class IndicatorView : public UIView {
public:
    using UIView::UIView;
    // Clears the rotation before choosing whether to add it, so a ring or notice that follows a
    // spinner stands still, and a repeated spinner starts its turn anew.
    void set(Indicator kind, double progress) {
        kind_ = kind;
        progress_ = std::clamp(progress, 0.0, 1.0);
        setNeedsDisplay();
        layer()->removeAnimationForKey("spin");
        if (kind == Indicator::Spinner) {
            auto spin = CABasicAnimation::animationWithKeyPath("transform.rotation.z");
            spin->setFromValue(0.0);
            spin->setToValue(2 * std::numbers::pi);
            spin->setDuration(1);
            spin->setRepeatCount(std::numeric_limits<float>::infinity());
            layer()->addAnimation(spin, "spin");
        }
    }
    bool drawsOwnContent() const override { return true; }
    void drawRect(CGRect rect) override {
        CGContextRef context = UIGraphicsGetCurrentContext();
        if (!context) return;
        const double lineWidth = 3;
        // In the 40-point square the radius is 17; with half the 3-point line outside it the
        // stroke reaches 18.5 and stays clear of the edge. Insetting the rectangle by the line
        // width gives the full circles below the same radius as the arcs.
        const double radius = rect.size.width / 2 - lineWidth;
        const double cx = CGRectGetMidX(rect), cy = CGRectGetMidY(rect);
        context->setLineWidth(lineWidth);
        context->setLineCap(kCGLineCapRound);
        context->setLineJoin(kCGLineJoinRound);
        const double top = -std::numbers::pi / 2;
        switch (kind_) {
            case Indicator::Spinner:
                context->setRGBStrokeColor(1, 1, 1, 1);
                // Three quarters of a circle: the gap is what makes the rotation visible.
                context->addArc(cx, cy, radius, top, top + 1.5 * std::numbers::pi, false);
                context->strokePath();
                break;
            case Indicator::Ring:
                context->setRGBStrokeColor(1, 1, 1, 0.25);
                context->strokeEllipseInRect(CGRectInset(rect, lineWidth, lineWidth));
                // The arc is skipped at 0, where round caps could leave a dot. At 0.25 it sweeps a
                // quarter turn from the top over the faint full ring.
                if (progress_ > 0) {
                    context->setRGBStrokeColor(1, 1, 1, 1);
                    context->beginPath();
                    context->addArc(cx, cy, radius, top, top + 2 * std::numbers::pi * progress_, false);
                    context->strokePath();
                }
                break;
            case Indicator::Info:
                context->setRGBStrokeColor(1, 1, 1, 1);
                context->setRGBFillColor(1, 1, 1, 1);
                context->strokeEllipseInRect(CGRectInset(rect, lineWidth, lineWidth));
                context->fillEllipseInRect(CGRectMake(cx - 2, cy - radius * 0.55, 4, 4));
                context->strokeLineSegments({{cx, cy - radius * 0.15}, {cx, cy + radius * 0.55}});
                break;
            case Indicator::Success:
                context->setRGBStrokeColor(1, 1, 1, 1);
                context->beginPath();
                context->moveToPoint(cx - radius * 0.6, cy);
                context->addLineToPoint(cx - radius * 0.15, cy + radius * 0.45);
                context->addLineToPoint(cx + radius * 0.65, cy - radius * 0.45);
                context->strokePath();
                break;
            case Indicator::Error:
                context->setRGBStrokeColor(1, 1, 1, 1);
                context->strokeLineSegments({{cx - radius * 0.55, cy - radius * 0.55}, {cx + radius * 0.55, cy + radius * 0.55},
                                             {cx + radius * 0.55, cy - radius * 0.55}, {cx - radius * 0.55, cy + radius * 0.55}});
                break;
        }
    }

private:
    Indicator kind_ = Indicator::Spinner;
    double progress_ = 0;
};

// The state behind the static interface. Its callbacks capture a plain `this`, which holds because
// the single instance is never destroyed.
struct HUD {
    ProgressHUDMaskType maskType = ProgressHUDMaskTypeNone;
    double minimumDismissSeconds = 5;
    double maximumDismissSeconds = std::numeric_limits<double>::infinity();
    std::shared_ptr<UIView> overlay = std::make_shared<UIView>();
    std::shared_ptr<UIView> box = std::make_shared<UIView>();
    std::shared_ptr<IndicatorView> indicator = std::make_shared<IndicatorView>(CGRectMake(0, 0, kIndicatorSide, kIndicatorSide));
    std::shared_ptr<UILabel> label = std::make_shared<UILabel>();
    // Raised by each show that finds a window and by each effective dismissal, which makes earlier
    // scheduled actions stale.
    unsigned generation = 0;
    // Turns false when the fade begins, while the overlay is still on screen.
    bool visible = false;

    HUD() {
        box->setBackgroundColor(UIColor::colorWithWhite(0, 0.8));
        box->layer()->setCornerRadius(14);
        box->setAccessibilityIdentifier("ProgressHUD");
        label->setTextColor(UIColor::whiteColor());
        label->setFont(UIFont::systemFontOfSize(15));
        label->setTextAlignment(NSTextAlignmentCenter);
        label->setNumberOfLines(0);
        box->addSubview(indicator);
        box->addSubview(label);
        overlay->addSubview(box);
    }

    void show(Indicator kind, double progress, const std::string& text) {
        auto window = UIWindow::keyWindow();
        // Without a key window nothing changes, neither the generation nor the views.
        if (!window) return;
        ++generation;
        visible = true;
        // A notice only tells: it never holds up the screen beneath it.
        const bool notice = kind == Indicator::Info || kind == Indicator::Success || kind == Indicator::Error;
        const ProgressHUDMaskType mask = notice ? ProgressHUDMaskTypeNone : maskType;
        overlay->setFrame(window->bounds());
        overlay->setUserInteractionEnabled(mask != ProgressHUDMaskTypeNone);
        overlay->setBackgroundColor(mask == ProgressHUDMaskTypeBlack ? UIColor::colorWithWhite(0, 0.4)
                                                                     : UIColor::clearColor());
        // The key window may differ from the one used last, so the overlay is moved if needed;
        // otherwise it is raised above views added since.
        if (overlay->superview().get() != window.get()) {
            overlay->removeFromSuperview();
            window->addSubview(overlay);
        } else {
            window->bringSubviewToFront(overlay);
        }
        // A show during a fade has to bring the overlay back to full opacity at once, even when
        // called inside an animation block.
        UIView::performWithoutAnimation([&] { overlay->setAlpha(1); });
        indicator->set(kind, progress);
        label->setText(text);
        // Comes after the text is set, since the layout measures the label.
        layOut(window->bounds().size);
    }

    void layOut(CGSize screen) {
        const double margin = 16;
        CGSize textSize = CGSizeZero;
        if (!label->text().empty()) textSize = label->sizeThatFits(CGSizeMake(screen.width * 0.6, screen.height / 2));
        // Without text the box is 100 by 72 (16 + 40 + 16). A text measuring 120.4 by 17.9 gives
        // 121 + 32 = 153 wide and 16 + 40 + 8 + 18 + 16 = 98 high.
        const double width = std::max(100.0, std::ceil(textSize.width) + 2 * margin);
        const double height = margin + kIndicatorSide + (textSize.height > 0 ? 8 + std::ceil(textSize.height) : 0) + margin;
        box->setFrame(CGRectMake(std::round((screen.width - width) / 2), std::round((screen.height - height) / 2), width, height));
        indicator->setFrame(CGRectMake((width - kIndicatorSide) / 2, margin, kIndicatorSide, kIndicatorSide));
        label->setFrame(CGRectMake(margin, margin + kIndicatorSide + 8, width - 2 * margin, std::ceil(textSize.height)));
    }

    // Runs `action` after `seconds` on the media clock unless the HUD changed meanwhile.
    void after(double seconds, std::function<void()> action) {
        const unsigned expected = generation;
        // An animation of no length with a delay serves as the timer. The generation is read when
        // this is called, so a caller that raises it must do so first.
        UIView::animateWithDuration(0, seconds, 0, nullptr, [this, expected, action = std::move(action)](bool) {
            if (generation == expected) action();
        });
    }

    void dismiss() {
        if (!visible) return;
        // Raised before the removal below is scheduled, so the removal belongs to this dismissal.
        // A show during the fade raises it again, and the overlay then stays in its window.
        ++generation;
        visible = false;
        UIView::animateWithDuration(kFadeSeconds, [this] { overlay->setAlpha(0); });
        after(kFadeSeconds, [this] {
            overlay->removeFromSuperview();
            // The spinner is stopped only after the fade, so it keeps turning while it is still
            // visible.
            indicator->layer()->removeAnimationForKey("spin");
        });
    }

    void notice(Indicator kind, const std::string& text) {
        show(kind, 0, text);
        after(ProgressHUD::displayDurationForString(text), [this] { dismiss(); });
    }
};

HUD& hud() {
    static HUD* instance = new HUD;  // process-wide, never torn down after the views it holds
    return *instance;
}
}  // namespace

void ProgressHUD::setDefaultMaskType(ProgressHUDMaskType maskType) { hud().maskType = maskType; }
ProgressHUDMaskType ProgressHUD::defaultMaskType() { return hud().maskType; }
void ProgressHUD::setMinimumDismissTimeInterval(double seconds) { hud().minimumDismissSeconds = seconds; }
void ProgressHUD::setMaximumDismissTimeInterval(double seconds) { hud().maximumDismissSeconds = seconds; }

void ProgressHUD::show() { hud().show(Indicator::Spinner, 0, {}); }
void ProgressHUD::showProgress(float progress, const std::string& status) { hud().show(Indicator::Ring, progress, status); }
void ProgressHUD::showInfoWithStatus(const std::string& status) { hud().notice(Indicator::Info, status); }
void ProgressHUD::showSuccessWithStatus(const std::string& status) { hud().notice(Indicator::Success, status); }
void ProgressHUD::showErrorWithStatus(const std::string& status) { hud().notice(Indicator::Error, status); }
void ProgressHUD::dismiss() { hud().dismiss(); }

void ProgressHUD::dismissWithDelay(double delaySeconds) {
    if (!hud().visible) return;
    // Leaves the generation alone, so a dismissal already pending stays valid and the earliest one
    // wins: a notice due to go after 5 s still goes then if a delay of 10 s is asked for. The
    // first to run raises the generation and so voids the others.
    hud().after(std::max(0.0, delaySeconds), [] { hud().dismiss(); });
}

bool ProgressHUD::isVisible() { return hud().visible; }
// The label keeps its last text after a dismissal, hence the check on `visible`.
std::string ProgressHUD::status() { return hud().visible ? hud().label->text() : std::string(); }
const std::shared_ptr<UIView>& ProgressHUD::hudView() { return hud().box; }

double ProgressHUD::displayDurationForString(const std::string& status) {
    size_t characters = 0;
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so "é" counts once though
    // it takes two bytes.
    for (unsigned char c : status) characters += (c & 0xC0) != 0x80;
    const double natural = 0.5 + 0.06 * static_cast<double>(characters);
    // With the default limits 10 characters give 1.1 s, raised to 5, and 100 give 6.5 s, kept. The
    // maximum is applied last, so it wins if it is set below the minimum.
    return std::min(std::max(natural, hud().minimumDismissSeconds), hud().maximumDismissSeconds);
}
