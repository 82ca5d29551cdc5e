// Reverse and Capture as they first show on a stamped clip, in the reference
// gallery at 1x, 2x and 3x (tests/support/ui/ReferenceGallery.h).
#include "tests/tools/timeline/TimelineToolFixture.h"

#include "tests/support/ui/ReferenceGallery.h"
#include "platform/animation/AVPlayerLayer.h"
#include "tools/timeline/capture/PPCapturerView.h"
#include "tools/timeline/capture/PPVideoSeekView.h"
#include "tools/timeline/capture/QNCaptureVC.h"
#include "tools/timeline/reverse/PPVideoReverseView.h"
#include "tools/timeline/reverse/QNReverseVC.h"

namespace quillon::test {
namespace {

// Both gallery entries are drawn from this one clip. At the default 25 frames per second its 50
// frames last 2 seconds, which sets the times that the two screens show.
const StampedClipOptions kClip{.width = 320, .height = 180, .frameCount = 50, .withAudio = true};

class ReverseCaptureGallery : public TimelineToolFixture {};

TEST_F(ReverseCaptureGallery, Reverse) {
    auto source = libraryClip(kClip, "gallery.mp4");
    ASSERT_TRUE(source);
    auto tool = tapToolTile<QNReverseVC>(source, "QNReverseVC");
    ASSERT_TRUE(tool);
    // The preview gets its picture some time after the screen opens, so drawing earlier could
    // compare a blank panel with the reference. ASSERT ends the test here if the picture does not
    // come.
    ASSERT_TRUE(driver->runUntil([&] { return tool->actionView()->playerLayer()->isReadyForDisplay(); }, 20));
    driver->advance(0.5);
    expectGalleryEntry(*driver, "reverse-screen", sourcePath("tests/tools/timeline/references"));
}

TEST_F(ReverseCaptureGallery, Capture) {
    auto source = libraryClip(kClip, "gallery.mp4");
    ASSERT_TRUE(source);
    auto tool = tapToolTile<QNCaptureVC>(source, "QNCaptureVC");
    ASSERT_TRUE(tool);
    ASSERT_TRUE(driver->runUntil([&] { return tool->videoSeekView()->playerLayer()->isReadyForDisplay(); }, 20));
    // This screen has a second thing that fills in late: the strip of frames under the marker. The
    // strip and the preview must both be complete before the comparison.
    ASSERT_TRUE(waitForStrip(*driver, tool->capturerView()->frameView(), source));
    driver->advance(0.5);
    expectGalleryEntry(*driver, "capture-screen", sourcePath("tests/tools/timeline/references"));
}

}  // namespace
}  // namespace quillon::test
