// The Rotate+ tool from its tile: sliders, their texts and reset; every kind
// of background; a clip tilted into a 3-D card over a gradient, the preview
// against the export; turned and odd sources.
#include "tests/tools/timeline/GeometryToolFixture.h"

#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPImageUtils.h"
#include "platform/animation/CALayer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/library/QNVidAndImagePickerVC.h"
#include "tools/timeline/rotate3d/QNRotate3DVC.h"

#include <numbers>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Works the tool's controls and checks three outcomes: the texts and layer transform on screen,
// the background image the tool prepares, and the exported file. The helpers here press toolbar
// buttons, move sliders, list the visible panels and score an image against a formula for its
// pixels; opening, exporting and decoding come from the base fixture. State builds up inside a
// test, since angles, scale and background persist until changed or reset. The card test joins the
// paths by comparing a screen shot of the preview with the first exported frame, pixel by pixel.
class Rotate3DToolTest : public GeometryToolFixture {
protected:
    // The order is that of the toolbar, because each value is used as an index into
    // `toolbarButtons()`. Inserting or moving a button there means changing this list too.
    enum Button { Scale, X, Y, Z, Reset };
    void press(QNRotate3DVC& screen, Button button) {
        driver->tap(*screen.toolbarButtons()[size_t(button)]);
        driver->step();
    }
    // The value is set first and the event sent by hand, so the tool's handler reads the new
    // value. No touch-down or release is sent, so this covers only what happens while a slider
    // moves.
    static void slide(ValueTrackingSlider& slider, float value) {
        slider.setValue(value);
        slider.sendActionsForControlEvents(UIControlEventValueChanged);
    }
    // Keeps the order of `allSubToolViews()`. The tests compare the whole list, which proves both
    // that the wanted panel is visible and that the others are hidden.
    static std::vector<std::shared_ptr<UIView>> shownPanels(const QNRotate3DVC& screen) {
        std::vector<std::shared_ptr<UIView>> shown;
        for (const auto& panel : screen.allSubToolViews())
            if (!panel->isHidden()) shown.push_back(panel);
        return shown;
    }
    // Mean channel difference between an image's pixels and `expected(x, y)`
    // on a grid.
    static double meanDifferenceOf(const UIImagePtr& image, const std::function<BGRAPixel(size_t, size_t)>& expected) {
        const CVPixelBufferRef pixels = pixelsOf(image);
        // 255 is the largest difference possible, so an image without readable pixels fails every
        // upper bound.
        if (!pixels) return 255;
        double sum = 0;
        int count = 0;
        // The 2 pixel margin leaves out the image's edges, and a step of 7 keeps the grid sparse.
        // The sizes are unsigned, so the margin is added to the index; subtracting it from a tiny
        // height would wrap to a huge number.
        for (size_t y = 2; y + 2 < CVPixelBufferGetHeight(pixels); y += 7)
            for (size_t x = 2; x + 2 < CVPixelBufferGetWidth(pixels); x += 7) {
                const BGRAPixel p = pixelAt(pixels, x, y), q = expected(x, y);
                sum += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
                ++count;
            }
        return sum / (3.0 * count);
    }
    // Returns null when the picker has no entry of that type, so callers assert the result before
    // using it.
    static BackgroundImageInfoPtr firstOfType(const QNRotate3DVC& screen, long type) {
        for (const auto& info : screen.bgPickerView()->collectionData())
            if (info->imageType == type) return info;
        return nullptr;
    }
};

