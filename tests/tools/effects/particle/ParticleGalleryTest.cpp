// The Particle tool's template picker (its timer stopped after the first
// firing, from a fixed seed) and its two settings panels in the reference
// gallery (tests/support/ui/ReferenceGallery.h), at 1x, 2x and 3x.
#include "tests/shell/screens/ToolFlowFixture.h"
#include "tests/support/ui/ReferenceGallery.h"

#include "engine/gl/QNBaseFilter.h"
#include "platform/animation/AVPlayerLayer.h"
#include "tools/effects/particle/QNParticleSettingsView.h"
#include "tools/effects/particle/QNParticleVC.h"
#include "tools/effects/particle/QNParticlesPickerVC.h"

#include <cstdlib>

namespace quillon::test {
namespace {

// Drives the tool's screen through three pictures, comparing each with its entry in the references
// folder once the interface has settled. The motion panel and the colour panel come first, and
// each is closed by its own button so that the toolbar can take the next tap. The picker comes
// last and stays open. Nothing is compared before the player's layer is ready for display.
const std::filesystem::path& references() {
    static const std::filesystem::path path = sourcePath("tests/tools/effects/particle/references");
    return path;
}

class ParticleGalleryTest : public ToolFlowFixture {};

TEST_F(ParticleGalleryTest, PickerAndPanels) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 5}, "gallery.mp4");
    ASSERT_TRUE(source);
    auto screen = tapToolTile<QNParticleVC>(source, "QNParticleVC");
    ASSERT_TRUE(screen);
    driver->runUntil([&] { return screen->playerView()->playerLayer()->isReadyForDisplay(); }, 20);
    driver->advance(0.3);

    driver->tap(*screen->toolbarButtons()[2]);
    driver->advance(0.2);
    ASSERT_TRUE(screen->particleMotionView());
    expectGalleryEntry(*driver, "particle-motion", references());
    driver->tap(*screen->particleMotionView()->closeButton());
    driver->tap(*screen->toolbarButtons()[3]);
    driver->advance(0.2);
    ASSERT_TRUE(screen->particleColorView());
    expectGalleryEntry(*driver, "particle-colour", references());
    driver->tap(*screen->particleColorView()->closeButton());
    driver->step();

    // The seed precedes the tap that opens the picker, so whatever random() yields from then on
    // repeats from run to run.
    srandom(7);
    driver->tap(*screen->toolbarButtons()[0]);
    auto picker = std::dynamic_pointer_cast<QNParticlesPickerVC>(screen->presentedViewController());
    ASSERT_TRUE(picker);
    picker->stopTimer();
    // Direct calls replace the stopped timer: the previews move on by twelve calls, not by however
    // much real time went by.
    for (int i = 0; i < 12; ++i) picker->playAll();
    driver->advance(0.6);  // the presentation settles
    expectGalleryEntry(*driver, "particle-picker", references());
}

}  // namespace
}  // namespace quillon::test
