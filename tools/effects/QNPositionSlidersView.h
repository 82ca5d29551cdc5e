#pragma once
// The centre panel of the Distortion tool: a "Position" title, a close button
// and two slider rows ("centerX", "centerY", 0.1 to 1.0, starting at 0.5)
// that edit one position in [0, 1] x [0, 1] of the picture from its top left.
// Touching, moving and releasing a slider pass the whole position to the
// panel's three blocks. Main thread.
#include "platform/graphics/CGGeometry.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>

class QNSliderCell;
class UIButton;
class UILabel;

class QNPositionSlidersView : public UIView {
public:
    explicit QNPositionSlidersView(CGRect frame);
    ~QNPositionSlidersView() override;

    using Block = std::function<void(CGPoint position)>;
    Block beginChangeBlock;
    Block onChangingBlock;
    Block finishChangedBlock;

    double rowHeight() const { return rowHeight_; }
    CGPoint position() const { return position_; }
    const std::shared_ptr<QNSliderCell>& cellX() const { return cellX_; }
    const std::shared_ptr<QNSliderCell>& cellY() const { return cellY_; }
    const std::shared_ptr<UILabel>& lblTitle() const { return lblTitle_; }
    const std::shared_ptr<UIButton>& closeButton() const { return closeButton_; }

private:
    std::shared_ptr<QNSliderCell> makeRow(const std::string& title, bool isX);

    double rowHeight_ = 50;
    CGPoint position_{0.5, 0.5};
    std::shared_ptr<UILabel> lblTitle_;
    std::shared_ptr<UIButton> closeButton_;
    std::shared_ptr<UIView> bodyView_;
    std::shared_ptr<QNSliderCell> cellX_;
    std::shared_ptr<QNSliderCell> cellY_;
};
