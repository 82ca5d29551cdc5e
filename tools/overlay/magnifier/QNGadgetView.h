#pragma once
// The Magnifier's lens frame: a view showing the chosen shape over its whole
// frame. A pinch scales it about its centre only while both sides stay
// between minLength and maxLength (exclusive). Its rotation is kept beside
// the transform; getRealFrame is the frame with the rotation taken out.
// Main thread.
#include <memory>

#include "platform/ui/UIView.h"

class UIImageView;

class QNGadgetView : public UIView {
public:
    explicit QNGadgetView(CGRect frame);

    CGRect getRealFrame();
    // Sides times the factor about the centre, when they stay within bounds.
    void scaleView(double factor);
    void scaleImageView(double factor);

    double rotation() const { return rotation_; }
    double minLength() const { return minLength_; }
    void setMinLength(double length) { minLength_ = length; }
    double maxLength() const { return maxLength_; }
    void setMaxLength(double length) { maxLength_ = length; }
    const std::shared_ptr<UIImageView>& shapeImageView() const { return shapeImageView_; }

private:
    double rotation_ = 0;
    double minLength_ = 20;
    double maxLength_ = 1080;
    std::shared_ptr<UIImageView> shapeImageView_;
};
