// The Text tool from the workspace: new texts, the style bar and its cycles,
// gestures that size the font, labels drawn with stroke, shadow and
// underline, exports read back where and when the labels stood, and the
// font manager's list of imported fonts.
#include "platform/ui/UIScrollView.h"
#include "tests/support/ui/ReferenceGallery.h"
#include "tests/tools/overlay/FontManagerSupport.h"
#include "tests/tools/overlay/OverlayToolFixture.h"

#include "platform/animation/CALayer.h"
#include "platform/animation/CATextDrawing.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/CGFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/NSAttributedString.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"
#include "shell/app/QNAppCommon.h"
#include "shell/util/PPFileUtils.h"
#include "tools/overlay/text/QNColorAndWidthPanel.h"
#include "tools/overlay/text/QNFontMangerVC.h"
#include "tools/overlay/text/QNFontPickerView.h"
#include "tools/overlay/text/QNLabelView.h"
#include "tools/overlay/text/QNTextFunctionBar.h"
#include "tools/overlay/text/QNTextVC.h"
#include "widgets/cells/PPViewCategory.h"
#include "widgets/cells/QNTabViewCell.h"
#include "widgets/panels/QNColorPickerBar.h"
#include "widgets/panels/QNTextEditView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>

namespace quillon::test {
namespace {

constexpr const char* kScriptFont = "/usr/share/fonts/truetype/leckerli-one/LeckerliOne-Regular.ttf";
constexpr const char* kSegmentFont = "/usr/share/fonts/truetype/dseg/DSEG7Classic-Regular.ttf";

class TextToolTest : public OverlayToolFixture {
protected:
    std::shared_ptr<QNTextVC> open(const std::shared_ptr<AVAsset>& source) {
        auto screen = tapToolTile<QNTextVC>(source, "QNTextVC");
        if (screen) driver->advance(0.3);
        return screen;
    }
    std::shared_ptr<QNLabelView> addText(QNTextVC& screen) {
        driver->tap(*screen.addBtn());
        driver->step();
        return screen.currActiveLabelView();
    }
    // Scrolls the style bar's row to the button, then taps it.
    void tapBar(QNTextVC& screen, size_t index) {
        auto& bar = *screen.functionView();
        const auto& row = bar.funcContainerView();
        const double left = bar.buttons()[index]->left();
        const double maxOffset = row->contentSize().width - row->width();
        row->setContentOffset({std::clamp(left - 9, 0.0, std::max(0.0, maxOffset)), 0});
        driver->step();
        driver->tap(*bar.buttons()[index]);
        driver->step();
    }
    CGPoint onWindow(QNTextVC& screen, CGPoint onCover) {
        const CGPoint origin = screen.coverView()->convertPointToView({0, 0}, nullptr);
        return {origin.x + onCover.x, origin.y + onCover.y};
    }
};

// --- Pure rules -------------------------------------------------------------------

TEST(TextStyleRules, UnderlineAndAlignmentCycles) {
    // Thirteen taps come back to none, through single, thick and double with
    // their dotted, dashed and dash-dot patterns.
    std::vector<long> seen;
    long style = 0;
    for (int i = 0; i < 13; ++i) seen.push_back(style = QNTextFunctionBar::nextUnderlineStyle(style));
    EXPECT_EQ(seen, (std::vector<long>{1, 257, 513, 769, 2, 258, 514, 770, 9, 265, 521, 777, 0}));
    EXPECT_EQ(QNTextFunctionBar::nextUnderlineStyle(3), 3) << "a value outside the cycle stays";
    EXPECT_EQ(QNTextFunctionBar::nextTextAlign(1), 2);
    EXPECT_EQ(QNTextFunctionBar::nextTextAlign(2), 0);
    EXPECT_EQ(QNTextFunctionBar::nextTextAlign(0), 1);
    EXPECT_EQ(QNTextFunctionBar::nextTextAlign(7), 7);

    EXPECT_TRUE(CATextUnderlineDashes(NSUnderlineStyleSingle).empty());
    EXPECT_EQ(CATextUnderlineDashes(257), (std::vector<double>{1, 1}));
    EXPECT_EQ(CATextUnderlineDashes(514), (std::vector<double>{4, 2}));
    EXPECT_EQ(CATextUnderlineDashes(777), (std::vector<double>{4, 2, 1, 2}));
}

// --- Drawing ------------------------------------------------------------------------

struct Rendered {
    UIImagePtr image;
    uint32_t at(double x, double y) const {
        const double s = image->scale();
        return image->CGImage()->pixelAt(size_t(x * s), size_t(y * s));
    }
    int channel(double x, double y, int shift) const { return int((at(x, y) >> shift) & 0xFF); }
};

Rendered render(UIView& view) {
    view.setNeedsDisplay();
    for (const auto& child : view.subviews()) child->setNeedsDisplay();
    return {PPViewCategory::imageByRenderingView(view)};
}

// A label of a text in a colour on black, sized to its text.
std::shared_ptr<UIView> labelOnBlack(const std::string& text, const NSAttributes& attributes, double size = 60,
                                     UIFontPtr font = nullptr) {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 400, 140));
    root->setBackgroundColor(UIColor::blackColor());
    auto label = std::make_shared<UILabel>(CGRectMake(10, 10, 380, 120));
    label->setFont(font ? font : UIFont::boldSystemFontOfSize(size));
    label->setTextColor(UIColor::whiteColor());
    label->setAttributedText(std::make_shared<NSAttributedString>(text, attributes));
    root->addSubview(label);
    return root;
}

// Counts of pixels of each kind in a box.
struct Census {
    int red = 0, blue = 0, white = 0, lit = 0;
};
Census census(const Rendered& r, CGRect box) {
    Census c;
    for (double y = box.origin.y; y < CGRectGetMaxY(box); y += 0.5)
        for (double x = box.origin.x; x < CGRectGetMaxX(box); x += 0.5) {
            const int red = r.channel(x, y, 16), green = r.channel(x, y, 8), blue = r.channel(x, y, 0);
            if (red > 160 && green < 90 && blue < 90) ++c.red;
            if (blue > 160 && red < 90 && green < 90) ++c.blue;
            if (red > 200 && green > 200 && blue > 200) ++c.white;
            if (red + green + blue > 150) ++c.lit;
        }
    return c;
}

