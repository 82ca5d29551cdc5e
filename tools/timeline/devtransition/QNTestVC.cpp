/*
 * Shows a looping transition in a square view owned by this screen. Loading builds the toolbar,
 * then the preview beneath it, then starts playback; disappearing or destruction stops the loop
 * again.
 */
#include "tools/timeline/devtransition/QNTestVC.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "shell/app/QNAppCommon.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/devtransition/QNTestTransGLView.h"
#include "widgets/panels/PPTopToolbar.h"

void QNRegisterTestVC() { ClassRegistry<UIViewController>::registerClass<QNTestVC>("QNTestVC"); }

QNTestVC::~QNTestVC() {
    if (transGLView_) transGLView_->stop();
}

void QNTestVC::viewDidLoad() {
    QNBaseVC::viewDidLoad();
    initView();
}

void QNTestVC::viewDidDisappear(bool animated) {
    QNBaseVC::viewDidDisappear(animated);
    // The timer would keep the view drawing after the screen has gone.
    if (transGLView_) transGLView_->stop();
}

// The order matters: updateTransGLView places the square at the toolbar's bottom edge and creates
// the view that startPlay is then called on.
void QNTestVC::initView() {
    initTopToolbar();
    updateTransGLView();
    transGLView_->startPlay();
}

void QNTestVC::initTopToolbar() {
    QNBaseVC::initTopToolbar(QNAppCommon::getLocalizedString(""), toolbarButton("cancelIcon", weakAction(*this, &QNTestVC::back)),
                             nullptr);
}

// Replaces any earlier preview, which is reset and taken out of the view tree before the shared
// pointer moves to the new one.
void QNTestVC::updateTransGLView() {
    if (transGLView_) {
        transGLView_->reset();
        transGLView_->removeFromSuperview();
    }
    const double W = view()->bounds().size.width;
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    transGLView_ = std::make_shared<QNTestTransGLView>(CGRectMake(0, top, W, W));
    view()->addSubview(transGLView_);
    transGLView_->fromImage = UIImage::imageNamed("trans-a.jpg");
    transGLView_->toImage = UIImage::imageNamed("trans-b.jpg");
    // The drawing size is in pixels, points times the view's scale: a 390 point square at scale 3
    // gives 1170 x 1170.
    transGLView_->pixelWidth = transGLView_->width() * transGLView_->contentScaleFactor();
    transGLView_->pixelHeight = transGLView_->height() * transGLView_->contentScaleFactor();
    transGLView_->layer()->setBorderWidth(2);
    transGLView_->layer()->setBorderColor(UIColor::clearColor()->CGColor());
}

void QNTestVC::back() { dismissViewControllerAnimated(true); }
