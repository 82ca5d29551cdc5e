/*
 * Drives a colour swatch row and a background picker inside a simulated window: taps and drags go
 * in through UIDriver, and results are read back as view frames, snapshot pixels and reported
 * choices. Bar holds what the row's tests need and logs the colours its callback hands over, while
 * Recorder acts as the picker's delegate and keeps running and final choices in separate lists.
 * The tests are sequential scripts: later expectations build on the messages and scroll position
 * left by earlier steps, so an added tap or seek can shift the counts below it.
 */
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/ColorWheelView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/TestHome.h"
#include "widgets/panels/PPBackgroundPickerView.h"
#include "widgets/panels/QNColorPickerBar.h"

#include <gtest/gtest.h>

namespace {

// Takes a new snapshot on each call, so it shows the state after the latest event. Fractions of a
// coordinate are cut off, so x 320.5 reads column 320. Results compare as 0xAARRGGBB.
uint32_t pixelAt(UIDriver& driver, CGPoint p) {
    return CGImage::createWithPixelBuffer(driver.snapshot())->pixelAt(static_cast<size_t>(p.x), static_cast<size_t>(p.y));
}

// The driver is built from the window, so the window must stay declared before it. The callback
// captures this, so a copied or moved Bar would leave the block writing to the old object. The bar
// spans y 30 to 70, which is why the pixel probes use y 50.
struct Bar {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 100));
    UIDriver driver{window};
    std::shared_ptr<QNColorPickerBar> bar = std::make_shared<QNColorPickerBar>(CGRectMake(0, 30, 375, 40));
    std::vector<UIColorPtr> reported;
    explicit Bar(bool withAlpha) {
        window->addSubview(bar);
        bar->showWithAlpha(withAlpha);
        bar->setDidSelectColorBlock([this](QNColorPickerBar& b) { reported.push_back(b.selectedColor()); });
    }
    // Entry 0 is the transparent swatch and entry n + 1 is colour swatch n. The transparent one is
    // listed even when the bar was shown without alpha.
    std::vector<double> borders() const {
        std::vector<double> widths{bar->alphaBtn()->layer()->borderWidth()};
        for (const auto& swatch : bar->colorButtons()) widths.push_back(swatch->layer()->borderWidth());
        return widths;
    }
    // A swatch counts as selected when its border is exactly 2 wide. A total of 1 after a new
    // selection also proves that the previous mark was removed.
    int marked() const {
        const auto widths = borders();
        return static_cast<int>(std::count(widths.begin(), widths.end(), 2.0));
    }
};

TEST(ColourBar, SwatchesTapsAndTheTransparentSwatch) {
    Bar b(true);
    // Fatal on mismatch, because the checks below index up to swatch 107.
    ASSERT_EQ(b.bar->colorButtons().size(), 108u);
    // 109 cells of 32: the transparent swatch and then 108 colours, so colour n starts at 32 +
    // 32n. The last one starts at 3456 and ends at the content width, 3488.
    EXPECT_EQ(b.bar->colorBar()->contentSize().width, 32 * 109);
    EXPECT_EQ(b.bar->alphaBtn()->frame(), CGRectMake(0, 0, 32, 40));
    EXPECT_EQ(b.bar->colorButtons()[0]->frame(), CGRectMake(32, 0, 32, 40));
    EXPECT_EQ(b.bar->colorButtons()[107]->frame(), CGRectMake(32 + 32 * 107, 0, 32, 40));

    // What the row shows: white first, crimson tenth.
    EXPECT_EQ(pixelAt(b.driver, {32 + 16, 50}), 0xFFFFFFFFu);
    // Swatch 9 covers x 320 to 352 and is probed at 336, its middle. It lies inside the 375-wide
    // window, so no scrolling is needed before reading the pixel.
    EXPECT_EQ(pixelAt(b.driver, {32 + 9 * 32 + 16, 50}), 0xFFDC143Cu);

    b.driver.tap(*b.bar->colorButtons()[9]);
    ASSERT_EQ(b.reported.size(), 1u);
    EXPECT_NEAR(b.reported[0]->red(), 0xdc / 255.0, 1e-9);
    EXPECT_EQ(b.marked(), 1);
    EXPECT_EQ(b.bar->colorButtons()[9]->layer()->borderWidth(), 2);
    // Half a point inside the swatch's left edge falls within the 2-wide border.
    const uint32_t edge = pixelAt(b.driver, {32 + 9 * 32 + 0.5, 50});
    EXPECT_EQ(edge, 0xFFFF8000u) << std::hex << edge << ": the orange border";

    b.driver.tap(*b.bar->alphaBtn());
    ASSERT_EQ(b.reported.size(), 2u);
    EXPECT_EQ(b.reported[1]->alpha(), 0) << "the clear colour";
    EXPECT_EQ(b.bar->alphaBtn()->layer()->borderWidth(), 2);
    EXPECT_EQ(b.marked(), 1);
}

