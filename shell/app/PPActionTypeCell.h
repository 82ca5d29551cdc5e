#pragma once
// A cell of the tool-reordering grid: one tool tile filling the cell, on the
// app's dark background with rounded corners. Main thread.
#include "platform/ui/UICollectionViewCell.h"

#include <memory>

class PPActionItemView;

class PPActionTypeCell : public UICollectionViewCell {
public:
    explicit PPActionTypeCell(CGRect frame = CGRectZero);

    const std::shared_ptr<PPActionItemView>& actionItemView() const { return actionItemView_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<PPActionItemView> actionItemView_;
};
