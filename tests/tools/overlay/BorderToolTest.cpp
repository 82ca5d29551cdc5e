// The Border tool from the workspace: output sizes, a colour border's bars in
// pixels, and a square shape with the picture pinched and moved inside it,
// exported where the preview showed it.
#include "tests/tools/overlay/OverlayToolFixture.h"

#include "tests/support/ui/ReferenceGallery.h"

#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"
#include "tools/overlay/border/QNBorderVC.h"
#include "widgets/panels/QNColorPickerBar.h"

#include <cmath>

namespace quillon::test {
namespace {

// Each expected size has the image's shape with its short side equal to the video's short side:
// 400 x 300 over 1920 x 1080 gives 1440 x 1080, and a landscape image over a portrait video still
// gives a landscape output.
TEST(BorderRules, OutputSizesAndBars) {
    struct Case {
        CGSize image, video, expected;
    };
    for (const Case& c : {Case{{500, 500}, {1920, 1080}, {1080, 1080}}, Case{{1600, 900}, {1080, 1920}, {1920, 1080}},
                          Case{{900, 1600}, {1920, 1080}, {1080, 1920}}, Case{{35, 35}, {63, 35}, {35, 35}},
                          Case{{400, 300}, {1920, 1080}, {1440, 1080}}}) {
        const CGSize size = QNBorderVC::finalRenderSizeFor(c.image, c.video);
        EXPECT_EQ(size.width, c.expected.width);
        EXPECT_EQ(size.height, c.expected.height);
    }
    // The bars come in the order top, left, right, bottom, and lie inside the given size: with a
    // thickness of 6 the right one starts at 100 - 6 = 94 and the bottom one at 50 - 6 = 44.
    const auto bars = QNBorderVC::borderBars({100, 50}, 2 * 3);
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(bars[0].size.height, 6);
    EXPECT_EQ(bars[1].size.width, 6);
    EXPECT_EQ(bars[2].origin.x, 94);
    EXPECT_EQ(bars[3].origin.y, 44);
}

// Helpers shared by the tests below. Each one drives the open screen through its own controls, so
// the screen must be up and its toolbar reachable before they are called.
class BorderToolTest : public OverlayToolFixture {
protected:
    // Opens the screen directly, without going through the tool's tile; the first test takes the
    // tile.
    std::shared_ptr<QNBorderVC> open(const std::shared_ptr<AVAsset>& source) {
        return openTool<QNBorderVC>(source, "QNBorderVC");
    }
    // The cells stand in the order of the shape paths, so the index found in one list is used in
    // the other. If no path contains "square" the first shape is tapped, which is why callers
    // check the type or the size afterwards.
    void chooseSquare(QNBorderVC& screen) {
        driver->tap(*screen.toolbarButtons()[2]);
        size_t square = 0;
        for (size_t i = 0; i < screen.allShapeFilePath().size(); ++i)
            if (screen.allShapeFilePath()[i].find("square") != std::string::npos) { square = i; break; }
        driver->tap(*screen.shapesView()->subviews()[square]->subviews().front());
        driver->step();
    }
    // Sets the colour and calls the bar's block by hand, in place of a touch on a swatch. A failed
    // ASSERT here leaves only this helper, not the test that called it.
    void chooseColour(QNBorderVC& screen, UIColorPtr colour) {
        driver->tap(*screen.toolbarButtons()[0]);
        auto& bar = *screen.colorPickerBar();
        ASSERT_FALSE(bar.isHidden());
        bar.setSelectedColor(std::move(colour));
        bar.didSelectColorBlock(bar);
    }
};

TEST_F(BorderToolTest, ColourBarsThenASquareShapeWithThePictureMovedInside) {
    auto source = libraryClip({.width = 640, .height = 360, .frameCount = 10, .withAudio = true}, "border.mp4");
    ASSERT_TRUE(source);
    auto screen = tapToolTile<QNBorderVC>(source, "QNBorderVC");
    ASSERT_TRUE(screen);
    driver->advance(0.3);

    // Done with nothing drawn does nothing.
    driver->tap(*screen->topToolbar()->rightBtn());
    driver->advance(0.5);
    EXPECT_FALSE(shareScreen());
    EXPECT_FALSE(screen->isExporting());

    // Red, 10 points: bars 10 x ratio pixels thick on every side.
    chooseColour(*screen, UIColor::colorWithRed(1, 0, 0, 1));
    driver->tap(*screen->toolbarButtons()[1]);
    // Setting the value from code sends no event, so the change is sent by hand. 10.7 becomes 10:
    // the width is cut down to whole points.
    screen->borderWidthSlider()->setValue(10.7f);
    screen->borderWidthSlider()->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_EQ(screen->borderWidth(), 10);
    EXPECT_TRUE(screen->hasColorBorder());
    driver->advance(0.3);
    saveScreenshot("border-1-colour");
    // Border widths are kept in points and the output is measured in pixels; this ratio converts
    // between them.
    const double bar = 10 * screen->ratioOfPixel2Point();
    auto path = exportFromDone(*screen);
    ASSERT_FALSE(path.empty());
    {
        auto output = AVURLAsset::URLAssetWithURL(path.string());
        EXPECT_TRUE(PPVideoUtils::firstAudioTrack(output));
        // 5/25 is 0.2 s, well inside the clip, so the check does not depend on its first or last
        // frame.
        auto frame = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(5, 25));
        ASSERT_TRUE(frame);
        // The colour border is laid over the picture: the output keeps the source's 640 pixels and
        // does not grow by the bars.
        ASSERT_EQ(CVPixelBufferGetWidth(frame), 640u);
        // One probe two pixels within the bar's inner edge and one two pixels past it. The gap
        // leaves room for the encoder's blur at the edge while still pinning the thickness.
        const size_t inside = size_t(bar) - 2, outside = size_t(bar) + 2;
        // Top, left, right and bottom in turn; 639 and 359 are the last column and row of the 640
        // x 360 output.
        for (const auto& [x, y] : {std::pair{size_t(320), inside}, {inside, size_t(200)}, {639 - inside, size_t(200)},
                                   {size_t(320), 359 - inside}}) {
            const auto p = pixelAt(frame, x, y);
            EXPECT_GT(p.red, 200) << x << "," << y;
            EXPECT_LT(p.green, 60) << x << "," << y;
        }
        const auto in = pixelAt(frame, 320, outside);
        EXPECT_LT(in.red, 120) << "the picture inside the bars";
    }
    // The export leaves the share screen in front, so the tool has to be brought back before its
    // controls are used again.
    backToTool();

