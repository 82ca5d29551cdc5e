/*
 * Puts the slider, filter preview and table cells, along with the view helpers, into a window run
 * by a UIDriver, then checks their frames, texts, callbacks and pixels. Small fixtures own the
 * window and the driver, and the slider fixture also turns each block call into a line of text
 * that tests can compare in order. A collection view data source supplies coloured swatches, so a
 * rendered pixel can be matched to a known item. Two tests also hand their driver to the reference
 * gallery, under entry names of their own.
 */
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "widgets/cells/PPLabelCategory.h"
#include "widgets/cells/PPMenuItemButton.h"
#include "widgets/cells/PPTableViewCellCategory.h"
#include "widgets/cells/PPViewCategory.h"
#include "widgets/cells/QNFilterPreviewCell.h"
#include "widgets/cells/QNParticleSettingsCell.h"
#include "widgets/cells/QNTabViewCell.h"

#include "platform/media/CVPixelBuffer.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UITableViewCell.h"
#include "tests/support/ui/ReferenceGallery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Members are initialised in declaration order, so the window has to stay above the driver, which
// is built from it.
struct Screen {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 200));
    UIDriver driver{window};
    Screen() {
        window->setBackgroundColor(UIColor::blackColor());
        window->makeKeyAndVisible();
    }
};

// A cell in a window with its blocks recorded.
struct SliderRow : Screen {
    // Held through the base type QNSliderCell, although the object is a QNParticleSettingsCell, so
    // these tests reach it through the slider cell's interface alone.
    std::shared_ptr<QNSliderCell> cell = std::make_shared<QNParticleSettingsCell>(UITableViewCellStyleDefault, "Cell");
    std::vector<std::string> calls;
    // The Screen base is constructed first, so the window is already key and visible when the cell
    // is added.
    SliderRow() {
        cell->setFrame(CGRectMake(0, 50, 320, 44));
        window->addSubview(cell);
        cell->setPropKey("speed");
        // Builds one recorder per block. The inner lambda keeps `this`, so the blocks must not run
        // after the fixture is gone or moved; `name` may be kept as a pointer because the callers
        // pass string literals. A value of 12 sent to the changing block is stored as "changing
        // speed 12.00", and text beyond 63 characters is cut.
        auto record = [this](const char* name) {
            return [this, name](const std::string& key, double value) {
                char text[64];
                std::snprintf(text, sizeof text, "%s %s %.2f", name, key.c_str(), value);
                calls.push_back(text);
            };
        };
        cell->beginChangeBlock = record("begin");
        cell->onChangingBlock = record("changing");
        cell->finishChangedBlock = record("finish");
    }
    // Gives the centre of the slider's thumb in window coordinates, which a nil target view stands
    // for. The thumb moves with the value, so ask again before each drag instead of keeping an old
    // point.
    CGPoint thumb() const {
        const CGRect r = cell->slider()->currentThumbRect();
        return cell->slider()->convertPointToView({CGRectGetMidX(r), CGRectGetMidY(r)}, nullptr);
    }
};

TEST(SliderCell, LaysOutTitleValueAndSliderAndFormatsByRange) {
    SliderRow s;
    EXPECT_EQ(s.cell->lblTitle()->frame(), CGRectMake(10, 0, 128, 22));
    EXPECT_EQ(s.cell->lblCurrVal()->frame(), CGRectMake(10, 22, 128, 22));
    // The title's font size follows the row height: 44 * 0.4 is 17.6 points.
    EXPECT_DOUBLE_EQ(s.cell->lblTitle()->font()->pointSize(), 44 * 0.4);
    EXPECT_EQ(s.cell->realWidth(), 320);

    s.cell->configIntValSlider(300, 0, 10, 7);
    // The labels end at 10 + 128 = 138 and the slider starts 10 points later, at 148. Its width is
    // 300 - 128 - 30 = 142, so it ends at 290, 10 points short of the configured width of 300 and
    // not of the cell's 320.
    EXPECT_EQ(s.cell->slider()->frame(), CGRectMake(128 + 20, 0, 300 - 128 - 30, 44));
    s.cell->slider()->setValue(7.9f);
    // Setting the value from code sends no event, so the action is sent by hand to make the cell
    // update its label.
    s.cell->slider()->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_EQ(s.cell->lblCurrVal()->text(), "7") << "whole numbers are truncated";
    EXPECT_EQ(s.cell->slider()->popUpText(), "8") << "the slider's own text, no decimals";

    // 0.25 is exact in binary, so one decimal is a tie that formatting rounds to the even digit,
    // giving 0.2 and not 0.3.
    s.cell->configFloatValSlider(300, 0, 1, 0.25f);
    EXPECT_EQ(s.cell->lblCurrVal()->text(), "0.2");
    EXPECT_EQ(s.cell->slider()->popUpText(), "0.2") << "the cell gives the pop-up its text";
    // Going back to whole numbers must undo the float setup. With the cell's one-decimal text
    // still in use, 41.6 would not show as 42.
    s.cell->configIntValSlider(300, 0, 100, 42);
    s.cell->slider()->setValue(41.6f);
    EXPECT_EQ(s.cell->slider()->popUpText(), "42") << "no longer the text source";
}

