// Rotate+ and the scrambler in the reference gallery
// (tests/support/ui/ReferenceGallery.h), at 1x, 2x and 3x.
#include "tests/tools/timeline/GeometryToolFixture.h"

#include "tests/support/ui/ReferenceGallery.h"

#include "engine/gl/QNBaseFilter.h"
#include "platform/ui/UIButton.h"
#include "tools/timeline/rotate3d/QNRotate3DVC.h"
#include "tools/timeline/scrambler/QNEncryptVC.h"

namespace quillon::test {
namespace {

// Both tests bring up one tool on the same short clip, change something that shows, give the
// screen time to settle and compare it with a stored picture from the folder resolved here. The
// fixture supplies the driver, the navigation controller and the clip. One screen is opened from
// its tile, the other is built directly and pushed, so the second has to wait for its player
// itself.
const std::filesystem::path& references() {
    static const std::filesystem::path path = sourcePath("tests/tools/timeline/references");
    return path;
}

// A test for each screen, so that the two run side by side.
class GLCompositorGalleryTest : public GeometryToolFixture {
protected:
    std::shared_ptr<AVAsset> galleryClip() {
        return libraryClip({.width = 160, .height = 90, .frameCount = 5}, "gallery.mp4");
    }
};

TEST_F(GLCompositorGalleryTest, RotatePlus) {
    const auto source = galleryClip();
    auto rotate = openFromTile<QNRotate3DVC>(source, "QNRotate3DVC");
    ASSERT_TRUE(rotate);
    driver->tap(*rotate->toolbarButtons()[2]);
    rotate->ySlider()->setValue(30);
    // As in UIKit, setValue sends no action, so without this event the tool would not learn of the
    // 30.
    rotate->ySlider()->sendActionsForControlEvents(UIControlEventValueChanged);
    driver->advance(0.3);
    expectGalleryEntry(*driver, "rotate3d-screen", references());
    navigation().popToRootViewControllerAnimated(false);
    driver->advance(0.2);
}

TEST_F(GLCompositorGalleryTest, TheScrambler) {
    const auto source = galleryClip();
    const std::string path = pushWorkspace(source);
    auto scrambler = std::dynamic_pointer_cast<QNEncryptVC>(makeToolScreen(
        "QNEncryptVC", QNToolScreenSource{source, 0, path, std::filesystem::path(path).filename(), "Scrambler"}));
    ASSERT_TRUE(scrambler);
    navigation().pushViewController(scrambler, false);
    driver->runUntil([&] { return scrambler->playerView()->playerLayer()->isReadyForDisplay(); }, 20);
    driver->tap(*scrambler->toolbarButtons()[1]);
    // A ready player may still show the picture from before the tap. The presented buffer is
    // polled until its pixel at (12, 12) has red below 120; no buffer yet counts as not done.
    driver->runUntil(
        [&] {
            const CVPixelBufferRef shown = scrambler->playerView()->playerLayer()->presentedPixelBuffer();
            return shown && pixelAt(shown, 12, 12).red < 120;
        },
        20);
    driver->advance(0.3);
    expectGalleryEntry(*driver, "scrambler-screen", references());
}

}  // namespace
}  // namespace quillon::test
