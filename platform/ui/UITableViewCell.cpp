/*
 * Builds a table row from subviews and places them by hand. The setters store state, swap or hide
 * the view concerned and ask for a layout pass; layoutSubviews then works out the frames from the
 * bounds and from which optional views exist and are not hidden. Those hidden flags are therefore
 * what links the editing and confirmation code to the layout. The editing controls and the
 * confirmation button are made on first need, then kept and hidden or shown again. Selection and
 * highlight meet in updateBackgrounds, and the two accessory setters meet in updateAccessory.
 */
#include "platform/ui/UITableViewCell.h"

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <algorithm>

namespace {
constexpr double kCellMargin = 15;
// Used both as the initial width of the delete control and grip and as the strip layoutSubviews
// reserves for them, so the two must stay the same value.
constexpr double kControlWidth = 38;
constexpr double kAccessoryGap = 8;
constexpr double kConfirmationWidth = 82;

UIColorPtr accessoryGrey() { return UIColor::colorWithWhite(0.78, 1); }

// The accessory types' marks: a chevron or a checkmark in the tint colour.
class AccessoryMark : public UIView {
public:
    // The 13 by 13 size matters beyond drawing: layoutSubviews keeps an accessory's own size and
    // takes its width off the row. With touches disabled, a tap on the mark is left to the row.
    AccessoryMark(UITableViewCellAccessoryType type) : UIView(CGRectMake(0, 0, 13, 13)), type_(type) {
        setUserInteractionEnabled(false);
    }
    bool drawsOwnContent() const override { return true; }
    void drawRect(CGRect) override {
        CGContextRef context = UIGraphicsGetCurrentContext();
        if (!context) return;
        const CGRect b = bounds();
        context->setStrokeColor(type_ == UITableViewCellAccessoryDisclosureIndicator ? accessoryGrey()->CGColor()
                                                                                      : tintColor()->CGColor());
        context->setLineWidth(2);
        context->setLineCap(kCGLineCapRound);
        context->setLineJoin(kCGLineJoinRound);
        context->beginPath();
        // At 13 by 13 the chevron runs (4.55, 1.5), (10.4, 6.5), (4.55, 11.5), and the checkmark
        // (1.5, 7.15), (5.2, 11), (11.5, 2). The insets from the edges leave room for half the
        // line width and the round caps.
        if (type_ == UITableViewCellAccessoryDisclosureIndicator) {
            context->moveToPoint(b.size.width * 0.35, 1.5);
            context->addLineToPoint(b.size.width * 0.8, b.size.height / 2);
            context->addLineToPoint(b.size.width * 0.35, b.size.height - 1.5);
        } else {
            context->moveToPoint(1.5, b.size.height * 0.55);
            context->addLineToPoint(b.size.width * 0.4, b.size.height - 2);
            context->addLineToPoint(b.size.width - 1.5, 2);
        }
        context->strokePath();
    }

private:
    UITableViewCellAccessoryType type_;
};

// The red round control with a white bar that asks for a row's deletion.
class DeleteControl : public UIControl {
public:
    // The height of 44 is a starting value; layoutSubviews stretches the control to the row's
    // height, and drawRect centres its figure in whatever bounds result.
    DeleteControl() : UIControl(CGRectMake(0, 0, kControlWidth, 44)) {}
    bool drawsOwnContent() const override { return true; }
    void drawRect(CGRect) override {
        CGContextRef context = UIGraphicsGetCurrentContext();
        if (!context) return;
        const CGRect b = bounds();
        // In 38 by 44 bounds the centre is (19, 22), so the circle covers x 8 to 30 and y 11 to
        // 33. The bar is filled after it because later fills paint over earlier ones.
        const CGRect circle{{CGRectGetMidX(b) - 11, CGRectGetMidY(b) - 11}, {22, 22}};
        context->setRGBFillColor(1, 0.23, 0.19, 1);
        context->fillEllipseInRect(circle);
        context->setRGBFillColor(1, 1, 1, 1);
        context->fillRect({{CGRectGetMidX(b) - 6, CGRectGetMidY(b) - 1}, {12, 2}});
    }
};

// Three grey lines: the grip that moves a row.
class ReorderGrip : public UIView {
public:
    ReorderGrip() : UIView(CGRectMake(0, 0, kControlWidth, 44)) {}
    bool drawsOwnContent() const override { return true; }
    void drawRect(CGRect) override {
        CGContextRef context = UIGraphicsGetCurrentContext();
        if (!context) return;
        const CGRect b = bounds();
        context->setFillColor(accessoryGrey()->CGColor());
        // The lines are 5 apart around the middle: at a height of 44 their tops are at 16, 21 and
        // 26, and the -1 centres each 2-high line on its position.
        for (int i = -1; i <= 1; ++i) context->fillRect({{CGRectGetMidX(b) - 9, CGRectGetMidY(b) + i * 5 - 1}, {18, 2}});
    }
};
}  // namespace