    // Width 0 counts as no colour border; the transparent swatch removes it too.
    screen->didChangedWidth(0);
    EXPECT_FALSE(screen->hasColorBorder());
    screen->didChangedWidth(10);
    chooseColour(*screen, UIColor::clearColor());
    EXPECT_FALSE(screen->hasColorBorder());

    // A square shape: the output is 360 x 360; the picture pinched to about
    // half and its top-left corner moved to the middle of the frame.
    driver->tap(*screen->toolbarButtons()[2]);
    ASSERT_FALSE(screen->shapesView()->isHidden());
    // The same search as in chooseSquare, written out because this test also checks that the list
    // of shapes opened.
    size_t square = 0;
    for (size_t i = 0; i < screen->allShapeFilePath().size(); ++i)
        if (screen->allShapeFilePath()[i].find("square") != std::string::npos) { square = i; break; }
    const auto& cell = screen->shapesView()->subviews()[square];
    driver->tap(*cell->subviews().front());
    driver->step();
    EXPECT_EQ(screen->borderType(), 1);
    // A square shape on a 640 x 360 video takes the video's short side, hence 360 x 360.
    EXPECT_EQ(screen->finalRenderSize().width, 360);
    EXPECT_EQ(screen->finalRenderSize().height, 360);
    const auto& cover = *screen->coverView();
    // A null target view means window coordinates, which is what the driver's touches are given
    // in.
    const CGPoint middle = cover.convertPointToView({cover.width() / 2, cover.height() / 2}, nullptr);
    // The fingers go from 100 points apart to 50, which about halves the picture. It has to come
    // before the drag, since the picture's corner is read from the frame the pinch leaves.
    driver->pinch(middle, 100, 50, 8);
    driver->step();
    const auto& picture = *screen->playerView()->videoPlayer();
    const CGPoint corner = {picture.frame().origin.x, picture.frame().origin.y};
    // The touch starts 40 points inside the picture's corner, so that it lands on the picture. The
    // drag then moves by the distance from the corner to the middle, so the 40 points cancel out
    // and the corner itself ends in the middle.
    const CGPoint from = cover.convertPointToView({corner.x + 40, corner.y + 40}, nullptr);
    driver->drag(from, {from.x + cover.width() / 2 - corner.x, from.y + cover.height() / 2 - corner.y}, 8);
    driver->step();
    const CGRect placed = picture.frame();
    EXPECT_NEAR(placed.origin.x, cover.width() / 2, 2);
    EXPECT_NEAR(placed.origin.y, cover.height() / 2, 2);
    // cover.width() * 640 / 360 is the width of a picture that fills the square's height. About
    // half of that is expected; 0.7 leaves room for the gesture not being recognised from its very
    // first movement.
    EXPECT_LT(placed.size.width, 0.7 * cover.width() * 640 / 360);
    driver->advance(0.3);
    saveScreenshot("border-2-shape");

