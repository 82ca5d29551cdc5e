// Filter, Distortion and Reflection on a stamped clip, each set to the look
// the fixture measures, in the reference gallery at 1x, 2x and 3x
// (tests/support/ui/ReferenceGallery.h).
#include "tests/tools/effects/EffectToolFixture.h"

#include "platform/animation/AVPlayerLayer.h"
#include "tests/support/ui/ReferenceGallery.h"

namespace quillon::test {
namespace {

class EffectScreensGallery : public EffectToolFixture {
protected:
    void expectScreen(Tool tool, const std::string& entry) {
        auto source = libraryClip({.width = 320, .height = 180, .frameCount = 50, .withAudio = true}, "gallery.mp4");
        ASSERT_TRUE(source);
        auto screen = openTool(tool, source);
        ASSERT_TRUE(screen);
        driver->runUntil([&] { return screen->playerView()->playerLayer()->isReadyForDisplay(); }, 20);
        driver->advance(0.5);
        expectGalleryEntry(*driver, entry, sourcePath("tests/tools/effects/references"));
    }
};

TEST_F(EffectScreensGallery, Filter) { expectScreen(Tool::Filter, "filter-screen"); }
TEST_F(EffectScreensGallery, Distortion) { expectScreen(Tool::Distortion, "distortion-screen"); }
TEST_F(EffectScreensGallery, Reflection) { expectScreen(Tool::Reflection, "reflection-screen"); }

}  // namespace
}  // namespace quillon::test
