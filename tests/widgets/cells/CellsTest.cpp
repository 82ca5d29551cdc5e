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

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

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
    std::shared_ptr<QNSliderCell> cell = std::make_shared<QNParticleSettingsCell>(UITableViewCellStyleDefault, "Cell");
    std::vector<std::string> calls;
    SliderRow() {
        cell->setFrame(CGRectMake(0, 50, 320, 44));
        window->addSubview(cell);
        cell->setPropKey("speed");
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
    CGPoint thumb() const {
        const CGRect r = cell->slider()->currentThumbRect();
        return cell->slider()->convertPointToView({CGRectGetMidX(r), CGRectGetMidY(r)}, nullptr);
    }
};

TEST(SliderCell, LaysOutTitleValueAndSliderAndFormatsByRange) {
    SliderRow s;
    EXPECT_EQ(s.cell->lblTitle()->frame(), CGRectMake(10, 0, 128, 22));
    EXPECT_EQ(s.cell->lblCurrVal()->frame(), CGRectMake(10, 22, 128, 22));
    EXPECT_DOUBLE_EQ(s.cell->lblTitle()->font()->pointSize(), 44 * 0.4);
    EXPECT_EQ(s.cell->realWidth(), 320);

    s.cell->configIntValSlider(300, 0, 10, 7);
    EXPECT_EQ(s.cell->slider()->frame(), CGRectMake(128 + 20, 0, 300 - 128 - 30, 44));
    s.cell->slider()->setValue(7.9f);
    s.cell->slider()->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_EQ(s.cell->lblCurrVal()->text(), "7") << "whole numbers are truncated";
    EXPECT_EQ(s.cell->slider()->popUpText(), "8") << "the slider's own text, no decimals";

    s.cell->configFloatValSlider(300, 0, 1, 0.25f);
    EXPECT_EQ(s.cell->lblCurrVal()->text(), "0.2");
    EXPECT_EQ(s.cell->slider()->popUpText(), "0.2") << "the cell gives the pop-up its text";
    s.cell->configIntValSlider(300, 0, 100, 42);
    s.cell->slider()->setValue(41.6f);
    EXPECT_EQ(s.cell->slider()->popUpText(), "42") << "no longer the text source";
}

TEST(SliderCell, DragRunsTheBlocksAndReleaseOutsideDoesNotFinish) {
    SliderRow s;
    s.cell->configIntValSlider(320, 0, 100, 0);
    // A neighbour added later lies above the cell until the slider is touched.
    auto neighbour = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    s.window->addSubview(neighbour);
    const CGPoint from = s.thumb();
    s.driver.drag(from, {from.x + 80, from.y}, 8);
    ASSERT_GE(s.calls.size(), 3u);
    EXPECT_EQ(s.calls.front(), "begin speed 0.00");
    EXPECT_EQ(s.calls[1].rfind("changing speed", 0), 0u);
    EXPECT_EQ(s.calls.back().rfind("finish speed", 0), 0u);
    EXPECT_EQ(s.window->subviews().back(), s.cell) << "brought to the front on touch";
    const double value = s.cell->slider()->value();
    EXPECT_GT(value, 0);
    EXPECT_EQ(s.cell->lblCurrVal()->text(), std::to_string(int(value)));

    s.calls.clear();
    const CGPoint now = s.thumb();
    s.driver.drag(now, {now.x - 20, now.y + 120}, 8);
    ASSERT_FALSE(s.calls.empty());
    EXPECT_EQ(s.calls.back().rfind("finish", 0), std::string::npos) << s.calls.back();

    // Without blocks the value label still follows.
    s.cell->beginChangeBlock = s.cell->onChangingBlock = s.cell->finishChangedBlock = nullptr;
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
    for (const Case& c : {Case{{60, 80}, 20}, Case{{60, 60}, 0}}) {
        QNFilterPreviewCell cell(CGRect{{0, 0}, c.size});
        EXPECT_EQ(cell.title()->frame(), CGRectMake(0, 0, 60, c.strip));
        EXPECT_EQ(cell.imageView()->frame(), CGRectMake(0, c.strip, 60, 60));
    }
    QNFilterPreviewCell cell(CGRectMake(0, 0, 60, 80));
    EXPECT_EQ(cell.imageView()->layer()->borderWidth(), 1);
    cell.setSelected(true);
    CGColor orange = cell.title()->textColor()->CGColor();
    EXPECT_EQ(orange, (CGColor{1, 0.5, 0, 1}));
    EXPECT_EQ(cell.imageView()->layer()->borderColor(), orange);
    cell.setSelected(false);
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
    first->presentViewController(second, false, nullptr);
    s.driver.advance(0.5);
    UIView loose;
    EXPECT_EQ(PPViewCategory::appRootViewController(loose), second) << "the topmost presented screen";
    EXPECT_EQ(PPViewCategory::appViewController(loose), nullptr) << "in no window and owned by no screen";
    auto inner = std::make_shared<UIView>();
    second->view()->addSubview(inner);
    EXPECT_EQ(PPViewCategory::appViewController(*inner), second.get());

    loose.setTransform(CGAffineTransformMakeRotation(0.75));
    EXPECT_NEAR(PPViewCategory::getAngleOfView(loose), 0.75, 1e-12);

    // Labels anywhere below shrink to fit; a label's own subviews are left alone.
    auto box = std::make_shared<UIView>();
    auto deep = std::make_shared<UIView>();
    auto label = std::make_shared<UILabel>();
    auto insideLabel = std::make_shared<UILabel>();
    box->addSubview(deep);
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
    UILabel line;
    line.setText("one");
    line.setFont(UIFont::systemFontOfSize(20));
    PPLabelCategory::resizeWithFont(line, line.font(), 3.4e38);
    EXPECT_EQ(text.numberOfLines(), 0);
    EXPECT_NEAR(text.frame().size.height, 3 * line.frame().size.height, 3);
    EXPECT_EQ(text.center(), CGPointMake(110, 110));

    QNTabViewCell tab(CGRectMake(0, 0, 40, 20));
    tab.setSequence(0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(tab.sequence(), 0xFFFFFFFFFFFFFFFFull);
    UIGraphicsBeginImageContextWithOptions({4, 4}, false, 1);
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
    view->setTransform(CGAffineTransformMakeRotation(0.3));
    s.window->addSubview(view);

    auto image = PPViewCategory::imageByRenderingView(*view);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), CGSizeMake(40, 20)) << "the bounds, untransformed";
    auto cg = image->CGImage();
    const double scale = image->scale();
    EXPECT_EQ(cg->pixelAt(size_t(5 * scale), size_t(10 * scale)), 0xFFFF0000u);
    EXPECT_EQ(cg->pixelAt(size_t(35 * scale), size_t(10 * scale)), 0xFF0000FFu);
    EXPECT_NEAR(PPViewCategory::getAngleOfView(*view), 0.3, 1e-12) << "the view keeps its transform";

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
    auto image = UIImage::imageNamed("accessoryGray");
    ASSERT_TRUE(image);
    auto indicator = std::dynamic_pointer_cast<UIImageView>(cell.accessoryView());
    ASSERT_TRUE(indicator);
    EXPECT_DOUBLE_EQ(indicator->frame().size.width, 11);
    EXPECT_DOUBLE_EQ(indicator->frame().size.height, 11 * image->size().height / image->size().width);
    EXPECT_EQ(indicator->image()->renderingMode(), UIImageRenderingModeAlwaysTemplate);
    EXPECT_EQ(indicator->tintColor()->CGColor(), (CGColor{1, 1, 1, 1}));
}

}  // namespace
