#pragma once
// A cell of a collection view: a content view for the owner's subviews, an
// optional background view and a selected-background view shown while the
// cell is selected. The collection view sets `selected` and `highlighted`;
// subclasses override setSelected to change their look. A cell taken again
// from the reuse pool gets prepareForReuse first. Main thread.
#include "platform/ui/UIView.h"

#include <string>

class UICollectionViewCell : public UIView {
public:
    explicit UICollectionViewCell(CGRect frame = CGRectZero);

    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    const std::shared_ptr<UIView>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<UIView> view);
    const std::shared_ptr<UIView>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<UIView> view);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }
    virtual void prepareForReuse() {}

    void layoutSubviews() override;

private:
    void updateBackgrounds();
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UIView> backgroundView_;
    std::shared_ptr<UIView> selectedBackgroundView_;
    std::string reuseIdentifier_;
    bool selected_ = false;
    bool highlighted_ = false;
};
using UICollectionViewCellPtr = std::shared_ptr<UICollectionViewCell>;