TEST_F(TextToolTest, FillStrokeAndUnderlinesInPixels) {
    // Filled and stroked: white inside the glyph, red on its outline. Stroke
    // only: red outline, no white. Plain: white only.
    const CGRect box = CGRectMake(10, 10, 380, 120);
    const Census filled = census(render(*labelOnBlack("IIII", {{NSStrokeColorAttributeName, UIColor::redColor()},
                                                               {NSStrokeWidthAttributeName, -8.0}})), box);
    const Census outline = census(render(*labelOnBlack("IIII", {{NSStrokeColorAttributeName, UIColor::redColor()},
                                                                {NSStrokeWidthAttributeName, 8.0}})), box);
    const Census plain = census(render(*labelOnBlack("IIII", {})), box);
    EXPECT_GT(filled.white, 200);
    EXPECT_GT(filled.red, 200);
    EXPECT_GT(outline.red, 200);
    EXPECT_LT(outline.white, filled.white / 4);
    EXPECT_EQ(plain.red, 0);
    EXPECT_GT(plain.white, filled.white) << "the stroke covers the glyph's edge";

    // Underlines: a row of lit pixels under the baseline of a text with no
    // descenders, measured along the row that is brightest there.
    struct Line {
        int lines;       // rows of lit pixel runs
        int runs;        // lit runs along the brightest row
        int thickness;   // lit rows in the brightest run's column
    };
    // Rows below the lowest lit row of the text without an underline.
    auto litInRow = [](const Rendered& r, int y, double s) {
        int count = 0;
        for (int x = int(20 * s); x < int(380 * s); ++x)
            if (r.channel(x / s, y / s, 8) > 100) ++count;
        return count;
    };
    const Rendered bare = render(*labelOnBlack("mmmmmm", {}, 40));
    const double scale = bare.image->scale();
    int glyphBottom = 0;
    for (int y = 0; y < int(135 * scale); ++y)
        if (litInRow(bare, y, scale) > 0) glyphBottom = y;
    auto underline = [&](long style) {
        auto view = labelOnBlack("mmmmmm", {{NSUnderlineStyleAttributeName, double(style)}}, 40);
        const Rendered r = render(*view);
        const double s = r.image->scale();
        int bestRow = -1, bestCount = 0;
        std::vector<int> counts;
        for (int y = glyphBottom + 1; y < int(135 * s); ++y) {
            const int count = litInRow(r, y, s);
            counts.push_back(count);
            if (count > bestCount) bestCount = count, bestRow = y;
        }
        Line line{0, 0, 0};
        if (bestRow < 0) return line;
        bool inLine = false;
        for (int c : counts) {
            const bool lit = c > bestCount / 3 && c > 10;
            if (lit && !inLine) ++line.lines;
            if (lit) ++line.thickness;
            inLine = lit;
        }
        bool inRun = false;
        for (int x = int(20 * s); x < int(380 * s); ++x) {
            const bool lit = r.channel(x / s, bestRow / s, 8) > 100;
            if (lit && !inRun) ++line.runs;
            inRun = lit;
        }
        return line;
    };
    const Line none = underline(0), single = underline(1), thick = underline(2), twice = underline(9);
    const Line dots = underline(257), dashes = underline(513), dashDot = underline(769);
    EXPECT_EQ(none.lines, 0);
    EXPECT_EQ(single.lines, 1);
    EXPECT_EQ(single.runs, 1) << "solid";
    EXPECT_GT(thick.thickness, single.thickness);
    EXPECT_EQ(twice.lines, 2);
    EXPECT_GT(dots.runs, dashes.runs) << "dots are shorter than dashes";
    EXPECT_GT(dashes.runs, 5) << "dashes with gaps";
    EXPECT_GT(dashDot.runs, dashes.runs);
}

TEST_F(TextToolTest, ImportedFontIsFoundByFullNameAndDrawsUnlikeTheFallback) {
    if (!std::filesystem::exists(kSegmentFont) || !std::filesystem::exists(kScriptFont))
        GTEST_SKIP() << "the test fonts are not installed";
    auto font = CGFontCreateWithDataProvider(CGDataProviderCreateWithFilename(kSegmentFont));
    ASSERT_TRUE(font);
    const std::string name = CGFontCopyFullName(font);
    EXPECT_FALSE(name.empty());
    EXPECT_FALSE(CTFontManagerRegisteredFace(name));
    NSErrorPtr error;
    EXPECT_TRUE(CTFontManagerRegisterGraphicsFont(font, &error) || CTFontManagerRegisteredFace(name));
    EXPECT_FALSE(CTFontManagerRegisterGraphicsFont(font, &error)) << "twice is an error";
    EXPECT_TRUE(error);
    ASSERT_TRUE(CTFontManagerRegisteredFace(name));

    // "8" in seven segments against the system font: different pixels.
    auto segments = render(*labelOnBlack("888", {}, 60, UIFont::fontWithName(name, 60)));
    auto fallback = render(*labelOnBlack("888", {}, 60, UIFont::systemFontOfSize(60)));
    int differing = 0;
    for (double y = 10; y < 130; y += 1)
        for (double x = 10; x < 390; x += 1)
            if (std::abs(segments.channel(x, y, 8) - fallback.channel(x, y, 8)) > 100) ++differing;
    EXPECT_GT(differing, 500);

    // A collection gives its first face; a name with spaces and non-ASCII letters is kept.
    const char* collection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    if (std::filesystem::exists(collection)) {
        auto first = CGFontCreateWithDataProvider(CGDataProviderCreateWithFilename(collection));
        ASSERT_TRUE(first);
        EXPECT_NE(CGFontCopyFullName(first).find("CJK"), std::string::npos) << CGFontCopyFullName(first);
    }

    // A registered font whose file is deleted while a label uses it: the
    // label still draws, in the system font.
    const auto copied = std::filesystem::path(testing::TempDir()) / "Leckerli Eins é.ttf";
    std::filesystem::copy_file(kScriptFont, copied, std::filesystem::copy_options::overwrite_existing);
    auto script = CGFontCreateWithDataProvider(CGDataProviderCreateWithFilename(copied.string()));
    ASSERT_TRUE(script);
    CTFontManagerRegisterGraphicsFont(script, nullptr);
    auto scriptFont = UIFont::fontWithName(CGFontCopyFullName(script), 60);
    ASSERT_FALSE(scriptFont->registeredPath().empty());
    std::filesystem::remove(copied);
    const auto orphan = render(*labelOnBlack("Abc", {}, 60, scriptFont));
    EXPECT_GT(census(orphan, CGRectMake(10, 10, 380, 120)).white, 200);
    EXPECT_EQ(scriptFont->textStyle().fontFamily, "Sans");

    // Nothing from a file that is no font.
    const auto bogus = std::filesystem::path(testing::TempDir()) / "bogus.ttf";
    std::ofstream(bogus) << "not a font at all";
    EXPECT_FALSE(CGFontCreateWithDataProvider(CGDataProviderCreateWithFilename(bogus.string())));
    EXPECT_FALSE(CGFontCreateWithDataProvider(CGDataProviderCreateWithFilename("/no/such/file.ttf")));
}

// --- The screen -------------------------------------------------------------------------

