#pragma once
// A tile of the transition picker: the effect's live preview filling the
// tile (from "trans-a.jpg" to "trans-b.jpg") and its caption over the bottom
// fifth. Selected, an orange border and caption. A tile that goes away, or is
// reused, stops its preview first. Main thread.
#include "platform/ui/UICollectionViewCell.h"

class QNTransGLView;
class UILabel;

class QNTransCell : public UICollectionViewCell {
public:
    explicit QNTransCell(CGRect frame);
    ~QNTransCell() override;

    // A new preview view in place of the old one.
    void updateTransGLView();
    void setSelected(bool selected) override;
    void stopSomething();
    void prepareForReuse() override { stopSomething(); }

    const std::shared_ptr<QNTransGLView>& transGLView() const { return transGLView_; }
    const std::shared_ptr<UILabel>& titleLbl() const { return titleLbl_; }

private:
    std::shared_ptr<QNTransGLView> transGLView_;
    std::shared_ptr<UILabel> titleLbl_;
};
