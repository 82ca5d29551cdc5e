#pragma once
// A frame the user drags, scales and rotates over the preview: an orange
// bordered container (subclasses put their content in it), a delete handle at
// the top left and a resize-and-rotate handle at the bottom right, 30 x 30.
//
// Moving keeps at least 30 points of the frame inside the superview on every
// side and hides the handles meanwhile; the resize handle sets the scale (at
// least 0.2, the distance of the finger from the centre over its distance at
// the start) and the rotation (the turn of the finger about the centre). A
// resize that starts at the centre keeps the scale. The container's border
// stays 1 point wide on screen at any scale. The delete handle removes the
// frame from its superview and calls no block. Touches on the margin outside
// the container go to the views below. Main thread; one resize gesture at a
// time in the process (its start distance and angle are shared).
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>

class UIGestureRecognizer;

class PPGadgetView : public UIView {
public:
    using Block = std::function<void(PPGadgetView&)>;
    explicit PPGadgetView(CGRect frame);
    // Builds the views; call once after construction (make_shared first).
    virtual void initView();
    void initGestures();

    void hiddenBtn(bool hidden) { hiddenBtn(hidden, false); }
    // Clear border with style true, orange with false.
    void hiddenBtn(bool hidden, bool containerStyle);
    double scale() const { return scale_; }
    void setScale(double scale);
    void updateContainerWithBorderWidth(double borderWidth, double cornerRadius);
    void resizeViewByContainer();

    void viewDidPan(UIGestureRecognizer& recognizer);
    void didResizedPan(UIGestureRecognizer& recognizer);
    void didDeletedTap(UIGestureRecognizer& recognizer);
    void viewDidTap(UIGestureRecognizer&) {}

    std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event) override;

    double arg() const { return arg_; }
    void setArg(double radians) { arg_ = radians; }
    CGPoint initialPoint() const { return initialPoint_; }
    void setInitialPoint(CGPoint point) { initialPoint_ = point; }
    double initialArg() const { return initialArg_; }
    void setInitialArg(double radians) { initialArg_ = radians; }
    double initialScale() const { return initialScale_; }
    void setInitialScale(double scale) { initialScale_ = scale; }
    double btnW() const { return btnW_; }
    void setBtnW(double width) { btnW_ = width; }
    double btnH() const { return btnH_; }
    void setBtnH(double height) { btnH_ = height; }
    const std::shared_ptr<UIView>& containerView() const { return containerView_; }
    void setContainerView(std::shared_ptr<UIView> view) { containerView_ = std::move(view); }
    const std::shared_ptr<UIImageView>& deleteView() const { return deleteView_; }
    void setDeleteView(std::shared_ptr<UIImageView> view) { deleteView_ = std::move(view); }
    const std::shared_ptr<UIImageView>& resizeView() const { return resizeView_; }
    void setResizeView(std::shared_ptr<UIImageView> view) { resizeView_ = std::move(view); }
    void setBeginMoveBlock(Block block) { beginMoveBlock_ = std::move(block); }
    void setDidMovedBlock(Block block) { didMovedBlock_ = std::move(block); }
    void setDidResizedBlock(Block block) { didResizedBlock_ = std::move(block); }

protected:
    std::shared_ptr<UIView> containerView_;
    std::shared_ptr<UIImageView> deleteView_;
    std::shared_ptr<UIImageView> resizeView_;
    double btnW_ = 30, btnH_ = 30;
    double reservedWidth_ = 30, reservedHeight_ = 30;
    double cornerRadius_ = 0;
    double scale_ = 1;
    double arg_ = 0;
    CGPoint initialPoint_{};
    double initialArg_ = 0, initialScale_ = 1;
    Block beginMoveBlock_, didMovedBlock_, didResizedBlock_;
};

// A gadget frame without delete handle showing a shape image in its container.
class QNShapeGadgetView : public PPGadgetView {
public:
    using PPGadgetView::PPGadgetView;
    void initView() override;
    void initShapeView();
    // The frame without the rotation.
    CGRect getRealFrame();
    const std::shared_ptr<UIImageView>& shapeView() const { return shapeView_; }

private:
    std::shared_ptr<UIImageView> shapeView_;
};

// Makes and builds a gadget frame of the given kind.
template <class Gadget>
std::shared_ptr<Gadget> makeGadget(CGRect frame) {
    auto gadget = std::make_shared<Gadget>(frame);
    gadget->initView();
    return gadget;
}