TEST_F(TextToolTest, NewTextBarsAndStyling) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 50}, "text.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->functionView()->isHidden());
    saveScreenshot("text-1-opened");

    auto label = addText(*screen);
    ASSERT_TRUE(label);
    const auto& text = *label->textLabel();
    EXPECT_EQ(text.text(), "Text");
    EXPECT_EQ(text.font()->pointSize(), 30);
    EXPECT_EQ(text.textColor()->CGColor(), (CGColor{1, 1, 1, 1}));
    EXPECT_EQ(text.textAlignment(), NSTextAlignmentCenter);
    EXPECT_NEAR(label->center().x, screen->coverView()->width() / 2, 1e-6);
    EXPECT_NEAR(label->center().y, screen->coverView()->height() / 2, 1e-6);
    EXPECT_DOUBLE_EQ(label->startTime(), 0);
    EXPECT_NEAR(label->endTime(), 2, 0.05);
    EXPECT_EQ(label->layer()->borderWidth(), 2);
    EXPECT_EQ(screen->allTabViewCells()[0]->backgroundColor()->CGColor(), (CGColor{1, 149 / 255.0, 0, 1}));
    EXPECT_EQ(screen->textEditView()->textView()->text(), "");
    EXPECT_FALSE(screen->functionView()->isHidden());
    EXPECT_EQ(label->threeAnimasProperty()->overallAnimaType(), 11);

    // The bar: fourteen 27-point buttons at x = 9 + 54 i, content 747.
    auto& bar = *screen->functionView();
    ASSERT_EQ(bar.buttons().size(), 14u);
    for (size_t i = 0; i < 14; ++i) {
        EXPECT_EQ(bar.buttons()[i]->frame(), CGRectMake(9 + 54.0 * i, 9, 27, 27)) << i;
    }
    EXPECT_EQ(bar.funcContainerView()->contentSize().width, 747);
    EXPECT_EQ(bar.activeFuncIndicator()->top(), 9 + 27 + 2);
    // The font bar: 86 samples, 60 x 35 at x = 5 + 72 i, content 6247, the manager button fixed.
    auto& fonts = *bar.fontPickerBar();
    ASSERT_EQ(fonts.sampleButtons().size(), 86u);
    for (size_t i : {size_t(0), size_t(1), size_t(85)})
        EXPECT_EQ(fonts.sampleButtons()[i]->frame(), CGRectMake(5 + 72.0 * i, 5, 60, 35)) << i;
    EXPECT_EQ(fonts.fontBar()->contentSize().width, 6247);
    EXPECT_EQ(fonts.fontMangerBtn()->frame(), CGRectMake(fonts.width() - 45, 0, 45, 45));
    EXPECT_EQ(fonts.fontMangerBtn()->superview().get(), &fonts);

    // Typing continues the label's own text; two lines stay two, no wrapping.
    tapBar(*screen, 0);
    driver->step();
    ASSERT_TRUE(driver->type("Happy"));
    driver->step();
    EXPECT_EQ(text.text(), "Happy");
    const double oneLine = text.bounds().size.height;
    screen->changeText("Happy birthday to you, a long line that is wider than the picture\nand a second");
    EXPECT_NEAR(text.bounds().size.height, 2 * oneLine, 0.5);
    EXPECT_GT(label->bounds().size.width, screen->coverView()->width());
    screen->changeText("Happy!");

    // Underline: thirteen taps round; the label follows every tap.
    for (int i = 0; i < 13; ++i) tapBar(*screen, 3);
    EXPECT_EQ(bar.textUnderlineStyle, 0);
    EXPECT_EQ(label->textUnderlineStyle(), 0);
    tapBar(*screen, 3);
    EXPECT_EQ(label->textUnderlineStyle(), 1);
    // Alignment: the first tap gives right, whatever the label had.
    tapBar(*screen, 9);
    EXPECT_EQ(text.textAlignment(), NSTextAlignmentRight);

    // A stroke colour on a label without a stroke gives width 1 at once.
    tapBar(*screen, 7);
    EXPECT_FALSE(bar.colorAndWidthPanel()->isHidden());
    EXPECT_EQ(bar.colorAndWidthPanel()->widthSlider()->value(), 0);
    driver->tap(*bar.colorAndWidthPanel()->colorBtn());
    EXPECT_FALSE(bar.colorPickerBar()->isHidden());
    EXPECT_TRUE(bar.colorAndWidthPanel()->isHidden());
    driver->tap(*bar.colorPickerBar()->colorButtons()[5]);
    EXPECT_EQ(bar.currStrokeWidth(), 1);
    EXPECT_EQ(bar.colorAndWidthPanel()->widthSlider()->value(), 1);
    double width = 0;
    ASSERT_TRUE(NSAttributeNumber(text.attributedText()->attributesAtIndex(0), NSStrokeWidthAttributeName, width));
    EXPECT_EQ(width, -1);
    // Widths 4 (stroke) and 3 (shadow) come back when the label is selected again.
    bar.colorAndWidthPanel()->widthSlider()->setValue(4);
    bar.colorAndWidthPanel()->sliderValueChanged();
    tapBar(*screen, 8);
    bar.colorAndWidthPanel()->widthSlider()->setValue(3);
    bar.colorAndWidthPanel()->sliderValueChanged();
    EXPECT_EQ(text.shadowOffset(), CGSizeMake(6, 3));
    tapBar(*screen, 4);
    driver->tap(*bar.colorPickerBar()->colorButtons()[3]);
    const CGColor picked = text.textColor()->CGColor();
    EXPECT_EQ(picked, bar.colorPickerBar()->colorButtons()[3]->backgroundColor()->CGColor());
    saveScreenshot("text-2-styled");

    auto second = addText(*screen);
    ASSERT_TRUE(second);
    EXPECT_EQ(bar.currStrokeWidth(), 0);
    EXPECT_EQ(bar.colorAndWidthPanel()->widthSlider()->value(), 0) << "the panel is the shadow's: no shadow here";
    screen->tapTabLabel(*screen->allTabViewCells()[0]);
    EXPECT_EQ(screen->currActiveLabelView(), label);
    EXPECT_EQ(screen->textEditView()->textView()->text(), "Happy!");
    EXPECT_EQ(bar.currShadowWidth(), 3);
    EXPECT_EQ(bar.colorAndWidthPanel()->widthSlider()->value(), 3);
    EXPECT_EQ(bar.currStrokeWidth(), 4);

    // A restyled copy leaves its source alone.
    tapBar(*screen, 12);
    auto copy = screen->currActiveLabelView();
    ASSERT_NE(copy, label);
    EXPECT_EQ(copy->center(), label->center());
    EXPECT_EQ(copy->bounds(), label->bounds());
    EXPECT_EQ(copy->textLabel()->text(), "Happy!");
    EXPECT_EQ(screen->allTabViewCells().size(), 3u);
    screen->changeUnderlineStyle(9);
    screen->changeStrokeWidth(7);
    screen->changeTextColor(UIColor::redColor());
    EXPECT_EQ(label->textUnderlineStyle(), 1);
    ASSERT_TRUE(NSAttributeNumber(text.attributedText()->attributesAtIndex(0), NSStrokeWidthAttributeName, width));
    EXPECT_EQ(width, -4);
    EXPECT_EQ(text.textColor()->CGColor(), picked);
    // Delete the copy; the tabs renumber.
    tapBar(*screen, 13);
    EXPECT_EQ(screen->allTextsInfo().size(), 2u);
    EXPECT_EQ(screen->allTabViewCells().back()->text(), "2");

    // The font bar: a sample picks its font for the label; the system font
    // stands in for a name that gives none.
    tapBar(*screen, 2);
    EXPECT_FALSE(fonts.isHidden());
    fonts.didSelectedFont(*fonts.sampleButtons()[13]);
    EXPECT_EQ(screen->currActiveLabelView()->textLabel()->font()->fontName(), "IntroScriptR-H2Base");
    EXPECT_EQ(fonts.sampleButtons()[13]->layer()->borderWidth(), 1);
    saveScreenshot("text-3-fonts");
    screen->changeFontName("");
    EXPECT_EQ(screen->currActiveLabelView()->textLabel()->font()->pointSize(), 30);
    EXPECT_EQ(screen->currActiveLabelView()->textLabel()->font()->familyName(), "Sans");
    // The manager button opens "My Fonts".
    driver->tap(*fonts.fontMangerBtn());
    driver->advance(0.5);
    auto manager = std::dynamic_pointer_cast<QNFontMangerVC>(screen->presentedViewController());
    ASSERT_TRUE(manager);
    saveScreenshot("text-4-manager");
    manager->back();
    driver->advance(0.5);
    EXPECT_FALSE(screen->presentedViewController());
}

