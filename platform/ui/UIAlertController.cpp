/*
 * Shows an alert or an action sheet over a dimmed backdrop and runs the handler of the chosen
 * action. loadView() makes the backdrop, and build() fills it with boxes and buttons and gives it
 * a closure that computes their frames on each layout pass. Adding an action once the view is
 * loaded builds the boxes anew. Button taps, and taps beside a sheet, lead to performAction(),
 * which accepts one answer per appearance and calls the handler after the dismissal.
 */
#include "platform/ui/UIAlertController.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>

namespace {
constexpr double kAlertWidth = 270;
constexpr double kPadding = 16;
constexpr double kAlertButtonHeight = 44;
constexpr double kSheetButtonHeight = 57;
constexpr double kSheetMargin = 8;
constexpr double kSeparator = 0.5;
constexpr double kAlertFadeSeconds = 0.2;

// The dimmed backdrop: lays out the alert's boxes and reports taps that land
// on the backdrop itself (outside every box).
class AlertBackdrop : public UIView {
public:
    // Set by build() and replaced at each rebuild, so that it refers to the current boxes.
    std::function<void(CGRect)> layout;
    std::function<void(CGPoint)> tapped;
    void layoutSubviews() override {
        if (layout) layout(bounds());
    }
    // Left empty so that a touch ends here; in UIKit the default would pass it on up the responder
    // chain.
    void touchesBegan(const UITouchSet&, UIEvent*) override {}
    void touchesEnded(const UITouchSet& touches, UIEvent*) override {
        if (tapped && !touches.empty()) tapped(touches.front()->locationInView(this));
    }
};

std::shared_ptr<UILabel> makeLabel(const std::string& text, UIFontPtr font, UIColorPtr colour) {
    auto label = std::make_shared<UILabel>();
    label->setText(text);
    label->setFont(std::move(font));
    label->setTextColor(std::move(colour));
    label->setTextAlignment(NSTextAlignmentCenter);
    // Zero means no limit on lines, so a long text wraps and sizeThatFits() returns its full
    // height.
    label->setNumberOfLines(0);
    return label;
}
}  // namespace

UIAlertAction::UIAlertAction(std::string title, UIAlertActionStyle style, Handler handler)
    : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

std::shared_ptr<UIAlertAction> UIAlertAction::actionWithTitle(std::string title, UIAlertActionStyle style,
                                                               Handler handler) {
    return std::make_shared<UIAlertAction>(std::move(title), style, std::move(handler));
}