TEST(SliderCell, DragRunsTheBlocksAndReleaseOutsideDoesNotFinish) {
    SliderRow s;
    s.cell->configIntValSlider(320, 0, 100, 0);
    // A neighbour added later lies above the cell until the slider is touched.
    auto neighbour = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    // The neighbour covers only the window's top left 10 by 10 points, while the cell starts at y
    // 50. It therefore changes the stacking order without taking the touch.
    s.window->addSubview(neighbour);
    const CGPoint from = s.thumb();
    s.driver.drag(from, {from.x + 80, from.y}, 8);
    // One begin, at least one change and one finish. This is an ASSERT because the checks below
    // index into the list.
    ASSERT_GE(s.calls.size(), 3u);
    EXPECT_EQ(s.calls.front(), "begin speed 0.00");
    // rfind with position 0 can match only at the very start, so a result of 0 means "starts
    // with". The number is left out of the comparison because it depends on the slider's geometry.
    EXPECT_EQ(s.calls[1].rfind("changing speed", 0), 0u);
    EXPECT_EQ(s.calls.back().rfind("finish speed", 0), 0u);
    EXPECT_EQ(s.window->subviews().back(), s.cell) << "brought to the front on touch";
    const double value = s.cell->slider()->value();
    EXPECT_GT(value, 0);
    // The label is compared with the truncated slider value, in line with the whole-number rule,
    // so the test needs no fixed drag result.
    EXPECT_EQ(s.cell->lblCurrVal()->text(), std::to_string(int(value)));

    s.calls.clear();
    const CGPoint now = s.thumb();
    // The row spans y 50 to 94, so a thumb inside it ends at y 170 or lower, well outside the
    // cell. The drag still has to record something, but its last entry must not be a finish.
    s.driver.drag(now, {now.x - 20, now.y + 120}, 8);
    ASSERT_FALSE(s.calls.empty());
    EXPECT_EQ(s.calls.back().rfind("finish", 0), std::string::npos) << s.calls.back();

    // Without blocks the value label still follows.
    s.cell->beginChangeBlock = s.cell->onChangingBlock = s.cell->finishChangedBlock = nullptr;
    // Emptied again so that any entry found after the drag must come from a block that was still
    // called.
    s.calls.clear();
    const CGPoint again = s.thumb();
    s.driver.drag(again, {again.x + 30, again.y}, 6);
    EXPECT_TRUE(s.calls.empty());
    EXPECT_EQ(s.cell->lblCurrVal()->text(), std::to_string(int(s.cell->slider()->value())));
}