TEST_F(TextToolTest, PinchSizesTheFontAndRotationKeepsAngleAndCentre) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25}, "pinch.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    auto label = addText(*screen);
    ASSERT_TRUE(label);
    const CGPoint centre = label->center();
    struct ScriptedPinch : UIPinchGestureRecognizer {
        using UIGestureRecognizer::setState;
    };
    // A pinch doubling the finger distance doubles the point size.
    auto doubling = std::make_shared<ScriptedPinch>();
    doubling->setState(UIGestureRecognizerStateBegan);
    doubling->setState(UIGestureRecognizerStateChanged);
    ASSERT_EQ(doubling->state(), UIGestureRecognizerStateChanged);
    doubling->setScale(2);
    screen->pinchTargetView(*doubling);
    EXPECT_EQ(label->textLabel()->font()->pointSize(), 60);
    EXPECT_EQ(doubling->scale(), 1);
    // Fingers on the screen: the size grows with them.
    driver->pinch(onWindow(*screen, centre), 40, 60, 8);
    driver->step();
    EXPECT_GT(label->textLabel()->font()->pointSize(), 75);
    EXPECT_NEAR(label->center().x, centre.x, 1e-6);
    EXPECT_NEAR(label->center().y, centre.y, 1e-6);
    const CGAffineTransform t = label->transform();
    EXPECT_NEAR(t.a * t.a + t.b * t.b, 1, 1e-9) << "no scale transform";

    driver->rotate(onWindow(*screen, centre), 40, 0, M_PI / 6, 8);
    driver->step();
    EXPECT_NEAR(label->rotation(), M_PI / 6, 0.02);
    const double angle = PPViewCategory::getAngleOfView(*label);
    for (const auto& step : std::vector<std::function<void()>>{
             [&] { screen->changeText("A longer text now"); },
             [&] { screen->changeFontName("Lobster-Regular"); },
             [&] { driver->pinch(onWindow(*screen, centre), 60, 45, 6), driver->step(); }}) {
        step();
        EXPECT_NEAR(PPViewCategory::getAngleOfView(*label), angle, 1e-6);
        EXPECT_NEAR(label->center().x, centre.x, 1e-6);
        EXPECT_NEAR(label->center().y, centre.y, 1e-6);
        const CGAffineTransform turned = label->transform();
        EXPECT_NEAR(turned.a * turned.a + turned.b * turned.b, 1, 1e-9);
        EXPECT_NEAR(label->bounds().size.width, label->textLabel()->bounds().size.width, 1e-6);
    }
    // A pinch to nothing or far past the picture leaves a finite size.
    for (double scale : {0.0, 1e-9, 1e12, double(NAN)}) {
        auto pinch = std::make_shared<ScriptedPinch>();
        pinch->setState(UIGestureRecognizerStateBegan);
        pinch->setState(UIGestureRecognizerStateChanged);
        pinch->setScale(scale);
        screen->pinchTargetView(*pinch);
        const double size = label->textLabel()->font()->pointSize();
        EXPECT_TRUE(std::isfinite(size) && size >= 1 && size <= 4000) << scale;
        EXPECT_GT(label->bounds().size.width, 0);
    }
}

TEST_F(TextToolTest, ReferenceGalleryShowsTheStyleBarPanelsAndTheManager) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25}, "gallery.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    auto label = addText(*screen);
    ASSERT_TRUE(label);
    screen->changeText("Gallery");
    screen->changeShadowColor(UIColor::blueColor());
    screen->changeShadowWidth(2);
    screen->updateFunctionBar();
    tapBar(*screen, 8);
    driver->advance(0.3);
    const auto folder = sourcePath("tests/tools/overlay/references");
    expectGalleryEntry(*driver, "text-shadow-panel", folder);
    tapBar(*screen, 2);
    screen->functionView()->funcContainerView()->setContentOffset({0, 0});
    driver->advance(0.3);
    expectGalleryEntry(*driver, "text-font-bar", folder);

    NSUserDefaults::standardUserDefaults().removeObjectForKey("fontInfos");
    std::filesystem::remove_all(QNAppCommon::getFontsDir());
    driver->tap(*screen->functionView()->fontPickerBar()->fontMangerBtn());
    driver->advance(0.5);
    ASSERT_TRUE(std::dynamic_pointer_cast<QNFontMangerVC>(screen->presentedViewController()));
    expectGalleryEntry(*driver, "text-font-manager", folder);
}

// How two pictures of one size differ: the largest difference of a channel,
// where (in points), and how many pixels differ at all.
struct Difference {
    int worst = 0;
    CGPoint worstAt{};
    long changed = 0;
};
Difference difference(const std::shared_ptr<CVPixelBuffer>& a, const std::shared_ptr<CVPixelBuffer>& b, double scale) {
    Difference d;
    const size_t width = CVPixelBufferGetWidth(a), height = CVPixelBufferGetHeight(a);
    EXPECT_EQ(width, CVPixelBufferGetWidth(b));
    EXPECT_EQ(height, CVPixelBufferGetHeight(b));
    for (size_t y = 0; y < std::min(height, CVPixelBufferGetHeight(b)); ++y)
        for (size_t x = 0; x < std::min(width, CVPixelBufferGetWidth(b)); ++x) {
            const BGRAPixel p = pixelAt(a, x, y), q = pixelAt(b, x, y);
            const int channel = std::max({std::abs(p.red - q.red), std::abs(p.green - q.green), std::abs(p.blue - q.blue)});
            if (channel > d.worst) d.worst = channel, d.worstAt = CGPointMake(double(x) / scale, double(y) / scale);
            d.changed += channel != 0;
        }
    return d;
}

// Labels edited key by key in a window that redraws only what changed: after
// every edit the window matches a new window showing the same texts drawn
// afresh, at 3x, so no stale line or shadow stays. Within two levels: an
// outline drawn again about a part leaves out the contours beyond it, and
// Cairo's rounding of a row of pixels depends on every edge that crosses it. Styled
// labels (outline, centred; underlined, underlined with a shadow down and
// right, with a shadow up and left, plain; one centred on a fractional
// point) and a wrapping text field take the same edits: typing at the end, a
// line break, deletions, an insertion in the first line (which reflows the
// field's lines), and typing into and deleting from the widest line, so that
// the labels widen and narrow about their centres, past the window's sides.
TEST(TextIncrementalDrawing, EditedLabelsMatchLabelsDrawnAfresh) {
    constexpr double kScale = 3;
    struct Shown {
        std::shared_ptr<UIWindow> window;
        std::vector<std::shared_ptr<QNLabelView>> labels;
        std::shared_ptr<UITextView> field;
    };
    auto show = [](const std::string& text) {
        Shown shown;
        shown.window = std::make_shared<UIWindow>(CGRectMake(0, 0, 260, 660));
        shown.window->setBackgroundColor(UIColor::blackColor());
        struct Look {
            std::optional<CGSize> shadow;
            bool underlined;
        };
        const std::vector<Look> looks = {
            {std::nullopt, true}, {CGSizeMake(4, 3), true}, {CGSizeMake(-5, -3), false}, {std::nullopt, false}};
        for (size_t i = 0; i < looks.size(); ++i) {
            auto label = QNLabelView::create(CGRectZero);
            label->setCenter({i == 2 ? 129.37 : 130, 70.0 + 130 * double(i)});
            label->attriDic()[NSStrokeColorAttributeName] = UIColor::redColor();
            label->attriDic()[NSStrokeWidthAttributeName] = -4.0;
            if (looks[i].underlined) label->attriDic()[NSUnderlineStyleAttributeName] = 1.0;
            if (looks[i].shadow) {
                label->textLabel()->setShadowColor(UIColor::blueColor());
                label->textLabel()->setShadowOffset(*looks[i].shadow);
            }
            label->textLabel()->setFont(UIFont::fontWithName("Lobster Two", 22));
            shown.window->addSubview(label);
            label->modifyText(text);
            shown.labels.push_back(label);
        }
        shown.field = std::make_shared<UITextView>(CGRectMake(10, 520, 150, 130));
        shown.field->setFont(UIFont::systemFontOfSize(15));
        shown.window->addSubview(shown.field);
        shown.field->setText(text);
        return shown;
    };
    const std::string first = "Ab\nquick fox jumps\nover it";
    const std::vector<std::string> edits = {
        first + "s", first + "s.", first + "s.\n", first + "s.\nN", first + "s.", first + "s",
        "Abc\nquick fox jumps\nover its", "A c\nquick fox jumps\nover its", "A c\nquick fo jumps\nover its",
        "A c\nquick fo jumps\nover its\nto\nand", "A c\nquick fo jumps\nover its\nto\nand swiftly",
        "A c\nquick fo jumps\nover its\nto\nand swiftlyj",
        "A c\nquick fo jumps\nover its\nto\nand swiftly past the window's edges",
        "A c\nquick fo jumps\nover its\nto\nand swiftly past the window's edgess",
        "A c\nquick fo jumps\nover its\nto\nand swiftly", "A c\nquick fo jumps\nover its"};
    Shown edited = show(first);
    ASSERT_TRUE(edited.window->snapshot(kScale));
    std::shared_ptr<CVPixelBuffer> before;
    for (const std::string& text : edits) {
        SCOPED_TRACE(text);
        for (const auto& label : edited.labels) label->modifyText(text);
        edited.field->setText(text);
        const auto shot = edited.window->snapshot(kScale);
        const auto afresh = show(text).window->snapshot(kScale);
        ASSERT_TRUE(shot && afresh);
        const Difference fromAfresh = difference(shot, afresh, kScale);
        EXPECT_LE(fromAfresh.worst, 2) << "at " << fromAfresh.worstAt.x << "," << fromAfresh.worstAt.y << " (points)";
        // Each edit shows: the comparison is between pictures that moved on.
        if (before) EXPECT_GT(difference(before, shot, kScale).changed, 20);
        before = afresh;
    }
}