    path = exportFromDone(*screen);
    ASSERT_FALSE(path.empty());
    auto output = AVURLAsset::URLAssetWithURL(path.string());
    auto frame = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(5, 25));
    ASSERT_TRUE(frame);
    EXPECT_EQ(CVPixelBufferGetWidth(frame), 360u);
    EXPECT_EQ(CVPixelBufferGetHeight(frame), 360u);
    // The video's red corner marker (its first 20 x 20 pixels) stands just
    // right of and below the middle, at the picture's scale.
    const double r = screen->ratioOfPixel2Point();
    // Output pixels for each source pixel. If the picture is 320 output pixels wide, s is 0.5: the
    // 20 pixel marker covers 10, and the probe at 10 * s = 5 hits its centre.
    const double s = placed.size.width * r / 640;
    const auto marker = pixelAt(frame, size_t(placed.origin.x * r + 10 * s), size_t(placed.origin.y * r + 10 * s));
    EXPECT_GT(marker.red, 180);
    EXPECT_LT(marker.green, 80);
    // Up and left of the middle there is no picture: black (mask or background).
    const auto empty = pixelAt(frame, 150, 150);
    EXPECT_LT(empty.red + empty.green + empty.blue, 60);
}

TEST_F(BorderToolTest, AWindowResizeKeepsTheBorderAndThePictureInPlace) {
    auto source = libraryClip({.width = 640, .height = 360, .frameCount = 10}, "resize.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    // Colour, width and shape are all set before the resize, so that the loop can show none of
    // them is lost when the screen is laid out again.
    chooseColour(*screen, UIColor::colorWithRed(0, 0, 1, 1));
    screen->didChangedWidth(6);
    chooseSquare(*screen);
    ASSERT_EQ(screen->borderType(), 1);
    auto& before = *screen->coverView();
    const CGPoint middle = before.convertPointToView({before.width() / 2, before.height() / 2}, nullptr);
    driver->pinch(middle, 100, 50, 8);
    driver->step();
    const auto& picture = *screen->playerView()->videoPlayer();
    const CGPoint corner = {picture.frame().origin.x, picture.frame().origin.y};
    const CGPoint from = before.convertPointToView({corner.x + 40, corner.y + 40}, nullptr);
    // As in the test above: the vector from the corner to the middle is added to the touch point,
    // which brings the picture's corner to the middle.
    driver->drag(from, {from.x + before.width() / 2 - corner.x, from.y + before.height() / 2 - corner.y}, 8);
    driver->step();
    // Where the picture's corner and its red marker stand, in output pixels.
    auto placement = [&] {
        // Points change with the window but output pixels must not, so everything is compared in
        // pixels. The frame and the ratio are read afresh on each call because a resize changes
        // both.
        const double r = screen->ratioOfPixel2Point();
        const CGRect f = screen->playerView()->videoPlayer()->frame();
        return CGRectMake(f.origin.x * r, f.origin.y * r, f.size.width * r, f.size.height * r);
    };
    const CGRect placed = placement();
    // The thickness in output pixels, taken before the first resize as the value every later
    // window has to reproduce.
    const double bar = screen->borderWidth() * screen->ratioOfPixel2Point();
    const CGSize output = screen->finalRenderSize();

    // Small, large and small again: coming back to a size already seen shows whether errors add up
    // from one resize to the next.
    for (const CGSize window : {CGSize{320, 568}, CGSize{430, 932}, CGSize{320, 568}}) {
        SCOPED_TRACE(window.width);
        driver->resize(window);
        driver->advance(0.3);
        EXPECT_EQ(screen->borderType(), 1);
        EXPECT_EQ(screen->finalRenderSize(), output);
        EXPECT_NEAR(screen->coverView()->width(), screen->coverView()->height(), 1e-6);
        // The ratio has to follow the new cover, or the preview and the export would place the
        // picture differently. If the cover shrinks from 360 to 300 points for an output of 360,
        // the ratio goes from 1 to 1.2.
        EXPECT_NEAR(screen->ratioOfPixel2Point(), output.width / screen->coverView()->width(), 1e-9);
        // The width in points is scaled the other way, so its product with the ratio stays the
        // same: 6 points at a ratio of 1 become 5 at 1.2.
        EXPECT_NEAR(screen->borderWidth() * screen->ratioOfPixel2Point(), bar, 1e-6);
        ASSERT_TRUE(screen->borderMaskImageView());
        // The mask has to belong to the cover now on screen and fill it; one left at the old size
        // would no longer line up with the picture.
        EXPECT_EQ(screen->borderMaskImageView()->superview(), screen->coverView());
        EXPECT_EQ(screen->borderMaskImageView()->bounds().size, screen->coverView()->bounds().size);
        const CGRect now = placement();
        // Compared with the placement before any resize and not with the previous window, so a
        // small drift at each step could not pass unseen.
        EXPECT_NEAR(now.origin.x, placed.origin.x, 1e-6);
        EXPECT_NEAR(now.origin.y, placed.origin.y, 1e-6);
        EXPECT_NEAR(now.size.width, placed.size.width, 1e-6);
        saveScreenshot("border-resized-" + std::to_string(int(window.width)));
    }

    const auto path = exportFromDone(*screen);
    ASSERT_FALSE(path.empty());
    auto frame = PPVideoUtils::capturePixelBufferFromVideo(AVURLAsset::URLAssetWithURL(path.string()), CMTimeMake(5, 25));
    ASSERT_TRUE(frame);
    EXPECT_EQ(CVPixelBufferGetWidth(frame), size_t(output.width));
    // No ratio here, unlike in the test above: placed is already in output pixels.
    const double s = placed.size.width / 640;
    const auto marker = pixelAt(frame, size_t(placed.origin.x + 10 * s), size_t(placed.origin.y + 10 * s));
    EXPECT_GT(marker.red, 180);
    EXPECT_LT(marker.green, 80);
    // Half the bar's thickness down from the top edge, at mid-width: the middle of the top bar,
    // which must still be blue in the file.
    const auto edge = pixelAt(frame, size_t(output.width / 2), size_t(bar / 2));
    EXPECT_GT(edge.blue, 180);
    EXPECT_LT(edge.red, 80);
}

// A picture's premultiplied BGRA (over black) averaged down to w x h: each
// cell the mean of the pixels under it.
std::vector<double> boxedDown(const CGImageRef& image, size_t w, size_t h, bool upsideDown = false) {
    std::vector<double> cells(w * h * 3, 0);
    const size_t iw = image->width(), ih = image->height();
    for (size_t cy = 0; cy < h; ++cy)
        for (size_t cx = 0; cx < w; ++cx) {
            // Whole-number bounds make neighbouring cells meet without gaps. The max keeps at
            // least one pixel in a cell when the image is smaller than the grid: 10 pixels over 20
            // cells gives cell 0 the range 0 to 0, widened to 0 to 1.
            const size_t x0 = cx * iw / w, x1 = std::max(x0 + 1, (cx + 1) * iw / w);
            const size_t y0 = cy * ih / h, y1 = std::max(y0 + 1, (cy + 1) * ih / h);
            double sum[3] = {0, 0, 0};
            for (size_t y = y0; y < y1; ++y)
                for (size_t x = x0; x < x1; ++x) {
                    // Turning the image over only swaps the row that is read; the cells keep their
                    // order. Rows are taken to follow each other without padding, four bytes a
                    // pixel.
                    const uint8_t* p = image->data() + ((upsideDown ? ih - 1 - y : y) * iw + x) * 4;
                    // Blue, green and red are summed and alpha is left out. The colours are
                    // premultiplied, so leaving it out is the same as laying the picture over
                    // black.
                    for (int c = 0; c < 3; ++c) sum[c] += p[c];
                }
            const double n = double((x1 - x0) * (y1 - y0));
            for (int c = 0; c < 3; ++c) cells[(cy * w + cx) * 3 + c] = sum[c] / n;
        }
    return cells;
}

// Mean channel difference between the w x h window pixels from (x, y) and cells.
double differenceFrom(const CVPixelBufferRef& shot, size_t x, size_t y, size_t w, size_t h, const std::vector<double>& cells) {
    // The rectangle must lie inside the shot; callers check that first. The result is on the 0 to
    // 255 scale, where 0 means the same picture.
    double sum = 0;
    for (size_t cy = 0; cy < h; ++cy)
        for (size_t cx = 0; cx < w; ++cx) {
            const BGRAPixel p = pixelAt(shot, x + cx, y + cy);
            // Cells hold blue, green, red in that order, as boxedDown wrote them.
            const double* e = &cells[(cy * w + cx) * 3];
            sum += std::abs(p.blue - e[0]) + std::abs(p.green - e[1]) + std::abs(p.red - e[2]);
        }
    return sum / double(3 * w * h);
}

// The image list shows each shipped border picture, the right way up, in its
// place; a tap shows the whole picture over the paused frame.
TEST_F(BorderToolTest, TheImageListShowsEachBorderPictureAndATapLaysItWholeOverThePausedFrame) {
    // One flat blue makes it plain later on whether a pixel comes from the video or from the
    // border picture.
    auto source = libraryClipDrawn("color=c=0x2080e0:s=320x180:r=25", 1, false, "blue.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    driver->tap(*screen->toolbarButtons()[3]);
    auto& list = *screen->borderImagesView();
    ASSERT_FALSE(list.isHidden());
    const auto thumbnails = list.subviews();
    ASSERT_EQ(thumbnails.size(), screen->allBorderImagePath().size());
    // The list can be open before its pictures are there, so the test waits until every thumbnail
    // has an image; comparing earlier would measure empty views.
    const auto shown = [&] {
        return std::all_of(thumbnails.begin(), thumbnails.end(), [](const std::shared_ptr<UIView>& view) {
            auto image = std::dynamic_pointer_cast<UIImageView>(view);
            return image && image->image();
        });
    };
    ASSERT_TRUE(driver->runUntil(shown, 120));

    struct Picture {
        std::string name;
        CGImageRef full;
    };
    // Loaded in the order of the paths, so index i means the same picture here, in the list of
    // thumbnails and in the views' tags.
    std::vector<Picture> pictures;
    for (const auto& path : screen->allBorderImagePath()) {
        auto image = UIImage::imageWithContentsOfFile(path);
        ASSERT_TRUE(image && image->CGImage()) << path;
        pictures.push_back({std::filesystem::path(path).filename().string(), image->CGImage()});
    }
    // The left edge expected for the next thumbnail. A square picture is 54 wide, so the one after
    // the first would start at 20 + 54 + 20 = 94.
    double x = 20;
    for (size_t i = 0; i < thumbnails.size(); ++i) {
        const auto& view = *thumbnails[i];
        SCOPED_TRACE(pictures[i].name);
        ASSERT_EQ(view.tag(), long(i));
        // Laid out as before: 54 points high, the picture's aspect, 20 apart.
        const double t = 0.8 * 1.5 * 45;
        EXPECT_NEAR(view.frame().origin.x, x, 1e-6);
        EXPECT_NEAR(view.frame().size.height, t, 1e-6);
        EXPECT_NEAR(view.frame().size.width, t * double(pictures[i].full->width()) / double(pictures[i].full->height()), 1e-6);
        x += view.frame().size.width + 20;

        // Brings the thumbnail to 20 points from the list's left edge so that it is on screen for
        // the shot; the first one needs no scrolling and the offset never goes below 0.
        list.setContentOffset(CGPointMake(std::max(0.0, view.frame().origin.x - 20), 0));
        driver->step();
        // At scale 1 a point is a pixel, so the view's window rectangle can be used directly as
        // pixel positions.
        const auto shot = driver->snapshot(1);
        ASSERT_TRUE(shot);
        const CGRect rect = view.convertRectToView(view.bounds(), nullptr);
        // The inside, a pixel clear of the edges.
        const size_t x0 = size_t(std::ceil(rect.origin.x)) + 1, y0 = size_t(std::ceil(rect.origin.y)) + 1;
        // For a view from 20 to 74 the inside starts at 21 and is 74 - 1 - 21 = 52 wide, leaving
        // out the edge pixels where the background may be blended in.
        const size_t w = size_t(std::floor(CGRectGetMaxX(rect))) - 1 - x0, h = size_t(std::floor(CGRectGetMaxY(rect))) - 1 - y0;
        ASSERT_LE(x0 + w, CVPixelBufferGetWidth(shot));
        const auto boxed = [&](const CGImageRef& image, bool upsideDown) {
            // The cells of the whole view, cropped to the inside.
            const size_t vw = size_t(std::lround(rect.size.width)), vh = size_t(std::lround(rect.size.height));
            // The picture is averaged over the whole view first and cropped afterwards. Averaging
            // it straight into the smaller inside would squeeze it and shift every cell against
            // the screen.
            const auto all = boxedDown(image, vw, vh, upsideDown);
            std::vector<double> inside(w * h * 3);
            const size_t dx = x0 - size_t(std::lround(rect.origin.x)), dy = y0 - size_t(std::lround(rect.origin.y));
            for (size_t cy = 0; cy < h; ++cy)
                for (size_t cx = 0; cx < w; ++cx)
                    for (int c = 0; c < 3; ++c)
                        inside[(cy * w + cx) * 3 + c] = all[((cy + dy) * vw + cx + dx) * 3 + c];
            return inside;
        };
        // The thumbnail's distance from its own picture, used twice: it has to be small in itself,
        // and smaller than the distance to the other pictures of the same shape, which would fit
        // the view just as well.
        const double own = differenceFrom(shot, x0, y0, w, h, boxed(pictures[i].full, false));
        EXPECT_LT(own, 8);
        // Nearer its own picture than any other of its shape, and than itself upside down.
        for (size_t j = 0; j < pictures.size(); ++j)
            if (j != i && pictures[j].full->width() * pictures[i].full->height() == pictures[i].full->width() * pictures[j].full->height())
                EXPECT_LT(own, differenceFrom(shot, x0, y0, w, h, boxed(pictures[j].full, false))) << pictures[j].name;
        const auto upright = boxed(pictures[i].full, false), turned = boxed(pictures[i].full, true);
        // A picture that looks nearly the same upside down cannot show which way up it is, so the
        // turned comparison is made only where the two versions differ by more than 8 on average.
        double asymmetry = 0;
        for (size_t k = 0; k < upright.size(); ++k) asymmetry += std::abs(upright[k] - turned[k]);
        if (asymmetry / double(upright.size()) > 8) EXPECT_LT(own, differenceFrom(shot, x0, y0, w, h, turned));
    }
    // x already includes the gap after the last thumbnail, so the content ends 40 points past that
    // thumbnail's right edge.
    EXPECT_NEAR(list.contentSize().width, x + 20, 1e-6);
    saveScreenshot("border-image-list");

    // A square picture: the output 180 x 180, the picture whole over the paused frame.
    size_t square = pictures.size();
    // The number of pictures stands for "none found": the loop stops at the first square one, and
    // the check after it fails if there is none.
    for (size_t i = 0; i < pictures.size() && square == pictures.size(); ++i)
        if (pictures[i].full->width() == pictures[i].full->height()) square = i;
    ASSERT_LT(square, pictures.size());
    list.setContentOffset(CGPointMake(std::max(0.0, thumbnails[square]->frame().origin.x - 20), 0));
    driver->step();
    driver->tap(*thumbnails[square]);
    driver->advance(0.3);
    EXPECT_EQ(screen->borderType(), 2);
    // The short side of the 320 x 180 video, as for a square shape.
    EXPECT_EQ(screen->finalRenderSize(), CGSizeMake(180, 180));
    ASSERT_TRUE(screen->borderMaskImageView() && screen->borderMaskImageView()->image());
    // The overlay must use the picture at its full size and not the reduced one from the list.
    EXPECT_EQ(screen->borderMaskImageView()->image()->CGImage()->width(), pictures[square].full->width());
    const auto& full = pictures[square].full;
    const uint32_t edge = full->pixelAt(full->width() / 50, full->height() / 2), middle = full->pixelAt(full->width() / 2, full->height() / 2);
    // These two check the picture file itself: the comparison below means something only if the
    // frame hides the video at the first point and the hole lets it through at the second.
    ASSERT_EQ(edge >> 24, 255u) << "the frame is opaque at its left edge";
    ASSERT_EQ(middle >> 24, 0u) << "the hole is clear";
    const auto& cover = *screen->coverView();
    const CGRect coverRect = cover.convertRectToView(cover.bounds(), nullptr);
    // Looks at the same two places on screen: near the left edge the picture's own colour, taken
    // from the packed value with blue in the lowest byte, and in the centre the blue of the paused
    // video. Both must hold in one shot.
    const auto looks = [&] {
        const auto shot = driver->snapshot(1);
        const BGRAPixel frame = pixelAt(shot, size_t(coverRect.origin.x + coverRect.size.width / 50 + 1),
                                        size_t(CGRectGetMidY(coverRect)));
        const BGRAPixel hole = pixelAt(shot, size_t(CGRectGetMidX(coverRect)), size_t(CGRectGetMidY(coverRect)));
        return std::abs(frame.blue - int(edge & 255)) < 24 && std::abs(frame.green - int((edge >> 8) & 255)) < 24 &&
               std::abs(frame.red - int((edge >> 16) & 255)) < 24 && hole.blue > 180 && hole.red < 70;
    };
    // Asked again until it holds, since the full picture or the video frame may reach the screen a
    // little after the tap.
    EXPECT_TRUE(driver->runUntil(looks, 120));
    saveScreenshot("border-image-chosen");
}

TEST_F(BorderToolTest, ReferenceGalleryShowsAShapeBorder) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25}, "gallery.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    // The colour is chosen before the shape, and the border keeps its width from opening, so the
    // entry shows the tool's starting width.
    chooseColour(*screen, UIColor::colorWithRed(1, 0.8, 0, 1));
    chooseSquare(*screen);
    // Gives the layout and the video frame time to settle before the screen is compared with its
    // stored reference.
    driver->advance(0.3);
    expectGalleryEntry(*driver, "border-square-shape", sourcePath("tests/tools/overlay/references"));
}

}  // namespace
}  // namespace quillon::test
