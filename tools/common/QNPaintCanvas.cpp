#include "tools/common/QNPaintCanvas.h"

#include "engine/media/PPImageUtils.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScreen.h"
#include "widgets/overlay/QNPaletteView.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>
#include <cmath>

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
    // The canvas is one clear layer that draws itself: drawn with Cairo at the
    // screen's scale, into as many pixels as a rendering of the view has, it
    // is the picture the compositor would make of it, without the compositor's
    // GL context (and its hundreds of MB) beside the window's for the export.
    const double scale = UIScreen::mainScreen()->scale();
    const CGSize points = canvas.bounds().size;
    const auto width = static_cast<size_t>(std::max(0L, std::lround(points.width * scale)));
    const auto height = static_cast<size_t>(std::max(0L, std::lround(points.height * scale)));
    auto context = CGContext::create(nullptr, width, height, 0,
                                     kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
                                     CGContextOrigin::topLeft);
    if (!context) return nullptr;
    // In the transform the canvas reads, so that it draws its kept raster.
    context->scaleCTM(scale, scale);
    UIGraphicsPushContext(context);
    canvas.drawRect(canvas.bounds());
    UIGraphicsPopContext();
    return PPImageUtils::scaleImage(UIImage::imageWithCGImage(context->makeImage(), scale), size);
}

}  // namespace paintcanvas