// The box about the label being edited (a border on its view) moves its bars
// as the label widens and narrows while its lines stay in place: the window,
// drawn again only where it changed, matches a window drawn afresh, above the
// part of the label drawn again too.
TEST(TextIncrementalDrawing, TheBoxOfAnEditedLabelMatchesOneDrawnAfresh) {
    constexpr double kScale = 3;
    auto show = [](const std::string& text) {
        auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 300, 260));
        window->setBackgroundColor(UIColor::blackColor());
        auto label = QNLabelView::create(CGRectZero);
        label->setCenter({150, 130});
        label->textLabel()->setFont(UIFont::fontWithName("Lobster Two", 22));
        label->becomeActive(true);
        window->addSubview(label);
        label->modifyText(text);
        return std::pair{window, label};
    };
    const std::string lines = "one\ntwo\nthree\nfour\n";
    const auto [window, label] = show(lines + "five");
    ASSERT_TRUE(window->snapshot(kScale));
    for (const std::string& last : {"fives", "fives and", "fives and sixes", "fives and", "five", "fiv"}) {
        SCOPED_TRACE(last);
        label->modifyText(lines + last);
        const auto shot = window->snapshot(kScale);
        const auto afresh = show(lines + last).first->snapshot(kScale);
        ASSERT_TRUE(shot && afresh);
        const Difference d = difference(shot, afresh, kScale);
        EXPECT_LE(d.worst, 1) << "at " << d.worstAt.x << "," << d.worstAt.y << " (points)";
    }
}

// A character typed at the end of a short last line under a wide one redraws
// a part of the label about that line only, not the label's whole width nor
// the lines far above it; what a shadow cast sideways adds is inside the part.
TEST(TextIncrementalDrawing, TypingUnderAWideLineRedrawsOnlyAboutTheTypedLine) {
    for (const double shadowX : {0.0, 6.0, -6.0}) {
        SCOPED_TRACE(shadowX);
        auto label = QNLabelView::create(CGRectZero);
        label->attriDic()[NSStrokeColorAttributeName] = UIColor::redColor();
        label->attriDic()[NSStrokeWidthAttributeName] = -4.0;
        label->textLabel()->setFont(UIFont::fontWithName("Lobster Two", 22));
        if (shadowX != 0) {
            label->textLabel()->setShadowColor(UIColor::blueColor());
            label->textLabel()->setShadowOffset(CGSizeMake(shadowX, 2));
        }
        const std::string wide = "a wide first line of text\nand a second as wide\nthird\nab";
        label->modifyText(wide);
        const CALayer& layer = *label->textLabel()->layer();
        const uint64_t version = layer.contentVersion();
        const double width = label->textLabel()->bounds().size.width;
        label->modifyText(wide + "c");
        ASSERT_EQ(label->textLabel()->bounds().size.width, width) << "the label keeps its width";
        const auto part = layer.changedRectSince(version);
        ASSERT_TRUE(part) << "drawn again in part";
        const CGSize grown = CATextMeasure("abc", UIFont::fontWithName("Lobster Two", 22)->textStyle(), 0);
        // The typed line, centred, and its shadow lie inside the part.
        const double lineLeft = (width - grown.width) / 2, lineRight = (width + grown.width) / 2;
        EXPECT_LE(CGRectGetMinX(*part), lineLeft + std::min(0.0, shadowX));
        EXPECT_GE(CGRectGetMaxX(*part), lineRight + std::max(0.0, shadowX));
        EXPECT_LT(part->size.width, width / 2);
        // Down from the line above the typed one at most: the first two of four lines are left alone.
        EXPECT_GT(CGRectGetMinY(*part), label->textLabel()->bounds().size.height / 2);
    }
}

// A label far wider than the window is drawn again, after an edit, only where
// the window shows it; moved a little (within what its texture holds), the
// edited text that comes into view is drawn too, not the text it had before.
TEST(TextIncrementalDrawing, AWideLabelMovedAfterAnEditShowsTheEditWhereItComesIntoView) {
    constexpr double kScale = 3;
    auto show = [](const std::string& text, double centreX) {
        auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 260, 200));
        window->setBackgroundColor(UIColor::blackColor());
        auto label = QNLabelView::create(CGRectZero);
        label->attriDic()[NSStrokeColorAttributeName] = UIColor::redColor();
        label->attriDic()[NSStrokeWidthAttributeName] = -4.0;
        label->textLabel()->setFont(UIFont::fontWithName("Lobster Two", 22));
        window->addSubview(label);
        label->modifyText(text);
        label->setCenter({centreX, 100});
        return std::pair{window, label};
    };
    const std::string before = "Wide words run past both sides of the window here";
    const std::string after = "Side words run past both sides of the window there";
    const auto [window, label] = show(before, 130);
    ASSERT_GT(label->bounds().size.width, 1.5 * 260);
    ASSERT_TRUE(window->snapshot(kScale));
    label->modifyText(after);
    ASSERT_TRUE(window->snapshot(kScale));
    for (const double centreX : {175.0, 85.0}) {
        SCOPED_TRACE(centreX);
        label->setCenter({centreX, 100});
        const auto shot = window->snapshot(kScale);
        const auto afresh = show(after, centreX).first->snapshot(kScale);
        ASSERT_TRUE(shot && afresh);
        const Difference d = difference(shot, afresh, kScale);
        EXPECT_LE(d.worst, 2) << "at " << d.worstAt.x << "," << d.worstAt.y << " (points)";
    }
}

