/*
 * Gives a screen its dark background on load and, on request, a toolbar pushed below the top
 * inset, with a filler strip above it.
 */
#include "shell/app/QNScreenBase.h"

#include "platform/graphics/UIColor.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIWindow.h"
#include "widgets/panels/PPTopToolbar.h"

void QNScreenBase::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::colorWithHexString("212121"));
}

void QNScreenBase::initTopToolbar(const std::optional<std::string>& title, std::shared_ptr<UIButton> leftBtn,
                                  std::shared_ptr<UIButton> rightBtn) {
    if (!title && !leftBtn && !rightBtn) return;
    auto window = UIWindow::keyWindow();
    const UIEdgeInsets insets = window ? window->safeAreaInsets() : UIEdgeInsets{};
    // The top inset counts only when there is a bottom one: insets 44 and 34 put the bar at 44,
    // insets 20 and 0 at 0.
    const double y = insets.bottom > 0 ? insets.top : 0;
    topToolbar_ = std::make_shared<PPTopToolbar>(CGRectMake(0, y, view()->bounds().size.width, kTopToolbarHeight));
    view()->addSubview(topToolbar_);
    topToolbar_->initTopToolbar(title, std::move(leftBtn), std::move(rightBtn));
    // Covers the gap above the bar in its own colour.
    if (insets.bottom > 0 && insets.top > 0) {
        auto filler = std::make_shared<UIView>(CGRectMake(0, 0, view()->bounds().size.width, insets.top));
        filler->setBackgroundColor(topToolbar_->backgroundColor());
        view()->addSubview(filler);
    }
}
