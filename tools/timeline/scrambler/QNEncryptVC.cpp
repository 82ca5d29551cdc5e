/*
 * Runs the scrambler screen around one flag, isEncrypt_, which the buttons set and the still test
 * flips. buildComposition turns the flag into a configured filter, installs it as the current one
 * and names the compositor that draws with it; preview and export both depend on that. The still
 * test bypasses the composition and draws single images through filters of its own.
 */
#include "tools/timeline/scrambler/QNEncryptVC.h"

#include "engine/export/QNRWVideoExporter.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/scrambler/QNEncryptFilter.h"
#include "tools/timeline/scrambler/QNEncryptVideoCompositor.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"

void QNEncryptVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    // buildComposition refers to the compositor by name, so the class has to be registered before
    // then.
    QNRegisterEncryptCompositorClass();
}

void QNEncryptVC::initView() {
    initTopToolbarWithAction(weakAction(*this, &QNEncryptVC::exportVideo), titleStr());
    // The work area comes before the player, whose place is measured from the work area's top.
    initWorkAreaView();
    initPlayerViewAbove(workAreaView()->top());
    if (testImageView_) testImageView_->removeFromSuperview();
    testImageView_.reset();
}

std::shared_ptr<UIButton> QNEncryptVC::doneButton() const { return topToolbar() ? topToolbar()->rightBtn() : nullptr; }

std::vector<QNToolFrameVC::ToolButton> QNEncryptVC::toolButtons() {
    return {{"btn_filters", weakAction(*this, &QNEncryptVC::decrypt)},
            {"btn_mirror_boundary", weakAction(*this, &QNEncryptVC::encrypt)},
            {"btn_mirror_boundary", weakAction(*this, &QNEncryptVC::testGL)}};
}

void QNEncryptVC::encrypt() {
    // False is the scrambling direction, with the passes taken from 7 to 30; decrypt sets true for
    // the reverse order.
    isEncrypt_ = false;
    test();
}

void QNEncryptVC::decrypt() {
    isEncrypt_ = true;
    test();
}

void QNEncryptVC::test() {
    // The still lies over the player and would hide the new preview.
    if (testImageView_) testImageView_->removeFromSuperview();
    testImageView_.reset();
    didEdited();
    if (playerView() && playerView()->playerItem()) {
        const CGSize size = newVideoSize();
        // For 1280 × 720 this is 73,728,000 bits per second.
        playerView()->playerItem()->setPreferredPeakBitRate(size.width * 80 * size.height);
    }
}

void QNEncryptVC::buildComposition() {
    if (!hasPicture()) return;
    // The compositor draws on its own queue with whatever filter is current. So the preview is
    // drained before the old filter is taken away, and the new one is fully configured before it
    // is installed.
    drainPreview();
    QNBaseFilter::setCurrFilter(nullptr);
    auto filter = std::make_shared<QNEncryptFilter>();
    filter->configByRotationMode(PPVideoUtils::getRotationModeForAsset(srcAsset()), PPVideoUtils::getSizeOfAsset(srcAsset()),
                                 static_cast<float>(CMTimeGetSeconds(srcAsset()->duration())));
    filter->setIsEncrypt(isEncrypt_);
    QNBaseFilter::setCurrFilter(filter);
    buildOneInstructionComposition("QNEncryptVideoCompositor");
}

void QNEncryptVC::testGL() {
    if (!playerView() || !playerView()->videoPlayer()) return;
    // Starting from false, the first tap makes the flag true, captures a frame and scrambles it;
    // the second makes it false and restores the kept still. Starting from true, the first tap
    // captures nothing, and without an earlier still it ends at the check below.
    isEncrypt_ = !isEncrypt_;
    if (!testImageView_) {
        testImageView_ = std::make_shared<UIImageView>(playerView()->videoPlayer()->frame());
        playerView()->addSubview(testImageView_);
    }
    if (isEncrypt_) testImage_ = PPVideoUtils::captureImageFromVideo(srcAsset(), playerView()->currTime());
    if (!testImage_) return;
    // If drawing fails, the still stays as it was and is shown unchanged.
    if (auto drawn = getFilterPreviewImage(testImage_)) testImage_ = drawn;
    testImageView_->setImage(testImage_);
}

std::shared_ptr<const UIImage> QNEncryptVC::getFilterPreviewImage(const std::shared_ptr<const UIImage>& image) const {
    if (!image || !image->CGImage()) return nullptr;
    const CVPixelBufferRef source = PPImageUtils::pixelBufferFromCGImage(image->uprightCGImage());
    if (!source) return nullptr;
    const CGSize size = CGSizeMake(static_cast<double>(CVPixelBufferGetWidth(source)),
                                   static_cast<double>(CVPixelBufferGetHeight(source)));
    const CVPixelBufferRef destination = PPOpenGLHandler::createPixelBufferWithSize(size);
    if (!destination) return nullptr;
    // The captured still is upright: no turn of the source's.
    auto filter = std::make_shared<QNEncryptFilter>();
    filter->configByRotationMode(QNRotationModeNone, size, 0);
    // testGL flips the flag before it calls this, so the opposite value is the direction wanted:
    // true on the screen scrambles the still.
    filter->setIsEncrypt(!isEncrypt_);
    return filter->drawAsBound(destination, source) ? PPImageUtils::imageWithImageBuffer(destination) : nullptr;
}

void QNEncryptVC::exportVideo() {
    if (isExporting() || !hasPicture()) return;
    stopSomething();
    // Rebuilding gives the export a new filter with the flag's present value, even if no direction
    // button was pressed.
    buildComposition();
    if (!composition_) return;
    const CGSize size = newVideoSize();
    auto exporter = std::make_shared<QNRWVideoExporter>();
    exporter->setVideoCompressionProperties({{AVVideoProfileLevelKey, AVVideoProfileLevelH264HighAutoLevel},
                                             {AVVideoMaxKeyFrameIntervalKey, 1},
                                             {AVVideoH264EntropyModeKey, AVVideoH264EntropyModeCABAC},
                                             {AVVideoAverageBitRateKey, size.width * 48 * size.height}});
    // The exporter has to be in place before exportComposition starts.
    setVideoExporter(exporter);
    exportComposition();
}