// --- Export ---------------------------------------------------------------------------

TEST(TextExportMapping, CoverPointsToVideoPixels) {
    auto label = QNLabelView::create(CGRectZero);
    label->modifyText("Mapped");
    label->setCenter({100, 50});
    label->rotateBy(0.5);
    label->textLabel()->layer()->setBorderWidth(3);
    label->textLabel()->setShadowOffset(CGSizeMake(4, 2));
    const double r = 1920.0 / 375;
    auto copy = QNTextVC::exportCopy(*label, r, 1080);
    EXPECT_NEAR(copy->center().x, 512, 1e-9);
    EXPECT_NEAR(copy->center().y, 1080 - 256, 1e-9);
    EXPECT_NEAR(copy->center().y, 824, 1e-9);
    EXPECT_NEAR(copy->textLabel()->font()->pointSize(), 30 * 5.12, 1e-9);
    const CGAffineTransform t = copy->transform();
    EXPECT_NEAR(std::atan2(t.b, t.a), -0.5, 1e-9);
    EXPECT_EQ(copy->textLabel()->layer()->borderWidth(), 3) << "border width stays in pixels";
    EXPECT_EQ(copy->textLabel()->shadowOffset(), CGSizeMake(4, 2));
    EXPECT_EQ(copy->layer()->borderWidth(), 0);
    EXPECT_NEAR(label->center().x, 100, 1e-9) << "the label itself is unchanged";
    EXPECT_EQ(label->textLabel()->font()->pointSize(), 30);
}

bool nearRGB(BGRAPixel p, int r, int g, int b, int tolerance = 48) {
    return std::abs(p.red - r) <= tolerance && std::abs(p.green - g) <= tolerance && std::abs(p.blue - b) <= tolerance;
}

// Two labels burnt into a clip turned by `rotation`: a blue box over the whole
// clip and a turned green one over [1, 3], read back where the preview showed
// them; the preview hides the second outside its span.
class TextExportTest : public TextToolTest {
public:
    void run(int rotation) {
        auto source = libraryClip({.width = 320, .height = 180, .frameCount = 100, .withAudio = rotation == 0,
                                   .displayRotationDegrees = rotation},
                                  "burn" + std::to_string(rotation) + ".mp4");
        ASSERT_TRUE(source);
        auto screen = open(source);
        ASSERT_TRUE(screen);
        const CGSize cover = screen->coverView()->bounds().size;

        auto boxed = addText(*screen);
        ASSERT_TRUE(boxed);
        // The text in its box's colour: the whole box is one colour to probe.
        screen->changeText("WWW");
        screen->changeTextColor(UIColor::blueColor());
        screen->changeBgColor(UIColor::blueColor());
        boxed->setCenter({cover.width * 0.3, cover.height * 0.3});
        auto spanned = addText(*screen);
        ASSERT_TRUE(spanned);
        screen->changeText("MMM");
        screen->changeTextColor(UIColor::greenColor());
        screen->changeBgColor(UIColor::greenColor());
        spanned->setCenter({cover.width * 0.7, cover.height * 0.7});
        spanned->rotateBy(0.3);
        auto& bar = *screen->functionView();
        tapBar(*screen, 1);
        ASSERT_TRUE(bar.timeSectionView());
        bar.timeSectionView()->seekToStartTime(1);
        bar.timeSectionView()->seekToEndTime(3);
        bar.currStartTime = bar.timeSectionView()->sectionStartTime();
        bar.currEndTime = bar.timeSectionView()->sectionEndTime();
        screen->didEndEditingTime();
        EXPECT_NEAR(spanned->startTime(), 1, 0.05);
        EXPECT_NEAR(spanned->endTime(), 3, 0.05);

        struct Seen {
            double t;
            bool shown;
        };
        for (const Seen& s : {Seen{0.5, false}, Seen{spanned->startTime(), true}, Seen{2, true},
                              Seen{spanned->endTime(), true}, Seen{3.5, false}}) {
            screen->refreshStickerView(*spanned, s.t);
            EXPECT_EQ(!spanned->isHidden(), s.shown) << s.t;
        }
        screen->refreshStickerView(*spanned, 2);
        saveScreenshot("text-5-placed-" + std::to_string(rotation));

        const double r = screen->ratioOfPixel2Point();
        const CGPoint a = {boxed->center().x * r, boxed->center().y * r};
        const CGPoint b = {spanned->center().x * r, spanned->center().y * r};
        const auto path = exportFromDone(*screen);
        ASSERT_FALSE(path.empty());
        auto output = AVURLAsset::URLAssetWithURL(path.string());
        EXPECT_NEAR(CMTimeGetSeconds(output->duration()), CMTimeGetSeconds(source->duration()), 0.05);
        EXPECT_EQ(bool(PPVideoUtils::firstAudioTrack(output)), rotation == 0);
        for (const double t : {0.0, 2.0, 3.6}) {
            SCOPED_TRACE(t);
            auto frame = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(int64_t(t * 25), 25));
            ASSERT_TRUE(frame);
            EXPECT_EQ(CVPixelBufferGetWidth(frame), size_t(screen->videoSize().width));
            const auto pa = pixelAt(frame, size_t(a.x), size_t(a.y));
            EXPECT_TRUE(nearRGB(pa, 0, 0, 255)) << int(pa.red) << "," << int(pa.green) << "," << int(pa.blue) << " at " << a.x << "," << a.y;
            const bool inside = t >= 1 && t < 3;
            const auto pb = pixelAt(frame, size_t(b.x), size_t(b.y));
            EXPECT_EQ(nearRGB(pb, 0, 255, 0), inside) << int(pb.red) << "," << int(pb.green) << "," << int(pb.blue);
        }
    }
};

TEST_F(TextExportTest, BurnsLabelsWhereAndWhenTheyStood) { run(0); }
TEST_F(TextExportTest, BurnsLabelsIntoATurnedSource) { run(90); }

bool whiteInk(BGRAPixel p) { return std::min({p.red, p.green, p.blue}) > 150; }

class TextInkTest : public TextToolTest {
protected:
    // The tool on a dark clip with one label, active.
    void SetUp() override {
        TextToolTest::SetUp();
        auto source = libraryClipDrawn("color=c=0x202020:s=320x180:r=25", 1, false, "ink-text.mp4");
        ASSERT_TRUE(source);
        screen = open(source);
        ASSERT_TRUE(screen);
        label = addText(*screen);
        ASSERT_TRUE(label);
    }
    std::shared_ptr<QNTextVC> screen;
    std::shared_ptr<QNLabelView> label;
};

// A glyph that looks different upside down and mirrored: the export shows
// each quarter of the label as the preview does.
TEST_F(TextInkTest, ExportShowsTheGlyphAsThePreviewDoes) {
    screen->changeText("7");
    const CGSize cover = screen->coverView()->bounds().size;
    label->setCenter({cover.width * 0.4, cover.height * 0.5});
    expectExportShowsInkAsPreview(*screen, *label, screen->ratioOfPixel2Point(), whiteInk);
}