// The order of addSubview calls sets the stacking: the separator is added after the content view
// and so lies above it. Frames are left to layoutSubviews.
UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(CGRectMake(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(UIColor::whiteColor());
    contentView_ = std::make_shared<UIView>(bounds());
    addSubview(contentView_);
    imageView_ = std::make_shared<UIImageView>();
    imageView_->setContentMode(UIViewContentModeScaleAspectFit);
    contentView_->addSubview(imageView_);
    textLabel_ = std::make_shared<UILabel>();
    textLabel_->setFont(UIFont::systemFontOfSize(17));
    contentView_->addSubview(textLabel_);
    // layoutSubviews picks its text layout by whether this label exists, not by the style.
    if (style_ == UITableViewCellStyleValue1) {
        detailTextLabel_ = std::make_shared<UILabel>();
        detailTextLabel_->setFont(UIFont::systemFontOfSize(17));
        detailTextLabel_->setTextColor(UIColor::colorWithWhite(0.56, 1));
        detailTextLabel_->setTextAlignment(NSTextAlignmentRight);
        contentView_->addSubview(detailTextLabel_);
    }
    separator_ = std::make_shared<UIView>();
    separator_->setBackgroundColor(UIColor::colorWithWhite(0.78, 1));
    addSubview(separator_);
}

UITableViewCell::~UITableViewCell() = default;

void UITableViewCell::setAccessoryType(UITableViewCellAccessoryType type) {
    accessoryType_ = type;
    updateAccessory();
}

void UITableViewCell::setAccessoryView(std::shared_ptr<UIView> view) {
    accessoryView_ = std::move(view);
    updateAccessory();
}

// A custom view wins over the accessory type, but the type stays stored, so clearing the custom
// view brings its mark back. The old view must leave the row first, or it would stay visible with
// nothing here pointing to it.
void UITableViewCell::updateAccessory() {
    if (shownAccessory_) shownAccessory_->removeFromSuperview();
    shownAccessory_ = accessoryView_;
    if (!shownAccessory_ && accessoryType_ != UITableViewCellAccessoryNone)
        shownAccessory_ = std::make_shared<AccessoryMark>(accessoryType_);
    if (shownAccessory_) addSubview(shownAccessory_);
    setNeedsLayout();
}

void UITableViewCell::setSelectionStyle(UITableViewCellSelectionStyle style) {
    selectionStyle_ = style;
    updateBackgrounds();
}

void UITableViewCell::setBackgroundView(std::shared_ptr<UIView> view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // Index 0 puts the view behind the rest, including a selected background that was set earlier.
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

// The view goes directly beneath the content view, hence above backgroundView. Passing null while
// the row shows its selection makes updateBackgrounds put the grey default in its place.
void UITableViewCell::setSelectedBackgroundView(std::shared_ptr<UIView> view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    if (selectedBackgroundView_) insertSubviewBelow(selectedBackgroundView_, contentView_);
    updateBackgrounds();
    setNeedsLayout();
}

void UITableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    updateBackgrounds();
}

void UITableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    updateBackgrounds();
}

