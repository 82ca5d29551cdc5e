// Details a user sees: template images in the tint colour, hairlines at every
// scale, spacing of table and folder rows, the pressed-button glow, disabled
// buttons faded.
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDocumentPickerViewController.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIViewController.h"
#include "tests/platform/gl/PixelBufferFixtures.h"
#include "tests/support/TestHome.h"
#include "tests/support/ui/WindowScreen.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using quillon::test::WindowScreen;

// A mid-grey disc on a clear 20x20 image.
UIImagePtr greyDisc() {
    // A clear context at scale 2, so 40 by 40 pixels. The radius of 9 leaves a margin of 1 point
    // around the disc and keeps the corners empty, which the tests use to tell shape from
    // background.
    UIGraphicsBeginImageContextWithOptions({20, 20}, false, 2);
    cairo_t* cr = UIGraphicsGetCurrentContext()->cairoContext();
    cairo_arc(cr, 10, 10, 9, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_fill(cr);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Takes a new snapshot on each call, so it sees changes made since the last one. The point is in
// window coordinates and is cut down to a whole pixel: (15, 15) at scale 2 reads pixel (30, 30).
// It must lie inside the window.
BGRAPixel pixelAtPoint(WindowScreen& s, CGPoint p, double scale = 1) {
    auto frame = s.driver.snapshot(scale);
    return bufferPixelAt(frame, static_cast<size_t>(p.x * scale), static_cast<size_t>(p.y * scale));
}

TEST(DrawingFidelity, TemplateImagesTakeTheTintOfTheirViewAndFollowIt) {
    WindowScreen s(120, 60);
    auto holder = std::make_shared<UIView>(CGRectMake(0, 0, 120, 60));
    s.window->addSubview(holder);
    auto original = std::make_shared<UIImageView>(greyDisc());
    original->setFrame(CGRectMake(5, 5, 20, 20));
    auto shape = std::make_shared<UIImageView>(greyDisc()->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate));
    shape->setFrame(CGRectMake(35, 5, 20, 20));
    shape->setTintColor(UIColor::colorWithRed(1, 0, 0, 1));
    // At 30 by 30 the button is larger than its 20-point image; its centre (80, 15) is where the
    // disc is sampled.
    auto button = std::make_shared<UIButton>(CGRectMake(65, 0, 30, 30));
    button->setImage(greyDisc()->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate), UIControlStateNormal);
    for (const auto& v : std::initializer_list<UIViewPtr>{original, shape, button}) holder->addSubview(v);

    EXPECT_EQ(pixelAtPoint(s, {15, 15}), (BGRAPixel{128, 128, 128, 255})) << "an original image keeps its colours";
    // Pixels are listed blue, green, red, alpha, so this is red and not blue. The tint replaces
    // the grey of the disc altogether; its alpha is what shapes the result.
    EXPECT_EQ(pixelAtPoint(s, {45, 15}), (BGRAPixel{0, 0, 255, 255})) << "a template is drawn in the tint";
    // This is point (1, 1) of the image, about 12.7 from the centre of a disc with radius 9, so
    // the white window shows through.
    EXPECT_EQ(pixelAtPoint(s, {36, 6}), (BGRAPixel{255, 255, 255, 255})) << "outside the shape stays clear";
    EXPECT_EQ(pixelAtPoint(s, {80, 15}), (BGRAPixel{255, 122, 0, 255})) << "a button's template image takes the default tint";

    // The tint set above the button reaches its image; the image view's own tint wins over its parent's.
    holder->setTintColor(UIColor::colorWithRed(0, 0.5, 0, 1));
    EXPECT_EQ(pixelAtPoint(s, {80, 15}), (BGRAPixel{0, 128, 0, 255}));
    EXPECT_EQ(pixelAtPoint(s, {45, 15}), (BGRAPixel{0, 0, 255, 255}));
    // Clearing the view's own tint makes it inherit again, and the holder's green reaches it
    // without being set anew.
    shape->setTintColor(nullptr);
    EXPECT_EQ(pixelAtPoint(s, {45, 15}), (BGRAPixel{0, 128, 0, 255}));
}

// The three lines fall differently on the pixel grid. At scale 2 the one at 20.25 covers device
// pixels 40.5 to 41.5; plain smoothing would turn it into two half-grey pixels of about 128, which
// the limit of 40 rules out.
TEST(DrawingFidelity, HairlinesShowAsAtLeastOneDevicePixelAtEveryScale) {
    for (double scale : {1.0, 2.0, 3.0}) {
        WindowScreen s(40, 20);
        for (double x : {10.0, 20.25, 30.5}) {
            auto line = std::make_shared<UIView>(CGRectMake(x, 0, 0.5, 20));
            line->setBackgroundColor(UIColor::blackColor());
            s.window->addSubview(line);
        }
        auto frame = s.driver.snapshot(scale);
        for (double x : {10.0, 20.25, 30.5}) {
            int darkest = 255, dark = 0;
            for (size_t px = 0; px < frame->width(); ++px) {
                const double centre = (px + 0.5) / scale;
                // Looks no further than 1.5 points from the middle of the line. The lines are some
                // 10 points apart, so a neighbour is never counted.
                if (std::abs(centre - (x + 0.25)) > 1.5) continue;
                const int value = bufferPixelAt(frame, px, static_cast<size_t>(10 * scale)).g;
                darkest = std::min(darkest, value);
                if (value < 128) ++dark;
            }
            EXPECT_LT(darkest, 40) << "line at " << x << ", scale " << scale;
            // Half a point may darken one pixel at scales 1 and 2, and two at scale 3, where
            // ceil(1.5) = 2.
            EXPECT_LE(dark, std::max(1, static_cast<int>(std::ceil(0.5 * scale)))) << "still a thin line";
        }
    }
}