TEST(FilterPreviewCell, TitleStripOverASquareImageTurnsOrangeWhenSelected) {
    struct Case {
        CGSize size;
        double strip;
    };
    // The image is a square as wide as the cell and the title takes the height left over: 80 - 60
    // = 20, and 60 - 60 = 0 for a square cell, whose title then has no height.
    for (const Case& c : {Case{{60, 80}, 20}, Case{{60, 60}, 0}}) {
        QNFilterPreviewCell cell(CGRect{{0, 0}, c.size});
        EXPECT_EQ(cell.title()->frame(), CGRectMake(0, 0, 60, c.strip));
        EXPECT_EQ(cell.imageView()->frame(), CGRectMake(0, c.strip, 60, 60));
    }
    QNFilterPreviewCell cell(CGRectMake(0, 0, 60, 80));
    EXPECT_EQ(cell.imageView()->layer()->borderWidth(), 1);
    cell.setSelected(true);
    // The colour is read from the title and then compared with the border, so the two must match
    // each other as well as the expected orange.
    CGColor orange = cell.title()->textColor()->CGColor();
    EXPECT_EQ(orange, (CGColor{1, 0.5, 0, 1}));
    EXPECT_EQ(cell.imageView()->layer()->borderColor(), orange);
    cell.setSelected(false);
    // Deselecting hides the border through a fully transparent colour, so only the alpha is
    // checked.
    EXPECT_EQ(cell.imageView()->layer()->borderColor().alpha, 0);
    EXPECT_EQ(cell.title()->textColor()->CGColor(), (CGColor{1, 1, 1, 0.6}));
}

TEST(ViewAdditions, ControllersAnglesLabelsAndTabs) {
    Screen s;
    auto root = std::make_shared<UIViewController>();
    s.window->setRootViewController(root);
    auto first = std::make_shared<UIViewController>();
    auto second = std::make_shared<UIViewController>();
    root->presentViewController(first, false, nullptr);
    // Presented on the first controller, not on the root, so finding it means following the chain
    // through more than one step.
    first->presentViewController(second, false, nullptr);
    s.driver.advance(0.5);
    UIView loose;
    EXPECT_EQ(PPViewCategory::appRootViewController(loose), second) << "the topmost presented screen";
    EXPECT_EQ(PPViewCategory::appViewController(loose), nullptr) << "in no window and owned by no screen";
    auto inner = std::make_shared<UIView>();
    second->view()->addSubview(inner);
    // The view itself belongs to no controller directly; the answer comes from the superview above
    // it, which is the second controller's view.
    EXPECT_EQ(PPViewCategory::appViewController(*inner), second.get());

    loose.setTransform(CGAffineTransformMakeRotation(0.75));
    // The rotation is stored as sines and cosines, so the angle in radians is compared with a
    // small tolerance.
    EXPECT_NEAR(PPViewCategory::getAngleOfView(loose), 0.75, 1e-12);

    // Labels anywhere below shrink to fit; a label's own subviews are left alone.
    auto box = std::make_shared<UIView>();
    auto deep = std::make_shared<UIView>();
    auto label = std::make_shared<UILabel>();
    auto insideLabel = std::make_shared<UILabel>();
    box->addSubview(deep);
    // The label sits two levels below the box, so a pass over the direct subviews alone would miss
    // it.
    deep->addSubview(label);
    label->addSubview(insideLabel);
    PPViewCategory::adjustsFontSizeToFitWidthForSubviews(*box);
    EXPECT_TRUE(label->adjustsFontSizeToFitWidth());
    EXPECT_EQ(label->minimumScaleFactor(), 0.5);
    EXPECT_FALSE(insideLabel->adjustsFontSizeToFitWidth());

    // Three lines make the label three lines high about the same centre.
    UILabel text(CGRectMake(100, 100, 20, 20));
    text.setText("one\ntwo\nthree");
    text.setFont(UIFont::systemFontOfSize(20));
    PPLabelCategory::resizeWithFont(text, text.font(), 3.4e38);
    // A one-line label sized in the same way gives the line height, so the expected height does
    // not depend on fixed font metrics.
    UILabel line;
    line.setText("one");
    line.setFont(UIFont::systemFontOfSize(20));
    PPLabelCategory::resizeWithFont(line, line.font(), 3.4e38);
    // Zero lines means no limit, without which the text could be cut to a single line.
    EXPECT_EQ(text.numberOfLines(), 0);
    EXPECT_NEAR(text.frame().size.height, 3 * line.frame().size.height, 3);
    // The first frame runs from 100 to 120 on both axes, so its centre is 110, 110 and must stay
    // there while the size changes.
    EXPECT_EQ(text.center(), CGPointMake(110, 110));

    QNTabViewCell tab(CGRectMake(0, 0, 40, 20));
    // With all 64 bits set, the value would come back changed if it passed through a narrower
    // type.
    tab.setSequence(0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(tab.sequence(), 0xFFFFFFFFFFFFFFFFull);
    UIGraphicsBeginImageContextWithOptions({4, 4}, false, 1);
    // The image has to be taken before the context ends, as there is no current context to read
    // afterwards.
    auto picture = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(picture);
    PPMenuItemButton button(CGRectMake(0, 0, 30, 30), picture);
    EXPECT_EQ(button.imageForState(UIControlStateNormal), picture);
}

TEST(ViewAdditions, RenderingAViewAndReadingAColour) {
    Screen s;
    auto view = std::make_shared<UIView>(CGRectMake(40, 30, 40, 20));
    view->setBackgroundColor(UIColor::redColor());
    auto half = std::make_shared<UIView>(CGRectMake(20, 0, 20, 20));
    half->setBackgroundColor(UIColor::blueColor());
    view->addSubview(half);
    // Rotation makes the frame a bounding box larger than 40 by 20, so the size check below can
    // tell bounds from frame.
    view->setTransform(CGAffineTransformMakeRotation(0.3));
    s.window->addSubview(view);

    auto image = PPViewCategory::imageByRenderingView(*view);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), CGSizeMake(40, 20)) << "the bounds, untransformed";
    auto cg = image->CGImage();
    const double scale = image->scale();
    // pixelAt takes pixels, so points are multiplied by the scale: at scale 2, point (5, 10) is
    // pixel (10, 20). x 5 lies in the red left half and x 35 in the blue half, which starts at 20.
    // The words are read as alpha, red, green, blue.
    EXPECT_EQ(cg->pixelAt(size_t(5 * scale), size_t(10 * scale)), 0xFFFF0000u);
    EXPECT_EQ(cg->pixelAt(size_t(35 * scale), size_t(10 * scale)), 0xFF0000FFu);
    EXPECT_NEAR(PPViewCategory::getAngleOfView(*view), 0.3, 1e-12) << "the view keeps its transform";

    // The point is in the view's own coordinates: x 30 falls in the blue subview, which covers 20
    // to 40.
    auto colour = PPViewCategory::colorOfPoint(*view, {30, 5})->CGColor();
    EXPECT_EQ(colour, (CGColor{0, 0, 1, 1}));

    PPViewCategory::addShadow(*view, {2, 2}, 2, UIColor::blackColor(), 1, 0);
    EXPECT_EQ(view->layer()->shadowOffset(), CGSizeMake(2, 2));
    EXPECT_EQ(view->layer()->shadowOpacity(), 1);
    EXPECT_EQ(view->layer()->shadowRadius(), 2);
}