// A label grown by typing still encloses its text: the red frame is drawn
// around every glyph, whatever the fonts that show them: the system font, the
// fourth of the list, and an imported font (its file named unlike its family)
// chosen before and after it was imported.
TEST_F(TextInkTest, TheFrameEnclosesALongerText) {
    std::vector<std::string> fonts = {"", QNFontPickerView::fontNameList().at(3)};
    if (std::filesystem::exists(kScriptFont)) {
        const auto copied = std::filesystem::path(testing::TempDir()) / "Imported script é.ttf";
        std::filesystem::copy_file(kScriptFont, copied, std::filesystem::copy_options::overwrite_existing);
        auto font = CGFontCreateWithDataProvider(CGDataProviderCreateWithFilename(copied.string()));
        ASSERT_TRUE(font);
        screen->changeFontName(CGFontCopyFullName(font));
        screen->changeText("Typed before the import");
        driver->step();
        CTFontManagerRegisterGraphicsFont(font, nullptr);
        fonts.push_back(CGFontCopyFullName(font));
    }
    const std::pair<size_t, std::string> rows[] = {
        {0, "Hi \xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c \xf0\x9f\x98\x80"},
        {0, "A longer line typed into the label"},
        {1, "Typed longer text"},
        {2, "Typed before the import"},
        {2, "Typed longer text"}};
    for (const auto& [font, text] : rows) {
        if (font >= fonts.size()) continue;
        SCOPED_TRACE(fonts[font] + ": " + text);
        screen->changeFontName(fonts[font]);  // "" names no font: the system font
        screen->changeText(text);
        driver->step();
        const auto shot = driver->snapshot(1);
        ASSERT_TRUE(shot);
        const CGRect frame = label->convertRectToView(label->bounds(), nullptr);
        const CGRect coverOnWindow = screen->coverView()->convertRectToView(screen->coverView()->bounds(), nullptr);
        long inkLeft = -1, inkRight = -1;
        for (long y = long(frame.origin.y) + 3; y < long(CGRectGetMaxY(frame)) - 3; ++y)
            for (long x = long(coverOnWindow.origin.x); x < long(CGRectGetMaxX(coverOnWindow)); ++x)
                if (whiteInk(pixelAt(shot, size_t(x), size_t(y)))) {
                    if (inkLeft < 0 || x < inkLeft) inkLeft = x;
                    inkRight = std::max(inkRight, x);
                }
        ASSERT_GE(inkLeft, 0);
        EXPECT_GE(double(inkLeft), frame.origin.x - 1) << "frame " << frame.origin.x << "-" << CGRectGetMaxX(frame);
        EXPECT_LE(double(inkRight), CGRectGetMaxX(frame) + 1) << "frame " << frame.origin.x << "-" << CGRectGetMaxX(frame);
    }
}

struct InkBox {
    long count = 0;
    double left = 1e9, right = -1e9;
};

// The ink in a rect of the window (points) on a snapshot at `scale`.
InkBox inkIn(const std::shared_ptr<CVPixelBuffer>& shot, CGRect rect, double scale, bool (*ink)(BGRAPixel)) {
    InkBox box;
    const long x0 = std::max(0L, long(rect.origin.x * scale)), y0 = std::max(0L, long(rect.origin.y * scale));
    const long x1 = std::min(long(CVPixelBufferGetWidth(shot)), long(CGRectGetMaxX(rect) * scale));
    const long y1 = std::min(long(CVPixelBufferGetHeight(shot)), long(CGRectGetMaxY(rect) * scale));
    for (long y = y0; y < y1; ++y)
        for (long x = x0; x < x1; ++x)
            if (ink(pixelAt(shot, size_t(x), size_t(y)))) {
                ++box.count;
                box.left = std::min(box.left, x / scale);
                box.right = std::max(box.right, (x + 1) / scale);
            }
    return box;
}

bool yellowInk(BGRAPixel p) { return p.red > 150 && p.green > 150 && p.blue < 100; }

// A label is laid out once for each text, style and width and the layout
// kept: every change must still show at once, at 1x and 3x. The short line
// of two moves with the alignment, a colour replaces the ink, and typing
// widens the ink, which the frame still encloses.
TEST_F(TextInkTest, EveryChangeOfTheLabelShowsAtOnce) {
    for (const double scale : {1.0, 3.0}) {
        SCOPED_TRACE(scale);
        screen->changeTextColor(UIColor::whiteColor());
        screen->changeText("WWWW\ni");
        auto shortLine = [&] {
            driver->step();
            const auto shot = driver->snapshot(scale);
            const CGRect frame = label->convertRectToView(label->bounds(), nullptr);
            const CGRect lower = CGRectMake(frame.origin.x, CGRectGetMidY(frame), frame.size.width, frame.size.height / 2);
            return std::make_pair(inkIn(shot, lower, scale, whiteInk), frame);
        };
        screen->changeTextAlign(0);
        const auto [left, frame] = shortLine();
        screen->changeTextAlign(2);
        const auto right = shortLine().first;
        screen->changeTextAlign(1);
        const auto centre = shortLine().first;
        ASSERT_GT(left.count, 0);
        EXPECT_LT(left.left - frame.origin.x, 0.2 * frame.size.width);
        EXPECT_GT(right.left - left.left, 0.6 * frame.size.width);
        EXPECT_NEAR(centre.left - left.left, (right.left - left.left) / 2, 0.1 * frame.size.width);

        driver->step();
        const CGRect cover = screen->coverView()->convertRectToView(screen->coverView()->bounds(), nullptr);
        const InkBox white = inkIn(driver->snapshot(scale), cover, scale, whiteInk);
        screen->changeTextColor(UIColor::colorWithRed(1, 1, 0, 1));
        driver->step();
        auto shot = driver->snapshot(scale);
        EXPECT_LT(inkIn(shot, cover, scale, whiteInk).count, white.count / 20);
        const InkBox yellow = inkIn(shot, cover, scale, yellowInk);
        EXPECT_GT(yellow.count, white.count / 2);

        screen->changeText("WWWW\niWWWWWW");
        driver->step();
        shot = driver->snapshot(scale);
        const InkBox typed = inkIn(shot, cover, scale, yellowInk);
        const CGRect grown = label->convertRectToView(label->bounds(), nullptr);
        EXPECT_GT(typed.right - typed.left, yellow.right - yellow.left + 20);
        EXPECT_GE(typed.left, grown.origin.x - 1);
        EXPECT_LE(typed.right, CGRectGetMaxX(grown) + 1);
    }
}