UIAlertController::UIAlertController(std::string title, std::string message, UIAlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
    setTitle(std::move(title));
    setModalPresentationStyle(UIModalPresentationOverFullScreen);
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitle(std::string title, std::string message,
                                                                               UIAlertControllerStyle style) {
    return std::make_shared<UIAlertController>(std::move(title), std::move(message), style);
}

// Keeps at most one cancel action: a second one is dropped without notice, as is a null. Once the
// view is loaded the boxes are rebuilt to show the new button.
void UIAlertController::addAction(const UIAlertActionPtr& action) {
    if (!action) return;
    const bool cancel = action->style() == UIAlertActionStyleCancel;
    if (cancel && std::any_of(actions_.begin(), actions_.end(),
                              [](const auto& a) { return a->style() == UIAlertActionStyleCancel; }))
        return;
    actions_.push_back(action);
    if (isViewLoaded()) build();
}

void UIAlertController::loadView() {
    auto backdrop = std::make_shared<AlertBackdrop>();
    backdrop->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    // The backdrop belongs to this controller, so a strong reference in its closure would be a
    // cycle that keeps both alive. The lock holds the controller for the length of the call.
    std::weak_ptr<UIViewController> weakSelf = shared_from_this();
    backdrop->tapped = [this, weakSelf](CGPoint p) {
        auto self = weakSelf.lock();
        if (!self || style_ != UIAlertControllerStyleActionSheet) return;
        // Touches on a box but not on a button, such as on the title, can travel up to the
        // backdrop, so they are told apart by position. Point and frames are both in the
        // backdrop's coordinates.
        for (const auto& box : {box_, cancelBox_})
            if (box && CGRectContainsPoint(box->frame(), p)) return;
        // A tap outside a sheet counts as its cancel action; a sheet without one stays open.
        for (const auto& action : actions_)
            if (action->style() == UIAlertActionStyleCancel) return performAction(action);
    };
    // Must come before build(), which reaches the backdrop through view().
    setView(backdrop);
    build();
}

std::shared_ptr<UIButton> UIAlertController::makeButton(const UIAlertActionPtr& action) {
    auto button = std::make_shared<UIButton>();
    button->setBackgroundColor(UIColor::colorWithWhite(0.98, 1));
    button->setTitle(action->title(), UIControlStateNormal);
    UIColorPtr colour = UIColor::colorWithRed(0, 122 / 255.0, 1, 1);
    if (action->style() == UIAlertActionStyleDestructive) colour = UIColor::colorWithRed(1, 59 / 255.0, 48 / 255.0, 1);
    // Checked last, so that grey wins over the red of a destructive action that is disabled.
    if (!action->isEnabled()) colour = UIColor::colorWithWhite(0.6, 1);
    button->setTitleColor(colour, UIControlStateNormal);
    const double size = style_ == UIAlertControllerStyleAlert ? 17 : 20;
    button->titleLabel()->setFont(action->style() == UIAlertActionStyleCancel ? UIFont::boldSystemFontOfSize(size)
                                                                               : UIFont::systemFontOfSize(size));
    button->setEnabled(action->isEnabled());
    std::weak_ptr<UIViewController> weakSelf = shared_from_this();
    // The button does not own its action; the controller's list does.
    std::weak_ptr<UIAlertAction> weakAction = action;
    button->addTarget(
        [this, weakSelf, weakAction](UIControl&, UIControlEvents) {
            auto self = weakSelf.lock();
            if (auto a = weakAction.lock(); self && a) performAction(a);
        },
        UIControlEventTouchUpInside);
    return button;
}

void UIAlertController::build() {
    // The cast holds because loadView() installs an AlertBackdrop as the view. The old boxes are
    // taken out first, or a rebuild would stack new ones on top of them.
    auto* backdrop = static_cast<AlertBackdrop*>(view().get());
    for (const auto& box : {box_, cancelBox_})
        if (box) box->removeFromSuperview();
    box_ = std::make_shared<UIView>();
    cancelBox_ = nullptr;
    const bool alert = style_ == UIAlertControllerStyleAlert;
    // Separators are the box's colour showing between the buttons.
    box_->setBackgroundColor(UIColor::colorWithWhite(0.8, 1));
    box_->layer()->setCornerRadius(alert ? 13 : 14);
    box_->setClipsToBounds(true);
    auto header = std::make_shared<UIView>();
    header->setBackgroundColor(UIColor::colorWithWhite(0.98, 1));
    box_->addSubview(header);
    std::shared_ptr<UILabel> titleLabel;
    std::shared_ptr<UILabel> messageLabel;
    if (!title().empty())
        titleLabel = makeLabel(title(), alert ? UIFont::boldSystemFontOfSize(17) : UIFont::boldSystemFontOfSize(13),
                               alert ? UIColor::blackColor() : UIColor::colorWithWhite(0.45, 1));
    if (!message_.empty())
        messageLabel = makeLabel(message_, UIFont::systemFontOfSize(13), alert ? UIColor::blackColor()
                                                                                : UIColor::colorWithWhite(0.45, 1));
    for (const auto& label : {titleLabel, messageLabel})
        if (label) header->addSubview(label);

    std::vector<std::shared_ptr<UIButton>> buttons;
    std::shared_ptr<UIButton> cancelButton;
    UIAlertActionPtr cancelAction;
    // Sets the cancel button aside, so that its place does not depend on when it was added. The
    // others keep the order they were added in.
    for (const auto& action : actions_) {
        if (action->style() == UIAlertActionStyleCancel) {
            cancelAction = action;
            cancelButton = makeButton(action);
        } else {
            buttons.push_back(makeButton(action));
        }
    }
    // Two actions sit side by side (cancel on the left); otherwise the cancel
    // action is the last of the stack, or apart below it in a sheet.
    const bool sideBySide = alert && actions_.size() == 2;
    if (cancelButton) {
        if (!alert) {
            cancelBox_ = std::make_shared<UIView>();
            cancelBox_->layer()->setCornerRadius(14);
            cancelBox_->setClipsToBounds(true);
            cancelBox_->addSubview(cancelButton);
        } else if (sideBySide) {
            buttons.insert(buttons.begin(), cancelButton);
        } else {
            buttons.push_back(cancelButton);
        }
    }
    for (const auto& button : buttons) box_->addSubview(button);
    backdrop->addSubview(box_);
    if (cancelBox_) backdrop->addSubview(cancelBox_);

    std::weak_ptr<UIView> weakHeader = header;
    std::weak_ptr<UIViewController> weakSelf = shared_from_this();
    // Runs at each layout pass, so the boxes follow changes of size and safe area. It keeps the
    // buttons and labels of this build, but only weak references to the header and the controller.
    backdrop->layout = [this, weakSelf, alert, sideBySide, buttons, cancelButton, titleLabel, messageLabel,
                        weakHeader](CGRect bounds) {
        auto self = weakSelf.lock();
        auto header = weakHeader.lock();
        if (!self || !header) return;
        UIEdgeInsets safe{};
        if (auto* window = view()->window()) safe = window->safeAreaInsets();
        // A sheet on a screen 375 wide is 359 wide; from 416 upwards it stays at 400.
        const double width = alert ? kAlertWidth : std::min(bounds.size.width - 2 * kSheetMargin, 400.0);
        const double buttonHeight = alert ? kAlertButtonHeight : kSheetButtonHeight;
        const double textWidth = width - 2 * kPadding;
        double y = kPadding;
        for (const auto& label : {titleLabel, messageLabel}) {
            if (!label) continue;
            // The huge height leaves only the width as a limit.
            const CGSize size = label->sizeThatFits({textWidth, 1e6});
            label->setFrame(CGRectMake(kPadding, y, textWidth, size.height));
            y += size.height + 4;
        }
        const bool hasHeader = titleLabel || messageLabel;
        // Takes back the gap added after the last label and puts the padding there. A title 20
        // high and a message 16 high bring y to 60, which gives a header of 72.
        const double headerHeight = hasHeader ? y - 4 + kPadding : 0;
        header->setFrame(CGRectMake(0, 0, width, headerHeight));
        double buttonsTop = hasHeader ? headerHeight + kSeparator : 0;
        if (sideBySide) {
            // In an alert 270 wide each half is 134.75, and the second button starts at 135.25,
            // leaving the half-point line between them.
            const double half = (width - kSeparator) / 2;
            buttons[0]->setFrame(CGRectMake(0, buttonsTop, half, buttonHeight));
            buttons[1]->setFrame(CGRectMake(half + kSeparator, buttonsTop, half, buttonHeight));
            buttonsTop += buttonHeight;
        } else {
            for (size_t i = 0; i < buttons.size(); ++i) {
                buttons[i]->setFrame(CGRectMake(0, buttonsTop, width, buttonHeight));
                // No separator after the last button: three in an alert take 3 × 44 + 2 × 0.5 =
                // 133.
                buttonsTop += buttonHeight + (i + 1 < buttons.size() ? kSeparator : 0);
            }
        }
        // Without buttons the separator under the header is left out of the height as well.
        const double boxHeight = buttons.empty() ? headerHeight : buttonsTop;
        const double left = (bounds.size.width - width) / 2;
        if (alert) {
            box_->setFrame(CGRectMake(left, (bounds.size.height - boxHeight) / 2, width, boxHeight));
            return;
        }
        // Uses the larger of the safe area and the margin, not their sum: an inset of 34 gives 34,
        // an inset of 0 gives 8.
        double bottom = bounds.size.height - std::max(safe.bottom, kSheetMargin);
        if (cancelBox_) {
            cancelBox_->setFrame(CGRectMake(left, bottom - buttonHeight, width, buttonHeight));
            cancelButton->setFrame(CGRectMake(0, 0, width, buttonHeight));
            // The main box ends one margin above the cancel box, 57 + 8 = 65 higher than it would
            // without one.
            bottom -= buttonHeight + kSheetMargin;
        }
        box_->setFrame(CGRectMake(left, bottom - boxHeight, width, boxHeight));
        // A sheet with only a cancel action and no texts has nothing to show in its main box.
        box_->setHidden(boxHeight <= 0);
    };
    // Placing the new boxes is left to the next layout pass, which calls the closure set above.
    backdrop->setNeedsLayout();
}

void UIAlertController::viewWillAppear(bool animated) {
    // Lets a controller that has been answered once be presented and answered again.
    acted_ = false;
    if (!animated) return;
    view()->setAlpha(0);
    // The animation block holds the view itself, not the controller.
    const UIViewPtr backdrop = view();
    UIView::animateWithDuration(kAlertFadeSeconds, [backdrop] { backdrop->setAlpha(1); });
}

void UIAlertController::performAction(const UIAlertActionPtr& action) {
    // A disabled action returns before the flag is raised, so it does not use up the one answer.
    // Once raised, the flag ignores further taps while the alert is fading away.
    if (acted_ || !action || !action->isEnabled()) return;
    acted_ = true;
    // Captured by the completion, so that the controller lives until the handler has run, even if
    // the presenter lets go of it during the dismissal.
    auto self = shared_from_this();
    // Dismissed first, so that the handler finds the presenter free to present again.
    dismissViewControllerAnimated(true, [self, action] {
        if (action->handler()) action->handler()(*action);
    });
}
