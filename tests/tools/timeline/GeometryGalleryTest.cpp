// The geometry tools' screens and the crop frame in the reference gallery
// (tests/support/ui/ReferenceGallery.h), at 1x, 2x and 3x.
#include "tests/tools/timeline/GeometryToolFixture.h"

#include "tests/support/ui/ReferenceGallery.h"
#include "tests/support/ui/WindowScreen.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UISlider.h"
#include "tools/timeline/crop/CLGridLayer.h"
#include "tools/timeline/crop/PPClippingPanel.h"
#include "tools/timeline/crop/QNCropVC.h"
#include "tools/timeline/rotate/QNRotateVC.h"
#include "tools/timeline/zoom/PPVideoZoomView.h"
#include "tools/timeline/zoom/QNZoomVC.h"

namespace quillon::test {
namespace {

// Draws the crop frame alone in a bare window, then the three tool screens in turn on one clip,
// and compares each with its stored picture. A picture is taken only after an edit and a wait for
// its effects. The three screens share one navigation stack, so the first two blocks pop to the
// root before the next tool is opened from its tile.
const std::filesystem::path& geometryReferences() {
    static const std::filesystem::path path = sourcePath("tests/tools/timeline/references");
    return path;
}

// Adds nothing to the fixture but a suite name. The crop frame needs no fixture and uses plain
// TEST under another name, because gtest does not allow TEST and TEST_F in one suite.
class GeometryGalleryTest : public GeometryToolFixture {};

TEST(GeometryGallery, CropFrame) {
    WindowScreen screen(360, 260);
    auto holder = std::make_shared<UIView>(CGRectMake(0, 0, 360, 260));
    holder->setBackgroundColor(UIColor::colorWithRed(0.2, 0.45, 0.7, 1));
    screen.window->addSubview(holder);
    auto panel = PPClippingPanel::initWithSuperview(holder, CGRectMake(30, 30, 300, 200));
    panel->setBgColor(UIColor::colorWithHexString("212121")->colorWithAlphaComponent(0.8));
    panel->setGridColor(UIColor::colorWithWhite(1, 0.5));
    auto ratio = std::make_shared<CLRatio>(4, 3);
    ratio->setIsLandscape(true);
    panel->setClippingRatio(ratio);
    screen.driver.advance(0.3);
    // The grid itself tells when its move has ended; a picture taken earlier could catch the frame
    // between two positions.
    screen.driver.runUntil([&] { return !panel->gridLayer()->isAnimating(); }, 10);
    expectGalleryEntry(screen.driver, "crop-frame", geometryReferences());
}

TEST_F(GeometryGalleryTest, TheThreeScreens) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 5}, "gallery.mp4");
    {
        auto crop = openFromTile<QNCropVC>(source, "QNCropVC");
        ASSERT_TRUE(crop);
        crop->didSelectActionType("1:1");
        driver->advance(0.3);
        driver->runUntil([&] { return !crop->gridView()->gridLayer()->isAnimating(); }, 10);
        expectGalleryEntry(*driver, "crop-screen", geometryReferences());
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
    {
        auto rotate = openFromTile<QNRotateVC>(source, "QNRotateVC");
        ASSERT_TRUE(rotate);
        driver->tap(*rotate->toolButtons()[0]);
        driver->advance(0.3);
        expectGalleryEntry(*driver, "rotate-screen", geometryReferences());
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
    {
        auto zoom = openFromTile<QNZoomVC>(source, "QNZoomVC");
        ASSERT_TRUE(zoom);
        auto& slider = *zoom->actionView()->widthSlider();
        slider.setValue(240);
        // Stands for letting go of the thumb, as setValue sends no action by itself. The value is
        // 240 for a clip 160 pixels wide.
        slider.sendActionsForControlEvents(UIControlEventTouchUpInside);
        driver->advance(0.3);
        expectGalleryEntry(*driver, "zoom-screen", geometryReferences());
    }
}

}  // namespace
}  // namespace quillon::test