// A window resize keeps each label on the same point of the picture and at
// the same size against it (its font scales), with its turn, its tab and its
// place in the stacking; the export afterwards shows the glyph where the
// preview does.
TEST_F(TextInkTest, AWindowResizeKeepsLabelsOnThePicture) {
    screen->changeText("7");
    const CGSize cover = screen->coverView()->bounds().size;
    label->setCenter({0.4 * cover.width, 0.55 * cover.height});
    auto turned = addText(*screen);
    ASSERT_TRUE(turned);
    screen->changeText("Fy");
    turned->rotateBy(0.5);
    turned->setCenter({turned->bounds().size.width / 2 + 4, turned->bounds().size.height / 2 + 4});
    screen->setCurrActiveStickerView(label);
    const auto tabs = screen->allTabViewCells();

    const std::vector<CGPoint> probes{{0.25, 0.5}, {0.75, 0.5}, {0.05, 0.05}, {0.95, 0.95}};
    auto fractions = [&] {
        std::vector<double> out;
        const double width = screen->coverView()->width();
        for (const auto& each : {label, turned}) {
            const CGSize s = each->bounds().size;
            for (const CGPoint p : probes) {
                const CGPoint onCover =
                    each->convertPointToView({s.width * p.x, s.height * p.y}, screen->coverView().get());
                out.push_back(onCover.x / width);
                out.push_back(onCover.y / width);
            }
            out.push_back(each->textLabel()->font()->pointSize() / width);
        }
        return out;
    };
    const auto before = fractions();
    double lastWidth = cover.width;
    for (const CGSize window : {CGSize{320, 568}, CGSize{430, 932}, CGSize{390, 844}}) {
        SCOPED_TRACE(window.width);
        driver->resize(window);
        driver->advance(0.3);
        const double width = screen->coverView()->width();
        EXPECT_NE(width, lastWidth);
        lastWidth = width;
        EXPECT_NEAR(screen->ratioOfPixel2Point(), screen->videoSize().width / width, 1e-9);
        const auto after = fractions();
        ASSERT_EQ(after.size(), before.size());
        // Text measured at another size is a hair off the linear scale.
        for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(after[i], before[i], 2e-3) << i;
        EXPECT_DOUBLE_EQ(turned->rotation(), 0.5);
        EXPECT_EQ(screen->allTextsInfo(), (std::vector<std::shared_ptr<QNLabelView>>{turned, label}));
        EXPECT_EQ(screen->coverView()->subviews().back(), label);
        EXPECT_EQ(screen->allTabViewCells(), tabs);
        EXPECT_EQ(tabs[0]->superview().get(), screen->tabView().get());
        EXPECT_EQ(screen->currActiveLabelView(), label);
        EXPECT_FALSE(screen->functionView()->isHidden());
        EXPECT_EQ(label->textLabel()->text(), "7");
    }

    // Wider than at the start: the pixel ratio the export takes is the new one.
    driver->resize(CGSizeMake(430, 932));
    driver->advance(0.3);
    expectExportShowsInkAsPreview(*screen, *label, screen->ratioOfPixel2Point(), whiteInk);
}

// --- Font manager -------------------------------------------------------------------------

class FontManagerTest : public TextToolTest {
protected:
    void SetUp() override {
        TextToolTest::SetUp();
        NSUserDefaults::standardUserDefaults().removeObjectForKey("fontInfos");
        std::filesystem::remove_all(QNAppCommon::getFontsDir());
        picks = std::filesystem::path(testing::TempDir()) / "picks";
        std::filesystem::remove_all(picks);
        std::filesystem::create_directories(picks);
    }
    std::string pick(const char* installed, const std::string& name) {
        const auto path = picks / name;
        std::filesystem::copy_file(installed, path, std::filesystem::copy_options::overwrite_existing);
        return path.string();
    }
    std::shared_ptr<QNFontMangerVC> openManager() { return presentFontManager(*driver, navigation()); }
    void close(QNFontMangerVC& manager) { closeFontManager(*driver, manager); }
    std::vector<std::string> names(const QNFontMangerVC& manager) {
        std::vector<std::string> list;
        for (const auto& info : manager.allFontInfos()) list.push_back(info.fontName);
        return list;
    }
    std::vector<std::string> stored() {
        std::vector<std::string> list;
        if (auto infos = QNFontMangerVC::getFontInfos())
            for (const auto& info : *infos) list.push_back(info.fontName);
        return list;
    }
    std::filesystem::path picks;
};

TEST_F(FontManagerTest, ImportOrderMoveDeleteAndRebuild) {
    if (!std::filesystem::exists(kScriptFont) || !std::filesystem::exists(kSegmentFont))
        GTEST_SKIP() << "the test fonts are not installed";
    auto manager = openManager();
    EXPECT_TRUE(manager->allFontInfos().empty());
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults().objectForKey("fontInfos").is_array()) << "nothing stored";

    // B then C: C first. The same file again: "File existed", one record.
    EXPECT_EQ(manager->importFont(pick(kScriptFont, "Script Font é.ttf")), "");
    EXPECT_EQ(manager->importFont(pick(kSegmentFont, "segments.ttf")), "");
    const std::string script = CGFontCopyFullName(CGFontCreateWithDataProvider(CGDataProviderCreateWithFilename(kScriptFont)));
    const std::string segments = CGFontCopyFullName(CGFontCreateWithDataProvider(CGDataProviderCreateWithFilename(kSegmentFont)));
    EXPECT_EQ(names(*manager), (std::vector<std::string>{segments, script}));
    EXPECT_EQ(stored(), names(*manager));
    EXPECT_EQ(manager->importFont(pick(kSegmentFont, "segments.ttf")), "File existed");
    EXPECT_EQ(manager->allFontInfos().size(), 2u);
    manager->fontTableView()->layoutIfNeeded();
    EXPECT_EQ(manager->fontTableView()->numberOfRowsInSection(0), 2);

    // A non-font, an empty file and a truncated font: the notice, nothing
    // written, list and order kept.
    const auto fontsBefore = PPFileUtils::getAllFilePathInFolder(QNAppCommon::getFontsDir());
    std::ofstream(picks / "text.ttf") << "hello";
    std::ofstream(picks / "empty.ttf");
    {
        std::ifstream in(kScriptFont, std::ios::binary);
        std::string head(512, '\0');
        in.read(head.data(), 512);
        std::ofstream(picks / "truncated.ttf", std::ios::binary) << head;
    }
    for (const char* bad : {"text.ttf", "empty.ttf", "truncated.ttf"})
        EXPECT_EQ(manager->importFont((picks / bad).string()), "This file holds no font.") << bad;
    EXPECT_EQ(PPFileUtils::getAllFilePathInFolder(QNAppCommon::getFontsDir()), fontsBefore);
    EXPECT_EQ(stored(), (std::vector<std::string>{segments, script}));
    saveScreenshot("text-6-my-fonts");

    // A move survives closing and opening again (and the second opening
    // registers every font again without a failure).
    manager->tableViewMoveRowAtIndexPath(*manager->fontTableView(), NSIndexPath::indexPathForRow(0, 0),
                                         NSIndexPath::indexPathForRow(1, 0));
    close(*manager);
    manager = openManager();
    EXPECT_EQ(names(*manager), (std::vector<std::string>{script, segments}));
    EXPECT_TRUE(UIFont::fontWithName(script, 20)->familyName().rfind("Sans", 0) != 0);

    // Picking a row hands its name over and closes the manager.
    std::string picked;
    manager->didSelectedFontBlock = [&](const std::string& name) { picked = name; };
    manager->tableViewDidSelectRowAtIndexPath(*manager->fontTableView(), NSIndexPath::indexPathForRow(1, 0));
    driver->advance(0.5);
    EXPECT_EQ(picked, segments);

    // Delete removes the file and the record.
    manager = openManager();
    const std::string removedPath = manager->allFontInfos()[0].fontFilePath;
    manager->tableViewCommitEditingStyle(*manager->fontTableView(), UITableViewCellEditingStyleDelete,
                                         NSIndexPath::indexPathForRow(0, 0));
    EXPECT_FALSE(std::filesystem::exists(removedPath));
    EXPECT_EQ(stored(), (std::vector<std::string>{segments}));
    close(*manager);

    // A list that is no array of text records, or none with two files: rebuilt
    // from the folder, the second file of the sorted listing first.
    EXPECT_EQ(manager->importFont(pick(kScriptFont, "a-script.ttf")), "");
    for (const nlohmann::json& broken : {nlohmann::json("text"), nlohmann::json::array({{{"fontName", 3}}}), nlohmann::json()}) {
        if (broken.is_null())
            NSUserDefaults::standardUserDefaults().removeObjectForKey("fontInfos");
        else
            NSUserDefaults::standardUserDefaults().setObject(broken, "fontInfos");
        manager = openManager();
        EXPECT_EQ(names(*manager), (std::vector<std::string>{segments, script})) << broken.dump();
        close(*manager);
    }
}

}  // namespace
}  // namespace quillon::test