TEST(ViewAdditions, IndicatorColourTintsAQuarterHeightIndicator) {
    UITableViewCell cell(UITableViewCellStyleValue1, "Cell");
    cell.setFrame(CGRectMake(0, 0, 320, 44));
    cell.setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    PPTableViewCellCategory::setIndicatorColor(cell, UIColor::whiteColor());
    // Loaded here only to work out the expected proportions of the indicator.
    auto image = UIImage::imageNamed("accessoryGray");
    ASSERT_TRUE(image);
    auto indicator = std::dynamic_pointer_cast<UIImageView>(cell.accessoryView());
    // The cast gives null when the accessory is not an image view, so this has to pass before the
    // indicator is used.
    ASSERT_TRUE(indicator);
    EXPECT_DOUBLE_EQ(indicator->frame().size.width, 11);
    // The width of 11 is a quarter of the 44 point row, and the height keeps the image's
    // proportions: an image twice as high as wide would give 22.
    EXPECT_DOUBLE_EQ(indicator->frame().size.height, 11 * image->size().height / image->size().width);
    // Template mode uses only the image's alpha and fills it with the tint colour; otherwise the
    // tint would not show.
    EXPECT_EQ(indicator->image()->renderingMode(), UIImageRenderingModeAlwaysTemplate);
    EXPECT_EQ(indicator->tintColor()->CGColor(), (CGColor{1, 1, 1, 1}));
}

