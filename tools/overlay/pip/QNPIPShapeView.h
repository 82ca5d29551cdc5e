#pragma once
// The shape frame of the picture-in-picture screen: an image view showing
// the chosen shape stretched over its frame, with a 2-point red border while
// active, reporting single and double taps (the single tap waits for the
// double to fail). Its rotation stays 0 on this screen. Main thread.
#include <functional>

#include "platform/ui/UIImageView.h"

class QNPIPShapeView : public UIImageView {
public:
    explicit QNPIPShapeView(CGRect frame);

    // Shows the view with its border, or takes the border off.
    void becomeActive(bool active);
    // Width and height times the factor, about the centre.
    void scaleView(double factor);
    // The frame with the rotation undone.
    CGRect getRealFrame() const;

    double rotation() const { return rotation_; }
    std::function<void(QNPIPShapeView&)> didSingleTapBlock;
    std::function<void(QNPIPShapeView&)> didDoubleTapBlock;

private:
    double rotation_ = 0;
};
