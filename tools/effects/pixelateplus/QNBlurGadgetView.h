#pragma once
// The Pixelate+ shape frame: a square view whose image view (0.8 of its
// sides, centred) shows the shape. A pinch scales it about its centre only
// while both sides stay above 10 points and below the parent's width and
// height; a turn adds to its rotation, kept beside the transform.
// getRealFrame is the frame with the rotation taken out. Main thread.
#include <memory>

#include "platform/ui/UIView.h"

class UIImageView;

class QNBlurGadgetView : public UIView {
public:
    explicit QNBlurGadgetView(CGRect frame);

    CGRect getRealFrame();
    void scaleView(double factor);
    void scaleImageView(double factor);
    void rotate(double radians);

    double rotation() const { return rotation_; }
    const std::shared_ptr<UIImageView>& shapeImageView() const { return shapeImageView_; }

private:
    double rotation_ = 0;
    std::shared_ptr<UIImageView> shapeImageView_;
};
