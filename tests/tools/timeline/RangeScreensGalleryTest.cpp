// Trim, Rate and Replay as they first show on a stamped clip, in the
// reference gallery at 1x, 2x and 3x (tests/support/ui/ReferenceGallery.h).
#include "tests/tools/timeline/TimelineToolFixture.h"

#include "tests/support/ui/ReferenceGallery.h"
#include "tools/timeline/QNAdjustRateVC.h"
#include "tools/timeline/QNReplayVC.h"
#include "tools/timeline/QNTrimVC.h"

namespace quillon::test {
namespace {

class RangeScreensGallery : public TimelineToolFixture {
protected:
    template <class Tool>
    void expectScreen(const std::string& vcClassName, const std::string& entry) {
        auto source = libraryClip({.width = 320, .height = 180, .frameCount = 50, .withAudio = true}, "gallery.mp4");
        ASSERT_TRUE(source);
        auto tool = openFromWorkspace<Tool>(source, vcClassName);
        ASSERT_TRUE(tool);
        driver->advance(0.5);
        expectGalleryEntry(*driver, entry, sourcePath("tests/tools/timeline/references"));
    }
};

TEST_F(RangeScreensGallery, Trim) { expectScreen<QNTrimVC>("QNTrimVC", "trim-screen"); }
TEST_F(RangeScreensGallery, Rate) { expectScreen<QNAdjustRateVC>("QNAdjustRateVC", "rate-screen"); }
TEST_F(RangeScreensGallery, Replay) { expectScreen<QNReplayVC>("QNReplayVC", "replay-screen"); }

}  // namespace
}  // namespace quillon::test
