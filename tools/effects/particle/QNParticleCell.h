#pragma once
// A cell of the template grid: the template's live preview filling the cell
// and its number over the bottom fifth; selected, an orange border and title.
#include "platform/ui/UICollectionViewCell.h"

class QNParticleGLView;
class UILabel;

class QNParticleCell : public UICollectionViewCell {
public:
    explicit QNParticleCell(CGRect frame);
    void updateParticleGLView();
    void setSelected(bool selected) override;

    const std::shared_ptr<QNParticleGLView>& particleGLView() const { return particleGLView_; }
    const std::shared_ptr<UILabel>& titleLbl() const { return titleLbl_; }

private:
    std::shared_ptr<QNParticleGLView> particleGLView_;
    std::shared_ptr<UILabel> titleLbl_;
};