// The widgets in the reference gallery (tests/support/ui/ReferenceGallery.h).
const std::filesystem::path& widgetReferences() {
    // Worked out on the first call and kept for the whole run, so the returned reference stays
    // valid.
    static const std::filesystem::path path = quillon::test::sourcePath("tests/widgets/cells/references");
    return path;
}

// Draws an opaque 40 by 40 square in one colour at scale 1. Each begin needs its matching end, or
// later drawing would land in the wrong context.
UIImagePtr swatch(double red, double green, double blue) {
    UIGraphicsBeginImageContextWithOptions({40, 40}, true, 1);
    UIGraphicsGetCurrentContext()->setRGBFillColor(red, green, blue, 1);
    UIGraphicsGetCurrentContext()->fillRect(CGRectMake(0, 0, 40, 40));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Acts as both data source and layout delegate for four filter cells. Set itemSize before the
// collection view loads, because the layout asks for it then.
class FilterStrip : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    CGSize itemSize{60, 80};
    long collectionViewNumberOfItemsInSection(UICollectionView&, long) override { return 4; }
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView& view,
                                                                               NSIndexPath path) override {
        static const char* names[] = {"None", "Sepia", "Mono", "Vivid"};
        // The static cast is unchecked and relies on "Filter" being registered with
        // QNFilterPreviewCell. Dequeued cells may be reused, so both title and image are set each
        // time.
        auto cell = std::static_pointer_cast<QNFilterPreviewCell>(view.dequeueReusableCellWithReuseIdentifier("Filter", path));
        cell->title()->setText(names[path.item()]);
        // Red rises and blue falls with the index, so each item has its own colour: item 0 is
        // (0.2, 0.5, 0.8) and item 2 is (0.6, 0.5, 0.4).
        cell->imageView()->setImage(swatch(0.2 + 0.2 * path.item(), 0.5, 0.8 - 0.2 * path.item()));
        return cell;
    }
    CGSize collectionViewLayoutSizeForItemAtIndexPath(UICollectionView&, UICollectionViewFlowLayout&, NSIndexPath) override {
        return itemSize;
    }
};

TEST(FilterPreviewCell, CellsMadeByTheCollectionViewDrawAtAnySize) {
    // The taller size still fits the 130 point strip: 112 plus two insets of 8 is 128.
    for (const CGSize size : {CGSize{60, 80}, CGSize{90, 112}}) {
        auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 130));
        UIDriver driver(window);
        window->setBackgroundColor(UIColor::blackColor());
        window->makeKeyAndVisible();
        auto layout = std::make_shared<UICollectionViewFlowLayout>();
        layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
        layout->setMinimumInteritemSpacing(8);
        layout->setMinimumLineSpacing(8);
        layout->setSectionInset({8, 8, 8, 8});
        auto strip = std::make_shared<UICollectionView>(CGRectMake(0, 0, 390, 130), layout);
        strip->setBackgroundColor(UIColor::blackColor());
        strip->registerClass<QNFilterPreviewCell>("Filter");
        auto source = std::make_shared<FilterStrip>();
        source->itemSize = size;
        strip->dataSource = source;
        strip->delegate = source;
        window->addSubview(strip);
        strip->reloadData();
        // Selects the second item, so the strip shows a selected cell while the third, measured
        // below, stays unselected.
        strip->selectItemAtIndexPath(NSIndexPath{0, 1}, false, UICollectionViewScrollPositionNone);
        driver.step();
        // A collection view returns only cells it is showing, so this follows the driver step. The
        // third cell is in view at both sizes: it starts at 8 + 2 * 68 = 144 or 8 + 2 * 98 = 204,
        // in a strip 390 wide.
        auto cell = std::dynamic_pointer_cast<QNFilterPreviewCell>(strip->cellForItemAtIndexPath({0, 2}));
        ASSERT_TRUE(cell);
        const double strip_ = size.height - size.width;
        EXPECT_EQ(cell->title()->frame(), CGRectMake(0, 0, size.width, strip_));
        EXPECT_EQ(cell->imageView()->frame(), CGRectMake(0, strip_, size.width, size.width));
        // The preview image shows in the middle of its square.
        const CGPoint middle = cell->imageView()->convertPointToView({size.width / 2, size.width / 2}, nullptr);
        // At scale 1 a window point is also a pixel index, so the middle can be used directly
        // below.
        auto frame = driver.snapshot(1);
        const auto* base = static_cast<const uint8_t*>(frame->baseAddressOfPlane(0));
        // Rows are stepped by the buffer's own stride, which may be more than width * 4. Each
        // pixel is four bytes in the order blue, green, red, alpha.
        const uint8_t* pixel = base + size_t(middle.y) * frame->bytesPerRowOfPlane(0) + size_t(middle.x) * 4;
        EXPECT_NEAR(pixel[2], 0.6 * 255, 3) << "red of the third swatch";
        EXPECT_NEAR(pixel[0], 0.4 * 255, 3) << "blue of the third swatch";
        // Only the 60 point size goes to the gallery, so the entry name stands for one picture.
        if (size.width == 60) quillon::test::expectGalleryEntry(driver, "filter-strip", widgetReferences());
    }
}