TEST(DrawingFidelity, DetailTextKeepsClearOfTheChevron) {
    WindowScreen s(320, 100);
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyleValue1);
    cell->setFrame(CGRectMake(0, 0, 320, 44));
    cell->textLabel()->setText("Resolution");
    cell->detailTextLabel()->setText("1080p");
    cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    s.window->addSubview(cell);
    cell->layoutIfNeeded();
    // The label's rectangle is converted to window coordinates, while the chevron's frame is in
    // those of the cell. They can be compared because the cell sits at the window's origin, so
    // moving the cell would need a conversion for the chevron as well.
    const CGRect detail = cell->detailTextLabel()->convertRectToView(cell->detailTextLabel()->bounds(), nullptr);
    UIViewPtr chevron;
    for (const auto& v : cell->subviews())
        if (v != cell->contentView() && !v->isHidden() && v->frame().origin.x > 250) chevron = v;
    // The chevron is picked out by position, as the visible subview beside the content view that
    // starts right of x = 250.
    ASSERT_TRUE(chevron);
    EXPECT_GE(chevron->frame().origin.x - CGRectGetMaxX(detail), 8 - 1e-9);
    // Without this, a label squeezed to no width would pass the check on the gap.
    EXPECT_GT(detail.size.width, 0);
}

TEST(DrawingFidelity, FolderRowsAreInsetWithAnIcon) {
    namespace fs = std::filesystem;
    WindowScreen s(390, 500);
    auto root = std::make_shared<UIViewController>();
    s.window->setRootViewController(root);
    const fs::path folder = quillon::test::makeScratchDir("folders");
    fs::create_directories(folder / "Clips");
    // The temporary stream is closed at the end of the statement, so the file is on disk before
    // the picker is given the folder.
    std::ofstream(folder / "take.mp4") << "x";
    auto picker = UIDocumentPickerViewController::createWithDocumentTypes({"public.item"}, UIDocumentPickerModeOpen);
    picker->setDirectoryURL(folder);
    root->presentViewController(picker, false);
    // Folders are listed with a slash after their name, files by the bare name. The text sits on a
    // button, which makes the whole row tappable.
    for (const char* name : {"Clips/", "take.mp4"}) {
        auto row = std::dynamic_pointer_cast<UIButton>(s.driver.find(name));
        ASSERT_TRUE(row) << name;
        // Icon and title get their places during layout, so it has to run before their frames are
        // compared.
        row->layoutIfNeeded();
        EXPECT_TRUE(row->imageView()->image()) << name;
        EXPECT_GE(row->imageView()->frame().origin.x, 12) << name;
        EXPECT_GE(row->titleLabel()->frame().origin.x, CGRectGetMaxX(row->imageView()->frame()) + 8) << name;
    }
}

TEST(DrawingFidelity, PressedGlowFadesOutSoftly) {
    WindowScreen s(60, 60);
    s.window->setBackgroundColor(UIColor::blackColor());
    auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 60, 60));
    button->setShowsTouchWhenHighlighted(true);
    s.window->addSubview(button);
    button->setHighlighted(true);
    // At scale 2 the 60-point button is 120 pixels wide, so pixel (60, 60) is its centre. On the
    // black window the green channel alone measures the glow.
    auto frame = s.driver.snapshot(2);
    // Along the radius the glow falls off in steps no larger than a small fraction: no hard rim.
    int previous = bufferPixelAt(frame, 60, 60).g, largestStep = 0;
    EXPECT_GT(previous, 150) << "bright under the finger";
    // Walks right from the centre to pixel 101, about 20 points out. Just the falls count towards
    // the largest step, as a rise gives a negative difference. From over 150 to under 8 in 41
    // steps is 3.5 or more per pixel on average, so a limit of 20 catches a hard edge.
    for (size_t x = 61; x < 102; ++x) {
        const int value = bufferPixelAt(frame, x, 60).g;
        largestStep = std::max(largestStep, previous - value);
        previous = value;
    }
    EXPECT_LT(previous, 8) << "nothing left at the rim";
    EXPECT_LT(largestStep, 20);
}

TEST(DrawingFidelity, ADisabledButtonShowsItsImageFadedUnlessItHasOneForThatState) {
    WindowScreen s(40, 40);
    s.window->setBackgroundColor(UIColor::blackColor());
    auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 40, 40));
    button->setImage(greyDisc(), UIControlStateNormal);
    s.window->addSubview(button);
    // Takes a snapshot each time it is called, so the same call can be repeated after every change
    // of state.
    const auto centre = [&] { return static_cast<int>(pixelAtPoint(s, {20, 20}).g); };

    EXPECT_EQ(centre(), 128);
    button->setEnabled(false);
    // 45 is about 35 % of the disc's 128, with the rest made up by the black window.
    EXPECT_NEAR(centre(), 45, 2) << "faded over the black behind it";
    button->setEnabled(true);
    EXPECT_EQ(centre(), 128) << "back in full when enabled again";

    button->setAdjustsImageWhenDisabled(false);
    button->setEnabled(false);
    EXPECT_EQ(centre(), 128) << "a button told not to adjust keeps its image";
    button->setAdjustsImageWhenDisabled(true);
    EXPECT_NEAR(centre(), 45, 2);
    // Adjusting is still switched on here, so it is the image for the disabled state that prevents
    // the fading.
    button->setImage(greyDisc(), UIControlStateDisabled);
    EXPECT_EQ(centre(), 128) << "an image of its own for the disabled state is shown as it is";
}

}  // namespace
