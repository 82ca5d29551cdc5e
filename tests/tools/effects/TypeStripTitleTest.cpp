// The names in the type strips of the Distortion, Reflection, Pixelate and
// Pixelate+ screens, as the screens lay the strips out: every name whole and
// at least the legible size, and the longest one drawn that tall.
#include "tests/tools/effects/EffectToolFixture.h"

#include "platform/graphics/UIColor.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"
#include "tools/effects/QNDistortTypeView.h"
#include "tools/effects/pixelate/QNBlurVC.h"
#include "tools/effects/pixelate/QNPartBlurFilterListView.h"
#include "tools/effects/pixelateplus/QNMoveBlurVC.h"
#include "widgets/cells/QNFilterPreviewCell.h"

namespace quillon::test {
namespace {

using TypeStripTitleTest = EffectToolFixture;

// Rows of the label's snapshot holding any light pixel.
int inkRows(const std::shared_ptr<UILabel>& label) {
    // The window is exactly as large as the label and black behind it, so a light pixel in the
    // snapshot can only come from the label. At scale 1 a row of the snapshot is one point, which
    // lets the caller compare the count with a font size in points.
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, label->bounds().size.width, label->bounds().size.height));
    window->setBackgroundColor(UIColor::blackColor());
    label->setFrame(window->bounds());
    window->addSubview(label);
    window->makeKeyAndVisible();
    const auto frame = window->snapshot(1);
    int rows = 0;
    for (size_t y = 0; y < CVPixelBufferGetHeight(frame); ++y) {
        bool ink = false;
        for (size_t x = 0; x < CVPixelBufferGetWidth(frame) && !ink; ++x) ink = pixelAt(frame, x, y).green > 100;
        rows += ink ? 1 : 0;
    }
    return rows;
}

TEST_F(TypeStripTitleTest, EveryNameIsWholeAndLegible) {
    const auto source = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string());
    // A screen that cannot be made is recorded here as a failure and returned as null. The lambda
    // returns a value, so it cannot use ASSERT itself; the loop's ASSERT_TRUE ends the test before
    // the null is used.
    auto openByClass = [&](const char* name) {
        const std::string path = pushWorkspace(source);
        auto screen = makeToolScreen(name, QNToolScreenSource{source, 2, path, std::filesystem::path(path).filename(), name});
        EXPECT_TRUE(screen) << name;
        if (screen) navigation().pushViewController(screen, false);
        driver->advance(0.3);
        return screen;
    };
    // Each screen has its own accessor for its strip, and the explicit return types turn the
    // derived strips into the common base. The casts are unchecked, so the class name and the cast
    // in a row must agree.
    struct Case {
        const char* screen;
        std::function<std::shared_ptr<QNDistortTypeView>(UIViewController&)> strip;
    };
    const Case cases[] = {
        {"QNDistortVC", [](UIViewController& s) { return static_cast<QNDistortVC&>(s).distortTypeView(); }},
        {"QNMirrorVC", [](UIViewController& s) -> std::shared_ptr<QNDistortTypeView> {
             return static_cast<QNMirrorVC&>(s).mirrorTypeView();
         }},
        {"QNBlurVC", [](UIViewController& s) -> std::shared_ptr<QNDistortTypeView> {
             return static_cast<QNBlurVC&>(s).filterListView();
         }},
        {"QNMoveBlurVC", [](UIViewController& s) -> std::shared_ptr<QNDistortTypeView> {
             return static_cast<QNMoveBlurVC&>(s).filterListView();
         }},
    };
    CGSize pixelateCell = CGSizeZero;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        auto screen = openByClass(c.screen);
        ASSERT_TRUE(screen);
        const auto strip = c.strip(*screen);
        ASSERT_TRUE(strip);
        const CGSize cellSize = strip->collectionView()->collectionViewLayout()->itemSize();
        EXPECT_LE(CGRectGetMaxY(strip->frame()), screen->view()->bounds().size.height);
        if (std::string(c.screen) == "QNBlurVC") pixelateCell = cellSize;
        static_cast<QNToolFrameVC&>(*screen).showViews({strip});
        driver->advance(0.3);
        saveScreenshot(std::string("strip-") + c.screen);
        for (const auto& entry : strip->filterData()) {
            SCOPED_TRACE(entry->effectTitle);
            // A cell is built for every entry at the strip's item size, so names scrolled out of
            // view are checked too.
            QNFilterPreviewCell cell(CGRectMake(0, 0, cellSize.width, cellSize.height));
            cell.setTitleText(entry->effectTitle);
            // The two checks complement each other: a title can keep a legible size by being cut
            // short, or stay whole by shrinking too far. The 1e-9 absorbs floating-point error
            // when the fitted size is the limit itself.
            EXPECT_GE(cell.title()->fittedFontSize(), QNFilterPreviewCell::kLegibleTitlePoints - 1e-9);
            EXPECT_FALSE(cell.title()->isTextTruncatedAtScale(2));
        }
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.1);
        // The current filter is static state that outlives the popped screen, so it is cleared
        // before the next screen opens.
        QNBaseFilter::setCurrFilter(nullptr);
    }

    // Drawn in a cell of the Pixelate strip, whose names were a few pixels
    // high: the name's ink spans most of the legible size.
    auto cell = std::make_shared<QNFilterPreviewCell>(CGRect{CGPointZero, pixelateCell});
    cell->setTitleText("GaussianBlur");
    // Letters do not fill the full point size, hence the factor 0.8. The cast rounds down: a
    // legible size of 9 points would ask for 7 rows.
    EXPECT_GE(inkRows(cell->title()), static_cast<int>(0.8 * QNFilterPreviewCell::kLegibleTitlePoints));
}

}  // namespace
}  // namespace quillon::test