TEST_F(Rotate3DToolTest, SlidersShowTheirValuesAndResetFlattensThePicture) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 5}, "flat.mp4");
    auto screen = openFromTile<QNRotate3DVC>(source, "QNRotate3DVC");
    ASSERT_TRUE(screen);
    driver->advance(0.3);
    EXPECT_EQ(screen->titleStr(), "Rotate+");
    EXPECT_EQ(screen->rotateInfoLbl()->text(), "X: 0\u02DA    Y: 0\u02DA    Z: 0\u02DA");
    EXPECT_TRUE(shownPanels(*screen).empty());
    EXPECT_EQ(screen->toolbarButtons().size(), 5u);

    struct Case {
        Button button;
        std::shared_ptr<ValueTrackingSlider> slider;
        float value;
        const char* popUp;
        const char* label;
    };
    // The cases run in order on one screen and each label includes the earlier turns. The pop-up
    // cuts off the fraction while the label rounds it: 45.6 shows as 45 and 46, -179.7 as -179 and
    // -180. Scale has no place in the label, so its row repeats the one before.
    const Case cases[] = {
        {Y, screen->ySlider(), 45.6f, "45\u02DA", "X: 0\u02DA    Y: 46\u02DA    Z: 0\u02DA"},
        {X, screen->xSlider(), -179.7f, "-179\u02DA", "X: -180\u02DA    Y: 46\u02DA    Z: 0\u02DA"},
        {Z, screen->zSlider(), 10.2f, "10\u02DA", "X: -180\u02DA    Y: 46\u02DA    Z: 10\u02DA"},
        {Scale, screen->scaleSlider(), 0.5f, "0.50", "X: -180\u02DA    Y: 46\u02DA    Z: 10\u02DA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.popUp);
        press(*screen, c.button);
        // Opening one slider must also hide the one opened by the previous case.
        EXPECT_EQ(shownPanels(*screen), std::vector<std::shared_ptr<UIView>>{c.slider});
        EXPECT_EQ(screen->activeFuncIndicator()->center().x, screen->toolbarButtons()[size_t(c.button)]->center().x);
        slide(*c.slider, c.value);
        EXPECT_EQ(c.slider->popUpText(), c.popUp);
        EXPECT_EQ(screen->rotateInfoLbl()->text(), c.label);
    }
    // The label's 46 is only for display; the stored angle keeps the slider's 45.6, converted to
    // radians. The tolerance covers the slider's single-precision value.
    EXPECT_NEAR(screen->currYAngle(), 45.6 * std::numbers::pi / 180, 1e-6);
    EXPECT_DOUBLE_EQ(screen->currScale(), 0.5);
    // The preview's layer carries the transform, the eye two picture widths away.
    const double k = -1 / (4 * 0.5 * screen->borderAreaView()->width());
    // k is -1 over four half-widths: in an area 320 points wide it is -1 / (4 * 160) = -1 / 640.
    // The 0.5 passed as the second argument is the scale set by the last case.
    EXPECT_EQ(screen->playerView()->videoPlayer()->layer()->transform(), screen->getTransform3DWithM34(k, 0.5));
    driver->advance(0.3);
    saveScreenshot("rotate3d-1-turned");

    // The background button toggles its picker, alone.
    driver->tap(*screen->bgButton());
    EXPECT_EQ(shownPanels(*screen), std::vector<std::shared_ptr<UIView>>{screen->bgPickerView()});
    driver->tap(*screen->bgButton());
    EXPECT_TRUE(shownPanels(*screen).empty());

    press(*screen, Reset);
    EXPECT_TRUE(shownPanels(*screen).empty());
    EXPECT_EQ(screen->rotateInfoLbl()->text(), "X: 0\u02DA    Y: 0\u02DA    Z: 0\u02DA");
    // Angles and sliders are checked separately, since a reset that missed one of them would leave
    // the next drag starting from a stale value.
    EXPECT_EQ(screen->currXAngle(), 0);
    EXPECT_EQ(screen->currScale(), 1);
    EXPECT_EQ(screen->xSlider()->value(), 0);
    EXPECT_EQ(screen->scaleSlider()->value(), 1);
    // Flat again: every point of the picture stays where it is.
    const CATransform3D flat = screen->playerView()->videoPlayer()->layer()->transform();
    // Two opposite corners and an inner point of a 160 x 90 picture centred on the origin. Points
    // are compared instead of the matrix because a perspective term can remain in the depth row
    // without moving anything that lies at depth 0.
    for (const CGPoint p : {CGPointMake(-80, -45), CGPointMake(80, 45), CGPointMake(13, -7)}) {
        const CGPoint q = CATransform3DApplyToPoint(flat, p);
        EXPECT_NEAR(q.x, p.x, 1e-9);
        EXPECT_NEAR(q.y, p.y, 1e-9);
    }
}

