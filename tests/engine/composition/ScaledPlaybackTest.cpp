// A player shown in a layer renders its composition at the size the layer is
// drawn at in device pixels, follows a resize, and an export of the same
// composition keeps the full render size.
#include <gtest/gtest.h>

#include <atomic>

#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/composition/PPVideoCompositorClasses.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/animation/AVPlayerLayer.h"
#include "platform/animation/CARenderer.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/media/AVVideoComposition.h"
#include "tests/engine/composition/CompositorTestSupport.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/MediaFixtures.h"

namespace {

using quillon::test::MediaFixture;

// The 160x90 upright clip stored turned a quarter, copied upright by the
// filter compositor (no filter installed).
struct UprightCopy {
    std::shared_ptr<AVURLAsset> asset =
        AVURLAsset::URLAssetWithURL(quillon::test::mediaFixture(MediaFixture::Rotated90).string());
    std::shared_ptr<AVMutableVideoComposition> videoComposition = AVMutableVideoComposition::videoComposition();

    UprightCopy() {
        PPRegisterVideoCompositorClasses();
        QNBaseFilter::setCurrFilter(nullptr);
        const auto track = PPVideoUtils::firstVideoTrack(asset);
        videoComposition->setRenderSize(PPVideoUtils::getSizeOfAsset(asset));
        videoComposition->setFrameDuration(CMTimeMake(1, 25));
        videoComposition->setCustomVideoCompositorClass("PPFilterVideoCompositor");
        auto instruction =
            PPVideoCompositionInstruction::initTrackID(0, {track->trackID()}, CMTimeRangeMake(kCMTimeZero, asset->duration()));
        instruction->setBackgroundTrackID(track->trackID());
        instruction->setNeedTransform(1);
        instruction->setTransform(PPVideoUtils::getTransformForLB(track));
        videoComposition->setInstructions({instruction});
    }
};

// A window of the layer's size at two pixels per point.
struct Window {
    std::shared_ptr<CARenderer> renderer = CARenderer::create();
    CALayerPtr root = CALayer::layer();
    std::shared_ptr<AVPlayerLayer> layer = std::make_shared<AVPlayerLayer>();

    Window() { root->addSublayer(layer); }
    void drawAtPointSize(double width, double height) {
        root->setFrame(CGRectMake(0, 0, width, height));
        layer->setFrame(CGRectMake(0, 0, width, height));
        CVPixelBufferRef target = makeSolidBuffer(size_t(2 * width), size_t(2 * height), {});
        CARenderer::Options options;
        options.scale = 2;
        ASSERT_TRUE(renderer->render(root, 0, target, options));
    }
};

CGSize shownSize(const AVPlayer& player) {
    CVPixelBufferRef frame = player.videoOutput()->copyPixelBuffer();
    if (!frame) return CGSizeZero;
    EXPECT_TRUE(quillon::test::isUpright(frame));
    return CGSizeMake(double(CVPixelBufferGetWidth(frame)), double(CVPixelBufferGetHeight(frame)));
}

TEST(ScaledPlayback, PlayerFramesFollowTheLayersPixelSizeAndExportsKeepTheRenderSize) {
    UprightCopy clip;
    ASSERT_EQ(clip.videoComposition->renderSize().width, 160);
    auto item = AVPlayerItem::playerItemWithAsset(clip.asset);
    item->setVideoComposition(clip.videoComposition);
    AVPlayerOptions options;
    options.virtualClock = true;
    auto player = AVPlayer::playerWithPlayerItem(item, options);
    ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return item->status() != AVPlayerItemStatusUnknown; }, 10));
    Window window;
    window.layer->setPlayer(player);

    struct Case {
        double pointWidth, pointHeight;
        CGSize frame;
    };
    // Fit at two pixels per point; a layer bigger than the video gets its full size.
    const Case cases[] = {{40, 22.5, CGSizeMake(80, 45)},
                          {48, 27, CGSizeMake(96, 54)},
                          {24, 40, CGSizeMake(48, 27)},
                          {200, 120, CGSizeMake(160, 90)}};
    player->play();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pointWidth) + " x " + std::to_string(c.pointHeight) + " points");
        // The one-second clip plays from its start, its queue full of frames of the old size.
        player->seekToTime(kCMTimeZero);
        for (int step = 0; step < 3; ++step) player->advanceVirtualClock(0.04);
        window.drawAtPointSize(c.pointWidth, c.pointHeight);
        EXPECT_EQ(player->videoDisplaySize().width, 2 * c.pointWidth);
        // Frames queued before the resize (up to 16 of this size) are shown first.
        for (int step = 0; step < 20; ++step) player->advanceVirtualClock(0.04);
        const CGSize shown = shownSize(*player);
        EXPECT_EQ(shown.width, c.frame.width);
        EXPECT_EQ(shown.height, c.frame.height);
    }
    player->pause();

    window.drawAtPointSize(40, 22.5);
    auto session = AVAssetExportSession::exportSessionWithAsset(clip.asset, AVAssetExportPresetHighestQuality);
    ASSERT_TRUE(session);
    const auto out = quillon::test::testHome() / "scaled-playback-export.mp4";
    std::filesystem::remove(out);
    session->setOutputURL(out.string());
    session->setOutputFileType(AVFileTypeMPEG4);
    session->setVideoComposition(item->videoComposition()->copy());
    std::atomic<bool> done{false};
    session->exportAsynchronouslyWithCompletionHandler([&] { done = true; });
    ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return done.load(); }, 120));
    ASSERT_EQ(session->status(), AVAssetExportSessionStatus::Completed);
    const auto exported = PPVideoUtils::firstVideoTrack(AVURLAsset::URLAssetWithURL(out.string()));
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->naturalSize().width, 160);
    EXPECT_EQ(exported->naturalSize().height, 90);
}

}  // namespace