TEST(ColourBar, SeekMarksAndScrollsWithoutReporting) {
    Bar b(true);
    const double contentWidth = 32 * 109, width = 375;
    // A seek brings the swatch's left edge, not its middle, to half the visible width, within the
    // scroll range 0 to 3488 - 375 = 3113. For #ff4500 the edge is 32 + 96 * 32 = 3104, giving
    // 3104 - 187.5 = 2916.5. White's edge at 32 would give a negative offset, so the row stays at
    // 0.
    struct Case {
        const char* hex;
        double offset;
    } cases[] = {
        {"#ffffff", 0},                                 // left edge 32, within the first half screen
        {"#ff4500", 32 + 96 * 32 - width / 2},          // left edge past half a screen: centred
        {"#800000", contentWidth - width},              // near the end: the end
    };
    for (const Case& c : cases) {
        b.bar->seekColor(UIColor::colorWithHexString(c.hex));
        EXPECT_EQ(b.marked(), 1) << c.hex;
        EXPECT_DOUBLE_EQ(b.bar->colorBar()->contentOffset().x, c.offset) << c.hex;
    }
    b.bar->seekColor(UIColor::clearColor());
    EXPECT_EQ(b.bar->alphaBtn()->layer()->borderWidth(), 2);
    EXPECT_EQ(b.marked(), 1);
    // Read after the clear-colour seek, which may itself have moved the row, so the comparison
    // below concerns the unmatched colour alone.
    const double before = b.bar->colorBar()->contentOffset().x;
    b.bar->seekColor(UIColor::colorWithRed(0.1, 0.2, 0.3, 1));
    EXPECT_EQ(b.marked(), 0) << "no swatch has it: every border cleared";
    EXPECT_EQ(b.bar->colorBar()->contentOffset().x, before) << "and no scrolling";
    // None of the five seeks above called the block or set selectedColor; a caller that seeks must
    // not wait for a report.
    EXPECT_TRUE(b.reported.empty());
    EXPECT_FALSE(b.bar->selectedColor());

    // Without alpha the transparent button gets an empty frame, the colours start at x 0 and the
    // content is 108 cells wide. Seeking the clear colour then marks nothing, although the button
    // object still exists.
    Bar plain(false);
    EXPECT_EQ(plain.bar->alphaBtn()->frame(), CGRectZero);
    EXPECT_EQ(plain.bar->colorButtons()[0]->left(), 0);
    EXPECT_EQ(plain.bar->colorBar()->contentSize().width, 32 * 108);
    plain.bar->seekColor(UIColor::clearColor());
    EXPECT_EQ(plain.marked(), 0);
}

// Keeps the two delegate messages apart, so a test can tell a choice in progress from a settled
// one. In the test below a colour swatch adds to last, the picture button and collection items add
// to running, and a wheel drag adds to both.
struct Recorder : PPBackgroundPickerDelegate {
    std::vector<BackgroundImageInfoPtr> running, last;
    void didSelectBackground(const BackgroundImageInfoPtr& info) override { running.push_back(info); }
    void didSelectBackgroundAtLast(const BackgroundImageInfoPtr& info) override { last.push_back(info); }
};

// Pixels are stored as blue, green, red, alpha, hence the reordered arguments. A write result that
// tests false means success; a failure is recorded but does not stop the caller, which still
// receives the path.
std::string writeSolidPng(const std::filesystem::path& path, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16 * 16; ++i) pixels.insert(pixels.end(), {b, g, r, 255});
    auto image = UIImage::imageWithCGImage(CGImage::createWithBGRAPixels(16, 16, std::move(pixels)));
    EXPECT_FALSE(writeDataAtomically(path, UIImagePNGRepresentation(image)));
    return path.string();
}