TEST_F(Rotate3DToolTest, EveryKindOfBackgroundFillsTheVideoSize) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 5}, "backgrounds.mp4");
    auto screen = openFromTile<QNRotate3DVC>(source, "QNRotate3DVC");
    ASSERT_TRUE(screen);
    driver->advance(0.3);
    // Fetches the image anew on each call, so every check sees the background as it is after the
    // latest choice.
    const auto shown = [&] { return screen->destVideoAreaView()->image(); };
    EXPECT_EQ(shown()->size(), CGSizeMake(160, 90));
    EXPECT_LT(meanDifferenceOf(shown(), [](size_t, size_t) { return BGRAPixel{0, 0, 0, 255}; }), 1) << "black at first";

    driver->tap(*screen->bgButton());
    // A tapped swatch applies (the picker reports it as its last choice).
    const auto& swatches = screen->bgPickerView()->colorBarView()->subviews();
    // The fourth swatch is tapped next, so there must be more than three.
    ASSERT_GT(swatches.size(), 3u);
    driver->tap(*swatches[3]);
    driver->step();
    const UIColorPtr swatchColour = swatches[3]->backgroundColor();
    // Colour components run from 0 to 1 and are rounded to bytes, listed in blue, green, red order
    // to match the pixel type.
    const BGRAPixel colour{int(std::lround(swatchColour->blue() * 255)), int(std::lround(swatchColour->green() * 255)),
                           int(std::lround(swatchColour->red() * 255)), 255};
    EXPECT_LT(meanDifferenceOf(shown(), [&](size_t, size_t) { return colour; }), 2);

    // A gradient is stretched to the video's size.
    const auto gradient = firstOfType(*screen, 1);
    ASSERT_TRUE(gradient);
    screen->bgPickerView()->didSelectTemplate(gradient);
    const auto gradientImage = UIImage::imageWithContentsOfFile(gradient->imagePath);
    const CVPixelBufferRef gradientPixels = pixelsOf(gradientImage);
    ASSERT_TRUE(gradientPixels);
    const double gw = double(CVPixelBufferGetWidth(gradientPixels)), gh = double(CVPixelBufferGetHeight(gradientPixels));
    EXPECT_EQ(shown()->size(), CGSizeMake(160, 90));
    EXPECT_LT(meanDifferenceOf(shown(),
                               [&](size_t x, size_t y) {
                                   // Maps the centre of an output pixel to the gradient file's own
                                   // pixels, each axis by its own ratio. For a file 320 pixels
                                   // wide, x = 2 reads column 2.5 * 320 / 160 = 5.
                                   return pixelAt(gradientPixels, size_t((x + 0.5) * gw / 160), size_t((y + 0.5) * gh / 90));
                               }),
              6);

    // A texture is tiled at twice its size.
    const auto texture = firstOfType(*screen, 2);
    ASSERT_TRUE(texture);
    screen->bgPickerView()->didSelectTemplate(texture);
    const auto textureImage = UIImage::imageWithContentsOfFile(texture->imagePath);
    const CVPixelBufferRef texturePixels = pixelsOf(textureImage);
    ASSERT_TRUE(texturePixels);
    const double tw = double(CVPixelBufferGetWidth(texturePixels)), th = double(CVPixelBufferGetHeight(texturePixels));
    // A file may hold more than one pixel per point, and tiles are measured in points, so the
    // ratio is needed to find the right texture pixel.
    const double pixelsPerPoint = tw / textureImage->size().width;
    EXPECT_EQ(shown()->size(), CGSizeMake(160, 90));
    EXPECT_LT(meanDifferenceOf(shown(),
                               [&](size_t x, size_t y) {
                                   // Halving undoes the double size, the ratio turns points into
                                   // pixels, and the remainder wraps into one tile. With a file
                                   // 100 pixels and 50 points wide the ratio is 2, and x = 130
                                   // gives 130.5 / 2 * 2 = 130.5, which wraps to 30.5 and reads
                                   // column 30.
                                   const double px = std::fmod((x + 0.5) / 2 * pixelsPerPoint, tw);
                                   const double py = std::fmod((y + 0.5) / 2 * pixelsPerPoint, th);
                                   return pixelAt(texturePixels, size_t(px), size_t(py));
                               }),
              12);
    driver->advance(0.2);
    saveScreenshot("rotate3d-2-texture");

    // The picture button opens the photo picker; a portrait photo is stretched.
    screen->didSelectBackground(std::make_shared<BackgroundImageInfo>(BackgroundImageInfo{3, nullptr, ""}));
    driver->advance(0.5);
    auto picker = std::dynamic_pointer_cast<QNVidAndImagePickerVC>(screen->presentedViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->didSelectedImageBlock);
    // Calls the picker's own callback, as choosing a photo would, so no real library photo is
    // needed. A 30 x 60 image has a very different shape from the 160 x 90 video; being plain red,
    // it would reveal any bars left at the sides.
    picker->didSelectedImageBlock(PPImageUtils::createPureColorImage(CGSizeMake(30, 60), UIColor::colorWithRed(1, 0, 0, 1)));
    picker->dismissViewControllerAnimated(false);
    driver->advance(0.3);
    EXPECT_EQ(shown()->size(), CGSizeMake(160, 90));
    EXPECT_LT(meanDifferenceOf(shown(), [](size_t, size_t) { return BGRAPixel{0, 0, 255, 255}; }), 2);
}

