// Trim, Rate and Replay as they first show on a stamped clip, in the
// reference gallery at 1x, 2x and 3x (tests/support/ui/ReferenceGallery.h).
#include "tests/tools/timeline/TimelineToolFixture.h"

#include "tests/support/ui/ReferenceGallery.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScreen.h"
#include "widgets/trimming/PPThumbnailStrip.h"
#include "tools/timeline/QNAdjustRateVC.h"
#include "tools/timeline/QNReplayVC.h"
#include "tools/timeline/QNTrimVC.h"

namespace quillon::test {
namespace {

// Each test opens one tool on the same short clip, waits for its thumbnails if it is expected to
// show a strip, lets half a second pass and hands the screen to the gallery check. The wait walks
// the tool's view tree and derives the expected thumbnail count from these same clip options.
const StampedClipOptions kClip{.width = 320, .height = 180, .frameCount = 50, .withAudio = true};

// Thumbnail strips fill in the background: each strip under `view` holds all
// its thumbnails, every one with its picture.
void countStrips(const UIView& view, size_t& strips, size_t& full) {
    // Local to one view, so thumbnails count towards their direct parent only, while `strips` and
    // `full` add up over the whole recursion.
    size_t thumbnails = 0;
    for (const auto& subview : view.subviews()) {
        if (auto image = std::dynamic_pointer_cast<UIImageView>(subview);
            image && image->tag() >= PPThumbnailStrip::kFirstTag && image->image())
            ++thumbnails;
        countStrips(*subview, strips, full);
    }
    if (thumbnails == 0) return;
    ++strips;
    // The expected count depends on the view's current size and the screen's scale, so it is
    // worked out afresh on every walk.
    const auto layout = PPThumbnailStrip::layoutFor(CGSizeMake(kClip.width, kClip.height),
                                                    double(kClip.frameCount) / kClip.framesPerSecond,
                                                    view.bounds().size, UIScreen::mainScreen()->scale());
    if (thumbnails == layout.count) ++full;
}

bool stripsFull(const UIView& view) {
    size_t strips = 0, full = 0;
    countStrips(view, strips, full);
    // Before any thumbnail has its picture both counts are 0 and equal; the first test keeps that
    // from passing as full.
    return strips > 0 && strips == full;
}

class RangeScreensGallery : public TimelineToolFixture {
protected:
    template <class Tool>
    void expectScreen(const std::string& vcClassName, const std::string& entry, bool withStrip) {
        auto source = libraryClip(kClip, "gallery.mp4");
        ASSERT_TRUE(source);
        auto tool = openFromWorkspace<Tool>(source, vcClassName);
        ASSERT_TRUE(tool);
        // Without a strip `stripsFull` stays false and the wait would run out, hence the flag.
        if (withStrip) ASSERT_TRUE(driver->runUntil([&] { return stripsFull(*tool->view()); }, 60));
        driver->advance(0.5);
        expectGalleryEntry(*driver, entry, sourcePath("tests/tools/timeline/references"));
    }
};

TEST_F(RangeScreensGallery, Trim) { expectScreen<QNTrimVC>("QNTrimVC", "trim-screen", true); }
TEST_F(RangeScreensGallery, Rate) { expectScreen<QNAdjustRateVC>("QNAdjustRateVC", "rate-screen", true); }
TEST_F(RangeScreensGallery, Replay) { expectScreen<QNReplayVC>("QNReplayVC", "replay-screen", false); }

}  // namespace
}  // namespace quillon::test
