/*
 * Presents the preview screen over home with a composition made from a clip, once without and once
 * with an overlay image. Each pass waits for the player to be ready, checks the layout and closes
 * the screen, so the next pass can present a new one.
 */
#include "tests/shell/app/AppFixture.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/animation/AVPlayerLayer.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UIImageView.h"
#include "shell/screens/QNVidPreviewVC.h"
#include "tests/support/media/MediaFixtures.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"

namespace quillon::test {
namespace {

class VidPreview : public AppFixture {};

TEST_F(VidPreview, PlaysTheCompositionUnderItsOverlayAndCloses) {
    auto source = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string());
    for (const bool withOverlay : {false, true}) {
        auto composition = AVMutableComposition::composition();
        PPVideoUtils::addVideoAsset(source, composition);
        auto preview = std::make_shared<QNVidPreviewVC>();
        preview->setComposition(composition);
        // Derived from the composition's properties, so the video track has to be added first.
        preview->setVideoComposition(AVMutableVideoComposition::videoCompositionWithPropertiesOfAsset(composition));
        if (withOverlay) preview->setOverlayImage(UIImage::imageWithContentsOfFile(mediaFixture(MediaFixture::StillImage)));
        preview->setModalPresentationStyle(UIModalPresentationFullScreen);
        home()->presentViewController(preview, true);
        ASSERT_TRUE(driver->runUntil([&] { return preview->playerView()->playerLayer()->isReadyForDisplay(); }, 20));
        // The frame depends on where the toolbar ends. With a bottom at 107, for example, the
        // player would start at 112 and be 844 - 34 - 107 - 10 = 693 high, ending at 805.
        const double top = preview->topToolbar()->bottom();
        // Down to 5 points above the safe area's bottom line.
        EXPECT_EQ(preview->playerView()->frame(), CGRectMake(5, top + 5, 380, 844 - 34 - top - 10));
        EXPECT_EQ(preview->playerView()->composition(), composition);
        EXPECT_FALSE(preview->playerView()->audioMix());
        EXPECT_EQ(preview->overlayImageView()->bounds().size, preview->playerView()->videoPlayer()->bounds().size);
        // Two empty sizes would also be equal, so the check above needs a real width to mean
        // anything.
        EXPECT_GT(preview->overlayImageView()->bounds().size.width, 0);
        // The image view exists in both passes, and without an overlay it just has no image.
        EXPECT_EQ(preview->overlayImageView()->image() != nullptr, withOverlay);
        if (withOverlay) saveScreenshot("preview-with-overlay");
        preview->back();
        // Gives the dismissal time to finish before home is checked and used again.
        driver->advance(1);
        EXPECT_FALSE(home()->presentedViewController());
    }
}

}  // namespace
}  // namespace quillon::test