TEST_F(Rotate3DToolTest, AClipTiltedIntoACardOverAGradientExportsAsThePreviewShows) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 20, .withAudio = true}, "card.mp4");
    auto screen = openFromTile<QNRotate3DVC>(source, "QNRotate3DVC");
    ASSERT_TRUE(screen);
    driver->advance(0.3);
    driver->tap(*screen->bgButton());
    const auto gradient = firstOfType(*screen, 1);
    ASSERT_TRUE(gradient);
    screen->bgPickerView()->didSelectTemplate(gradient);
    // The second tap closes the background picker before the sliders are used.
    driver->tap(*screen->bgButton());
    press(*screen, Y);
    slide(*screen->ySlider(), 30);
    press(*screen, Scale);
    slide(*screen->scaleSlider(), 0.8f);
    press(*screen, Scale);  // the slider stays; the pop-up is not in the way
    // The slider would otherwise be part of the screen shot that is compared with the exported
    // frame.
    screen->scaleSlider()->setHidden(true);
    driver->advance(0.5);
    saveScreenshot("rotate3d-3-card");
    auto shot = driver->snapshot(1);
    ASSERT_TRUE(shot);
    // Converting to a null view gives window coordinates. They index the snapshot directly further
    // down, so the shot has to be one pixel per point.
    const CGRect area = screen->borderAreaView()->convertRectToView(screen->borderAreaView()->bounds(), nullptr);
    // Taken before the export moves on to another screen, for the corner check below.
    const UIImagePtr background = screen->destVideoAreaView()->image();

    const fs::path file = exportFrom(screen->doneButton());
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(shareScreen()->editedVidPixelWidth(), 160);
    EXPECT_EQ(shareScreen()->editedVidPixelHeight(), 90);
    const auto frames = readVideoFrames(file);
    ASSERT_EQ(frames.size(), 20u);
    const CVPixelBufferRef frame = frames[0].pixels;
    ASSERT_EQ(CVPixelBufferGetWidth(frame), 160u);
    ASSERT_EQ(CVPixelBufferGetHeight(frame), 90u);
    auto output = assetAt(file);
    // The sound may differ from the picture by one block of 1024 samples, about 23 ms at 44100 Hz.
    EXPECT_NEAR(trackSeconds(output, AVMediaTypeAudio), trackSeconds(output, AVMediaTypeVideo), 1024.0 / 44100);

    // The corners show the gradient; the centre shows the picture.
    const CVPixelBufferRef backgroundPixels = pixelsOf(background);
    ASSERT_TRUE(backgroundPixels);
    // At scale 0.8 a flat card spans x from 16 to 144 and y from 9 to 81. The 30 degree turn makes
    // it narrower, and the nearer edge does not grow enough to reach these points, so they must
    // show background.
    for (const auto& [x, y] : {std::pair<size_t, size_t>{2, 2}, {157, 2}, {2, 87}, {157, 87}}) {
        const BGRAPixel p = pixelAt(frame, x, y), q = pixelAt(backgroundPixels, x, y);
        EXPECT_LT(std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue), 30) << x << "," << y;
    }
    const CVPixelBufferRef upright = uprightFrame(source, 0);
    // Column 80 is the axis of the turn, so the tilt moves nothing sideways there. The scale still
    // shifts rows: output row 20 shows source row 45 - 25 / 0.8, about 14, hence the generous
    // limit.
    const BGRAPixel centre = pixelAt(frame, 80, 20), expected = pixelAt(upright, 80, 20);
    EXPECT_LT(std::abs(centre.red - expected.red) + std::abs(centre.green - expected.green), 40);

    // The preview, read back from the screen, looks like the exported frame.
    double sum = 0;
    int count = 0;
    for (size_t y = 4; y < 86; y += 3)
        for (size_t x = 4; x < 156; x += 3) {
            // Places the centre of a video pixel inside the preview area on screen. If the area
            // starts at 20 and is 320 wide, x = 4 lands at 20 + 4.5 * 320 / 160 = 29.
            const double sx = area.origin.x + (x + 0.5) * area.size.width / 160;
            const double sy = area.origin.y + (y + 0.5) * area.size.height / 90;
            const BGRAPixel p = pixelAt(shot, size_t(sx), size_t(sy)), q = pixelAt(frame, x, y);
            sum += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
            ++count;
        }
    // A mean over the grid leaves room for the different resampling and video compression on the
    // two paths, while a card tilted the other way or a missing background would push it up.
    EXPECT_LT(sum / (3.0 * count), 12.0);
}