void UITableViewCell::updateBackgrounds() {
    // Either flag is enough, so ending a highlight on a selected row leaves the background
    // showing.
    const bool show = (selected_ || highlighted_) && selectionStyle_ != UITableViewCellSelectionStyleNone;
    if (show && !selectedBackgroundView_) {
        auto grey = std::make_shared<UIView>(bounds());
        grey->setBackgroundColor(UIColor::colorWithWhite(0.85, 1));
        setSelectedBackgroundView(grey);  // calls back here with the view set
        // The nested call has already unhidden the new view, so nothing is left to do.
        return;
    }
    if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!show);
}

// Does nothing when the mode is unchanged, which is why setEditingStyle and setShowsReorderControl
// clear editing_ before calling it.
void UITableViewCell::setEditing(bool editing, bool animated) {
    if (editing == editing_) return;
    editing_ = editing;
    if (!editing) hideDeleteConfirmation();
    if (editing && editingStyle_ == UITableViewCellEditingStyleDelete && !editingControl_) {
        editingControl_ = std::make_shared<DeleteControl>();
        addSubview(editingControl_);
    }
    if (editing && showsReorderControl_ && !reorderControl_) {
        reorderControl_ = std::make_shared<ReorderGrip>();
        addSubview(reorderControl_);
    }
    // Recomputed even when nothing was created, since a control may remain from an earlier style
    // or an earlier editing session.
    if (editingControl_) editingControl_->setHidden(!editing || editingStyle_ != UITableViewCellEditingStyleDelete);
    if (reorderControl_) reorderControl_->setHidden(!editing || !showsReorderControl_);
    setNeedsLayout();
    // Layout runs inside the block so that the frame changes are made within the animation.
    if (animated) UIView::animateWithDuration(0.3, [this] { layoutSubviews(); });
}

void UITableViewCell::setEditingStyle(UITableViewCellEditingStyle style) {
    if (style == editingStyle_) return;
    editingStyle_ = style;
    if (editing_) {
        // Makes setEditing see a change and re-evaluate the controls. That call is virtual, so a
        // subclass override runs again too.
        editing_ = false;
        setEditing(true);
    }
}

void UITableViewCell::setShowsReorderControl(bool shows) {
    if (shows == showsReorderControl_) return;
    showsReorderControl_ = shows;
    if (editing_) {
        editing_ = false;
        setEditing(true);
    }
}

void UITableViewCell::showDeleteConfirmation(const std::string& title) {
    // The button is made once and reused; later calls just renew its title and unhide it.
    if (!deleteConfirmation_) {
        deleteConfirmation_ = std::make_shared<UIButton>();
        deleteConfirmation_->setBackgroundColor(UIColor::colorWithRed(1, 0.23, 0.19, 1));
        deleteConfirmation_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        addSubview(deleteConfirmation_);
    }
    deleteConfirmation_->setTitle(title, UIControlStateNormal);
    deleteConfirmation_->setHidden(false);
    setNeedsLayout();
    // Lays out at once, so the button has its frame before this returns.
    layoutSubviews();
}

// The button is hidden but kept, so deleteConfirmationButton() stays non-null after the first
// confirmation.
void UITableViewCell::hideDeleteConfirmation() {
    if (deleteConfirmation_) deleteConfirmation_->setHidden(true);
    setNeedsLayout();
}

void UITableViewCell::setSeparator(UIColorPtr color, double insetLeft, bool hidden) {
    separator_->setBackgroundColor(std::move(color));
    separator_->setHidden(hidden);
    separatorInsetLeft_ = insetLeft;
    setNeedsLayout();
}

