// Splice+ as it first shows on a stamped clip, and the transition picker
// with its tiles held at the middle of their effects, in the reference
// gallery at 1x, 2x and 3x (tests/support/ui/ReferenceGallery.h).
#include "tests/tools/timeline/ConversionToolFixture.h"

#include "engine/gl/QNBaseFilter.h"
#include "tests/support/ui/ReferenceGallery.h"
#include "tools/timeline/splice_plus/QNSpliceVC.h"
#include "tools/timeline/transitions/QNTransCell.h"
#include "tools/timeline/transitions/QNTransGLView.h"
#include "tools/timeline/transitions/QNTransPickerVC.h"

namespace quillon::test {
namespace {

class SpliceScreensGallery : public ConversionToolFixture {
protected:
    std::shared_ptr<QNSpliceVC> open() {
        auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25, .withAudio = true}, "gallery.mp4");
        if (!source) return nullptr;
        auto tool = openByTile<QNSpliceVC>(source, "QNSpliceVC");
        driver->advance(0.5);
        return tool;
    }
};

TEST_F(SpliceScreensGallery, SplicePlus) {
    ASSERT_TRUE(open());
    expectGalleryEntry(*driver, "spliceplus-screen", sourcePath("tests/tools/splice_plus/references"));
}

TEST_F(SpliceScreensGallery, TransitionPicker) {
    auto tool = open();
    ASSERT_TRUE(tool);
    auto picker = std::make_shared<QNTransPickerVC>();
    tool->presentViewController(picker, false);
    ASSERT_TRUE(driver->runUntil([&] { return !picker->myCollectionView()->visibleCells().empty(); }, 10));
    // Every tile stopped at the middle of its effect, so the capture does not
    // depend on the clock.
    picker->stopAll();
    for (const auto& cell : picker->myCollectionView()->visibleCells()) {
        auto tile = std::dynamic_pointer_cast<QNTransCell>(cell);
        ASSERT_TRUE(tile);
        tile->transGLView()->progress = 0.5;
        tile->transGLView()->display();
    }
    driver->advance(0.2);
    expectGalleryEntry(*driver, "transition-picker", sourcePath("tests/tools/splice_plus/references"));
}

}  // namespace
}  // namespace quillon::test