TEST_F(Rotate3DToolTest, TurnedAndOddSourcesExportUprightAtTheirDisplaySize) {
    struct Case {
        int rotation;
        int width, height;
        CGSize expected;
    };
    // Width and height describe the picture as displayed, so the turned clips expect 160 x 90
    // whatever their stored layout. The odd 63 x 35 source loses one pixel on each axis, giving
    // the even size 62 x 34.
    const Case cases[] = {{90, 160, 90, {160, 90}}, {180, 160, 90, {160, 90}}, {270, 160, 90, {160, 90}}, {0, 63, 35, {62, 34}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        // The rotation is part of the name, so each case has its own clip.
        const std::string name = "turned" + std::to_string(c.rotation) + ".mp4";
        auto source = newLibraryClip({.width = c.width, .height = c.height, .frameCount = 5,
                                      .displayRotationDegrees = c.rotation},
                                     name);
        auto screen = openFromTile<QNRotate3DVC>(source, "QNRotate3DVC");
        ASSERT_TRUE(screen);
        driver->advance(0.3);
        const fs::path file = exportFrom(screen->doneButton());
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(PPVideoUtils::getSizeOfAsset(assetAt(file)), c.expected);
        EXPECT_EQ(shareScreen()->editedVidPixelWidth(), c.expected.width);
        const auto frames = readVideoFrames(file);
        ASSERT_FALSE(frames.empty());
        EXPECT_TRUE(isUpright(frames[0].pixels));
        // The unturned case is the odd-sized one. Its export is a pixel smaller than the source on
        // each axis, so a point-for-point comparison applies only to the others.
        if (c.rotation != 0) {
            EXPECT_LT(mappedDifference(frames[0].pixels, uprightFrame(source, 0),
                                       [](double x, double y) { return CGPointMake(x, y); }),
                      10.0);
        }
        // Clears the tool and share screens so that the next case can open the tool from its tile
        // again.
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
}

}  // namespace
}  // namespace quillon::test
