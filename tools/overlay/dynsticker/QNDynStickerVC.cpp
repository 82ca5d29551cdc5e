/*
 * Turns the stickers on screen into animated layers over the source video. Each sticker is copied,
 * and the copy is scaled by the pixel-to-point ratio, placed, and given its opacity steps and
 * picture frames. buildComposition() gathers the copies' layers under one overlay layer and builds
 * the composition from it, leaving the on-screen stickers as they are.
 */
#include "tools/overlay/dynsticker/QNDynStickerVC.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/animation/CAAnimation.h"
#include "platform/animation/CALayer.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "tools/common/QNCoreAnimationExport.h"
#include "tools/overlay/dynsticker/QNDynStickerView.h"
#include "widgets/cells/PPViewCategory.h"

#include <algorithm>

std::shared_ptr<QNDynamicStickerView> QNDynStickerVC::makeStickerView(CGRect frame) {
    return QNDynStickerView::create(frame);
}

// Gives null when the item is not a QNDynStickerView.
std::shared_ptr<QNStickerView> QNDynStickerVC::copyItemView(const QNStickerView& item) {
    const auto* sticker = dynamic_cast<const QNDynStickerView*>(&item);
    return sticker ? QNDynStickerView::copy(*sticker) : nullptr;
}

void QNDynStickerVC::addOpacitySteps(CALayer& layer, double startTime, double endTime, double duration) {
    QNAddSpanOpacitySteps(layer, startTime, endTime, duration);
}

std::vector<std::shared_ptr<CALayer>> QNDynStickerVC::createStickerLayers() {
    // The last export's copies go first, so a call without a source or cover view returns no
    // layers and leaves none of them behind.
    exportCopies_.clear();
    std::vector<std::shared_ptr<CALayer>> layers;
    if (!srcAsset() || !coverView()) return layers;
    const double ratio = ratioOfPixel2Point();
    const double videoHeight = PPVideoUtils::getSizeOfAsset(srcAsset()).height;
    for (const auto& item : allStickerViews()) {
        const auto* sticker = dynamic_cast<const QNDynStickerView*>(item.get());
        if (!sticker) continue;
        auto copy = QNDynStickerView::copy(*sticker);
        copy->becomeActive(false);
        copy->scaleView(copy->bounds(), ratio);
        // The copy shows its picture on its own layer, where the frames
        // animation and the opacity steps act.
        if (const auto& image = copy->stickerImageView()->image()) copy->layer()->setContents(image->CGImage());
        copy->stickerImageView()->setImage(nullptr);
        copy->stickerImageView()->setHidden(true);
        // Position, angle and flip are read from the sticker on screen, since the copy is already
        // scaled. The extra rotation is added to the transform the copy has.
        const auto geometry = exportGeometry(sticker->center(), PPViewCategory::getAngleOfView(*sticker),
                                             sticker->isHFlip(), ratio, videoHeight);
        copy->setCenter(geometry.center);
        if (geometry.extraRotation != 0)
            copy->setTransform(CGAffineTransformRotate(copy->transform(), geometry.extraRotation));
        addOpacitySteps(*copy->layer(), sticker->startTime(), sticker->endTime(), videoDuration());
        // A rate of 0 counts as 1, which avoids dividing by zero: 10 frames per second gives 0.1 s
        // a picture, 0 gives 1 s.
        const double rate = static_cast<double>(std::max(1ul, sticker->framePerSecond()));
        shiftImages(*copy, getImagesFromStickerView(*sticker), sticker->startTime(),
                    sticker->endTime() - sticker->startTime(), 1 / rate);
        // The layer must be taken before the move, which leaves copy null. exportCopies_ keeps the
        // view alive after the loop.
        layers.push_back(copy->layer());
        exportCopies_.push_back(std::move(copy));
    }
    return layers;
}

void QNDynStickerVC::buildComposition() {
    stopSomething();
    // Both results are cleared before the source is checked, so without a source they stay null
    // and no earlier build remains.
    composition_.reset();
    videoComposition_.reset();
    if (!srcAsset()) return;
    auto overlayLayer = CALayer::layer();
    // Layers are added in the order of allStickerViews(), so later stickers lie above earlier
    // ones.
    for (const auto& layer : createStickerLayers()) overlayLayer->addSublayer(layer);
    auto built = QNBuildSourceOverlayComposition(srcAsset(), videoFrameRate(), overlayLayer);
    composition_ = built.composition;
    videoComposition_ = built.videoComposition;
}
