#include "tools/common/QNPaintCanvas.h"

#include "engine/media/PPImageUtils.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "widgets/cells/PPViewCategory.h"
#include "widgets/overlay/QNPaletteView.h"
#include "widgets/player/KKVideoPlayerView.h"

namespace paintcanvas {

std::shared_ptr<QNPaletteView> addToPlayer(KKVideoPlayerView& player, std::function<void(UIGestureRecognizer&)> pan,
                                           std::function<void(QNPaletteView&)> didStroke) {
    const auto& picture = player.videoPlayer();
    auto canvas = std::make_shared<QNPaletteView>(
        CGRectMake(0, 0, picture->bounds().size.width, picture->bounds().size.height));
    canvas->setBackgroundColor(UIColor::clearColor());
    canvas->setUserInteractionEnabled(true);
    picture->addSubview(canvas);
    canvas->addGestureRecognizer(std::make_shared<ImmediatePanGestureRecognizer>(std::move(pan)));
    canvas->setDidStrokeBlock(std::move(didStroke));
    return canvas;
}

void drawWithPan(QNPaletteView& canvas, UIGestureRecognizer& gesture, CGPoint& beginPoint, const UIColorPtr& colour,
                 int width) {
    auto& pan = static_cast<ImmediatePanGestureRecognizer&>(gesture);
    switch (gesture.state()) {
        case UIGestureRecognizerStateBegan:
            beginPoint = pan.beginPoint;
            canvas.startDrawLine();
            canvas.setupLineColor(colour);
            canvas.setupLineWidth(width);
            canvas.drawLine2Point(beginPoint);
            break;
        case UIGestureRecognizerStateEnded: canvas.endDrawLine(); break;
        default: {
            // The canvas shows again only the segment this point adds.
            const CGPoint move = pan.translationInView(pan.view());
            canvas.drawLine2Point({beginPoint.x + move.x, beginPoint.y + move.y});
            break;
        }
    }
}

void showInsideSection(QNPaletteView& canvas, double seconds, double duration, double start, double end) {
    if (!(seconds >= 0 && seconds <= duration)) return;
    canvas.setHidden(!(start <= seconds && seconds <= end));
}

UIImagePtr renderAtSize(QNPaletteView& canvas, CGSize size) {
    const bool hidden = canvas.isHidden();
    canvas.setHidden(false);
    auto drawn = PPViewCategory::imageByRenderingView(canvas);
    canvas.setHidden(hidden);
    if (!drawn) return nullptr;
    return PPImageUtils::scaleImage(std::const_pointer_cast<UIImage>(drawn), size);
}

}  // namespace paintcanvas
