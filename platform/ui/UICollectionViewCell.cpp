/*
 * Keeps up to three full-size layers in a fixed order: background lowest, selected background
 * above it, content on top. The view setters swap a layer in the view tree, and both state setters
 * go through updateBackgrounds. layoutSubviews stretches the layers to the bounds.
 */
#include "platform/ui/UICollectionViewCell.h"

UICollectionViewCell::UICollectionViewCell(CGRect frame) : UIView(frame) {
    contentView_ = std::make_shared<UIView>(bounds());
    contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(contentView_);
}

void UICollectionViewCell::setBackgroundView(std::shared_ptr<UIView> view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // Index 0 puts it beneath the selected background, whichever of the two was set first.
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void UICollectionViewCell::setSelectedBackgroundView(std::shared_ptr<UIView> view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    if (selectedBackgroundView_) insertSubviewBelow(selectedBackgroundView_, contentView_);
    updateBackgrounds();
    setNeedsLayout();
}

void UICollectionViewCell::setSelected(bool selected) {
    selected_ = selected;
    updateBackgrounds();
}

void UICollectionViewCell::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    updateBackgrounds();
}

void UICollectionViewCell::updateBackgrounds() {
    // Either flag is enough, so ending a highlight on a selected cell leaves the view shown.
    if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!(selected_ || highlighted_));
}

void UICollectionViewCell::layoutSubviews() {
    for (auto* view : {backgroundView_.get(), selectedBackgroundView_.get(), contentView_.get()})
        if (view) view->setFrame(bounds());
}