// Narrows the span from left to right as controls claim its ends, then gives the remainder to the
// content view. For a 320-wide row with only a chevron, right becomes 320 - 15 - 13 = 292; the
// text then runs from 15 to 284, which is 269 wide.
void UITableViewCell::layoutSubviews() {
    const CGRect b = bounds();
    for (auto* view : {backgroundView_.get(), selectedBackgroundView_.get()})
        if (view) view->setFrame(b);
    separator_->setFrame({{separatorInsetLeft_, b.size.height - 0.5}, {std::max(0.0, b.size.width - separatorInsetLeft_), 0.5}});

    double left = 0, right = b.size.width;
    if (editingControl_ && !editingControl_->isHidden()) {
        editingControl_->setFrame({{0, 0}, {kControlWidth, b.size.height}});
        left = kControlWidth;
    }
    if (reorderControl_ && !reorderControl_->isHidden()) {
        right -= kControlWidth;
        reorderControl_->setFrame({{right, 0}, {kControlWidth, b.size.height}});
    }
    const bool confirming = deleteConfirmation_ && !deleteConfirmation_->isHidden();
    if (confirming) {
        // Starts again from the full width, dropping the grip's share: on a 320-wide row the
        // button begins at 238 and covers a grip at 282. It is brought to the front for that
        // reason.
        right = b.size.width - kConfirmationWidth;
        deleteConfirmation_->setFrame({{right, 0}, {kConfirmationWidth, b.size.height}});
        bringSubviewToFront(deleteConfirmation_);
    }
    if (shownAccessory_) {
        // In editing mode the reorder grip takes the accessory's place.
        const bool hide = confirming || (reorderControl_ && !reorderControl_->isHidden());
        shownAccessory_->setHidden(hide);
        if (!hide) {
            // The accessory keeps its own size and is centred vertically, so a custom view must be
            // sized before layout.
            const CGSize size = shownAccessory_->bounds().size;
            right -= kCellMargin + size.width;
            shownAccessory_->setFrame({{right, (b.size.height - size.height) / 2}, size});
        }
    }
    contentView_->setFrame({{left, 0}, {std::max(0.0, right - left), b.size.height}});

    // Read after the frame is set. Positions below are relative to the content view, so the shift
    // made by a delete control needs no further handling.
    const CGRect content = contentView_->bounds();
    double x = kCellMargin;
    // Text keeps clear of an accessory (a chevron) by a small gap, of the edge by the margin.
    const double textRight =
        content.size.width - (shownAccessory_ && !shownAccessory_->isHidden() ? kAccessoryGap : kCellMargin);
    if (imageView_->image()) {
        CGSize size = imageView_->image()->size();
        const double maxSide = content.size.height - 8;
        // Images are scaled down, never up, and by height alone. In a 44-high row the limit is 36,
        // so a 60 by 72 image becomes 30 by 36 and the text starts at 15 + 30 + 15 = 60.
        if (size.height > maxSide && size.height > 0) size = {size.width * maxSide / size.height, maxSide};
        imageView_->setHidden(false);
        imageView_->setFrame({{x, (content.size.height - size.height) / 2}, size});
        x += size.width + kCellMargin;
    } else {
        imageView_->setHidden(true);
    }
    const double available = std::max(0.0, textRight - x);
    if (detailTextLabel_) {
        const CGSize detail = detailTextLabel_->sizeThatFits({available, content.size.height});
        const CGSize text = textLabel_->sizeThatFits({available, content.size.height});
        // The main text keeps what it needs; the detail gets the rest.
        const double textWidth = std::min(text.width, available);
        // With 269 available and a main text of 100, the detail may take up to 161 after the gap
        // of 8. With a main text of 265 the remainder is negative and the detail shrinks to zero
        // width.
        const double detailWidth = std::min(detail.width, std::max(0.0, available - textWidth - 8));
        textLabel_->setFrame({{x, 0}, {textWidth, content.size.height}});
        detailTextLabel_->setFrame({{textRight - detailWidth, 0}, {detailWidth, content.size.height}});
    } else {
        textLabel_->setFrame({{x, 0}, {available, content.size.height}});
    }
}