TEST(BackgroundPicker, LayoutAndEveryChoiceReachesTheDelegate) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 700));
    window->setBackgroundColor(UIColor::whiteColor());
    UIDriver driver(window);
    auto picker = std::make_shared<PPBackgroundPickerView>(CGRectMake(0, 400, 375, 300));
    auto recorder = std::make_shared<Recorder>();
    picker->setMyDelegate(recorder);
    window->addSubview(picker);

    // Nine columns share the width: 345 / 9 = 38.33. The height is one item, two more with a gap
    // of 3, and 9 extra: 38.33 + 79.67 + 9 = 127. The picker replaces the 300 it was given and
    // holds its bottom at 700, so its top moves from 400 to 573.
    const double itemW = (375.0 - 6 - 24) / 9;
    EXPECT_DOUBLE_EQ(picker->itemW(), itemW);
    const double height = itemW + (2 * itemW + 3) + 9;
    EXPECT_DOUBLE_EQ(picker->height(), height);
    EXPECT_DOUBLE_EQ(picker->bottom(), 700) << "keeps its bottom edge";
    EXPECT_DOUBLE_EQ(picker->colorBarView()->width(), 375 - 12 - 3 * itemW);
    EXPECT_EQ(picker->colorBarView()->subviews().size(), 21u);

    const auto folder = quillon::test::makeScratchDir("backgrounds");
    std::vector<BackgroundImageInfoPtr> items;
    // Item 0 alone gets a picture written for it. The others share one path, so the later check on
    // a tapped item compares record pointers, which stay distinct.
    for (int i = 0; i < 30; ++i) {
        auto item = std::make_shared<BackgroundImageInfo>();
        item->imageType = i < 20 ? 1 : 2;
        item->imagePath = i == 0 ? writeSolidPng(folder / "g0.png", 0, 200, 0) : (folder / "missing.png").string();
        items.push_back(item);
    }
    picker->loadCollectionData(items);
    window->layoutIfNeeded();

    // Swatches, the collection's first image, and nothing else dims them.
    const double swatchW = picker->colorBarView()->width() / 21;
    // A null target view means window coordinates, the space that snapshots and touches use.
    auto inPicker = [&](CGPoint p) { return picker->convertPointToView(p, nullptr); };
    EXPECT_EQ(pixelAt(driver, inPicker({3 + swatchW * 0.5, 3 + itemW / 2})), 0xFF000000u);
    EXPECT_EQ(pixelAt(driver, inPicker({3 + swatchW * 6.5, 3 + itemW / 2})), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(driver, inPicker({3 + itemW / 2, itemW + 6 + itemW / 2})), 0xFF00C800u);

    // A colour swatch: the last-choice message with a colour record.
    ASSERT_TRUE(driver.tap("#FF0000"));
    ASSERT_EQ(recorder->last.size(), 1u);
    EXPECT_EQ(recorder->last[0]->imageType, 0);
    EXPECT_EQ(recorder->last[0]->bgColor->red(), 1);
    EXPECT_EQ(picker->currColor()->red(), 1);
    EXPECT_NEAR(picker->colorPickerView()->hsba().saturation, 1, 1e-9) << "the wheel follows";

    // The picture button: a bare type-3 record.
    ASSERT_TRUE(driver.tap("btn_p_pic"));
    ASSERT_EQ(recorder->running.size(), 1u);
    EXPECT_EQ(recorder->running[0]->imageType, 3);
    EXPECT_FALSE(recorder->running[0]->bgColor);
    EXPECT_TRUE(recorder->running[0]->imagePath.empty());

    // A collection item: the item itself, and the cell marked.
    driver.tapAt(inPicker({3 + itemW * 1.5 + 3, itemW + 6 + itemW / 2}));
    ASSERT_EQ(recorder->running.size(), 2u);
    EXPECT_EQ(recorder->running[1], items[2]) << "second row first: columns fill top to bottom";

    // The colour wheel: many running messages, one last one when the finger lifts.
    ASSERT_TRUE(driver.tap("btn_p_color"));
    ASSERT_FALSE(picker->colorPanel()->isHidden());
    auto wheel = picker->colorPickerView();
    const CGRect disc = wheel->wheelFrame();
    const size_t runningBefore = recorder->running.size();
    driver.drag(wheel->convertPointToView({CGRectGetMidX(disc), CGRectGetMidY(disc)}, nullptr),
                wheel->convertPointToView({CGRectGetMidX(disc), CGRectGetMinY(disc) + 2}, nullptr), 8);
    EXPECT_GE(recorder->running.size() - runningBefore, 8u);
    ASSERT_EQ(recorder->last.size(), 2u);
    EXPECT_EQ(recorder->last[1]->imageType, 0);
    // Pointer comparison: the picker holds the same colour object that it reported.
    EXPECT_EQ(picker->currColor(), recorder->last[1]->bgColor);
    // Hue is a fraction of a full turn, so straight up is 90 / 360 = 0.25; the tolerance is about
    // 7 degrees.
    EXPECT_NEAR(wheel->hsba().hue, 0.25, 0.02) << "straight up from the centre";

    // The panel's close button, then the picker's.
    auto closes = driver.findAll([](UIView& v) { return v.accessibilityIdentifier() == "btn_p_close"; });
    ASSERT_EQ(closes.size(), 2u);
    driver.tap(*closes[0]);
    EXPECT_TRUE(picker->colorPanel()->isHidden());
    ASSERT_TRUE(driver.tap("btn_p_close"));
    EXPECT_TRUE(picker->isHidden());
}

}  // namespace