TEST(WidgetGallery, TintedChevronSliderRowAndMenuButton) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 200));
    UIDriver driver(window);
    window->setBackgroundColor(UIColor::colorWithWhite(0.95, 1));
    window->makeKeyAndVisible();
    auto row = std::make_shared<UITableViewCell>(UITableViewCellStyleValue1);
    row->setFrame(CGRectMake(0, 10, 390, 44));
    row->setBackgroundColor(UIColor::whiteColor());
    row->textLabel()->setText("Export size");
    row->detailTextLabel()->setText("1080p");
    PPTableViewCellCategory::setIndicatorColor(*row, UIColor::colorWithRed(1, 0.5, 0, 1));
    window->addSubview(row);
    ASSERT_TRUE(row->accessoryView());
    // Lays the row out first, so the accessory view has its final place before its rectangle is
    // converted and scanned.
    row->layoutIfNeeded();
    // The chevron is drawn in the asked colour: its darkest-orange pixel is orange, not grey.
    auto frame = driver.snapshot(2);
    const CGRect chevron = row->accessoryView()->convertRectToView(row->accessoryView()->bounds(), nullptr);
    int orange = 0;
    // The snapshot is at scale 2, so the chevron's rectangle in points is doubled to get pixel
    // rows and columns.
    for (size_t y = size_t(chevron.origin.y * 2); y < size_t(CGRectGetMaxY(chevron) * 2); ++y)
        for (size_t x = size_t(chevron.origin.x * 2); x < size_t(CGRectGetMaxX(chevron) * 2); ++x) {
            const auto* p = static_cast<const uint8_t*>(frame->baseAddressOfPlane(0)) + y * frame->bytesPerRowOfPlane(0) + x * 4;
            // The asked colour is about (255, 128, 0), which passes all three ranges. White fails
            // on green and blue, and a grey cannot pass because equal channels are never both
            // above 200 and below 90.
            if (p[2] > 200 && p[1] > 90 && p[1] < 170 && p[0] < 90) ++orange;
        }
    EXPECT_GT(orange, 4);

    auto slider = std::make_shared<QNParticleSettingsCell>(UITableViewCellStyleDefault, "Cell");
    slider->setFrame(CGRectMake(0, 70, 390, 44));
    slider->setBackgroundColor(UIColor::colorWithWhite(0.15, 1));
    window->addSubview(slider);
    slider->setPropKey("speed");
    slider->lblTitle()->setText("Speed");
    // Configured to the full row width, so by the rule checked in the first test the slider is 390
    // - 158 = 232 wide and ends at 380.
    slider->configIntValSlider(390, 0, 100, 40);
    auto menu = std::make_shared<PPMenuItemButton>(CGRectMake(20, 130, 56, 56), swatch(0.9, 0.3, 0.3));
    window->addSubview(menu);
    quillon::test::expectGalleryEntry(driver, "chevron-slider-menu", widgetReferences());
}

}  // namespace
