#include "platform/graphics/CGImage.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIWindow.h"
#include "widgets/cells/PPViewCategory.h"
#include "widgets/overlay/QNAnimationSettingView.h"
#include "widgets/overlay/QNAnimationTypeItemView.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Panel {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    UIDriver driver{window};
    std::shared_ptr<QNAnimationSettingView> panel = std::make_shared<QNAnimationSettingView>(CGRectMake(0, 544, 390, 300));
    QNThreeAnimasPropertyPtr record = std::make_shared<QNThreeAnimasProperty>();
    std::vector<QNThreeAnimasPropertyPtr> reported;

    // A record as the overlay views start it: no animation in any stage.
    explicit Panel(double spanSeconds = 30) {
        window->setBackgroundColor(UIColor::whiteColor());
        window->makeKeyAndVisible();
        panel->setBackgroundColor(UIColor::colorWithHexString("121212"));
        window->addSubview(panel);
        record->setBeginTime(2);
        record->setEndTime(2 + spanSeconds);
        record->setMaxOpacity(1);
        record->setOverallAnimaType(11);
        record->setInDuration(0.001);
        record->setOutDuration(0.001);
        record->setOverallDuration(0.1);
        record->setAnimaKey("threeAnimas");
        panel->initViewByAnimaProperty(record);
        panel->setDidUpdatedAnimasPropertyBlock([this](const QNThreeAnimasPropertyPtr& r) { reported.push_back(r); });
        driver.step();
    }
    std::shared_ptr<QNAnimationTypeItemView> tile(const UIScrollView& list, long type) {
        for (const auto& view : list.subviews())
            if (auto t = std::dynamic_pointer_cast<QNAnimationTypeItemView>(view); t && t->animationType() == type) return t;
        return nullptr;
    }
    std::vector<long> types(const UIScrollView& list) {
        std::vector<long> out;
        for (const auto& view : list.subviews())
            if (auto t = std::dynamic_pointer_cast<QNAnimationTypeItemView>(view)) out.push_back(t->animationType());
        return out;
    }
    // Drags a slider's thumb sideways by `dx` points.
    void dragThumb(const UISlider& slider, double dx) {
        const CGRect thumb = slider.currentThumbRect();
        const CGPoint from = slider.convertPointToView({CGRectGetMidX(thumb), CGRectGetMidY(thumb)}, nullptr);
        driver.drag(from, {from.x + dx, from.y}, 5);
    }
};

TEST(AnimationSettings, PanelWritesTheRecordThatTheOverlayBuilderReads) {
    Panel p;
    EXPECT_FALSE(p.panel->inAnimaTypeListPanel()->isHidden());
    EXPECT_TRUE(p.panel->overallAnimaTypeListPanel()->isHidden());
    EXPECT_TRUE(p.panel->outAnimaTypeListPanel()->isHidden());
    EXPECT_TRUE(p.tile(*p.panel->inAnimaTypeList(), 0)->isSelected());
    EXPECT_TRUE(p.panel->inAnimaTypeDurSlider()->isHidden()) << "no entrance: no duration";

    // A moving entrance after none starts at a quarter second.
    p.driver.tap(*p.tile(*p.panel->inAnimaTypeList(), 3));
    EXPECT_EQ(p.record->inAnimaType(), 3);
    EXPECT_DOUBLE_EQ(p.record->inDuration(), double(0.25f));
    EXPECT_FALSE(p.panel->inAnimaTypeDurSlider()->isHidden());
    EXPECT_FALSE(p.tile(*p.panel->inAnimaTypeList(), 0)->isSelected());
    ASSERT_EQ(p.reported.size(), 1u);

    // Dragging the slider stores its value when the finger lifts, with the pop-up showing it meanwhile.
    const auto& slider = *p.panel->inAnimaTypeDurSlider();
    p.dragThumb(slider, 40);
    EXPECT_GT(slider.value(), 2.0f);
    EXPECT_DOUBLE_EQ(p.record->inDuration(), double(slider.value()));
    EXPECT_EQ(slider.popUpText().back(), 's');
    ASSERT_EQ(p.reported.size(), 2u);

    // The whole span: the list order puts 20, 21, 22 before 18 and 19.
    p.driver.tap(*p.panel->overallAnimaBtn());
    EXPECT_TRUE(p.panel->inAnimaTypeListPanel()->isHidden());
    EXPECT_FALSE(p.panel->overallAnimaTypeListPanel()->isHidden());
    EXPECT_EQ(p.types(*p.panel->overallAnimaTypeList()), (std::vector<long>{11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 18, 19}));
    EXPECT_EQ(p.panel->overallAnimaTypeList()->contentSize().width, 10 + 48 * 12);
    p.driver.tap(*p.tile(*p.panel->overallAnimaTypeList(), 20));
    EXPECT_DOUBLE_EQ(p.record->overallDuration(), 0.5) << "the old 0.1 s period was no choice";

    // The exit stays none; the builder gives the entrance and the heartbeat the chosen times.
    auto overlay = std::make_shared<UIView>(CGRectMake(0, 0, 100, 50));
    auto group = PPViewCategory::buildAnimation(*overlay, p.record, false);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->animations().size(), 3u);
    EXPECT_DOUBLE_EQ(group->animations()[0]->duration(), p.record->inDuration());
    EXPECT_DOUBLE_EQ(group->animations()[1]->beginTime(), p.record->inDuration());
    EXPECT_DOUBLE_EQ(group->animations()[1]->duration(), 0.5);

    // Whole-span none hides the slider and keeps 0.1 s as the period.
    p.driver.tap(*p.tile(*p.panel->overallAnimaTypeList(), 11));
    EXPECT_TRUE(p.panel->overallAnimaTypeDurSlider()->isHidden());
    EXPECT_DOUBLE_EQ(p.record->overallDuration(), double(0.1f));
    ASSERT_EQ(p.reported.size(), 4u);
    for (const auto& r : p.reported) EXPECT_EQ(r, p.record) << "always the caller's own record";

    p.driver.tap(*p.panel->inAnimaBtn());
    EXPECT_FALSE(p.panel->inAnimaTypeListPanel()->isHidden());
    EXPECT_TRUE(p.tile(*p.panel->inAnimaTypeList(), 3)->isSelected());
}

TEST(AnimationSettings, SliderRangesFollowTheOverlaySpan) {
    struct Case {
        double spanSeconds;
        float longest;
    };
    for (const Case c : {Case{30, 10}, Case{1, 0.5f}, Case{7, 3.5f}}) {
        Panel p(c.spanSeconds);
        EXPECT_FLOAT_EQ(p.panel->inAnimaTypeDurSlider()->maximumValue(), c.longest) << c.spanSeconds;
        EXPECT_FLOAT_EQ(p.panel->outAnimaTypeDurSlider()->maximumValue(), c.longest);
        EXPECT_FLOAT_EQ(p.panel->overallAnimaTypeDurSlider()->maximumValue(), c.longest);
        EXPECT_FLOAT_EQ(p.panel->inAnimaTypeDurSlider()->minimumValue(), 0.001f);
        EXPECT_FLOAT_EQ(p.panel->overallAnimaTypeDurSlider()->minimumValue(), 0.1f);
    }

    // A record with a long exit opens its page with the slider at that duration, clamped to the range.
    Panel p(1);
    p.record->setOutAnimaType(7);
    p.record->setOutDuration(0.4);
    p.panel->openOutAnimaSettings();
    EXPECT_FALSE(p.panel->outAnimaTypeDurSlider()->isHidden());
    EXPECT_FLOAT_EQ(p.panel->outAnimaTypeDurSlider()->value(), 0.4f);
    p.record->setOutDuration(3);
    p.panel->openOutAnimaSettings();
    EXPECT_FLOAT_EQ(p.panel->outAnimaTypeDurSlider()->value(), 0.5f);
    EXPECT_EQ(p.panel->outAnimaTypeDurSlider()->popUpText(), "0.50s");
    EXPECT_DOUBLE_EQ(p.record->outDuration(), 3) << "opening a page writes nothing";

    // Letting go of a slider outside it still stores what it shows.
    const auto& slider = *p.panel->outAnimaTypeDurSlider();
    const CGRect thumb = slider.currentThumbRect();
    const CGPoint from = slider.convertPointToView({CGRectGetMidX(thumb), CGRectGetMidY(thumb)}, nullptr);
    p.driver.drag(from, {from.x - 60, from.y - 200}, 4);
    EXPECT_LT(slider.value(), 0.5f);
    EXPECT_DOUBLE_EQ(p.record->outDuration(), double(slider.value()));

    p.driver.tap(*p.panel->bottomBar()->subviews().back());  // the close button
    EXPECT_FALSE(p.panel->superview());
}

TEST(AnimationSettings, ScreenshotShowsThePanelWithItsSelectedTile) {
    Panel p;
    const auto image = CGImage::createWithPixelBuffer(p.driver.snapshot());
    // The panel's own background above the type row.
    EXPECT_EQ(image->pixelAt(100, 600), 0xFF121212u) << std::hex << image->pixelAt(100, 600);
    // Tile 0 (no entrance) at (5, 755) in the window carries the orange border; tile 1 does not.
    EXPECT_EQ(image->pixelAt(5, 775), 0xFFFF8000u) << std::hex << image->pixelAt(5, 775);
    EXPECT_NE(image->pixelAt(53, 775), 0xFFFF8000u) << std::hex << image->pixelAt(53, 775);
    // The entrance button is lit orange, the whole-span one is not.
    const CGPoint in = p.driver.centreOf(*p.panel->inAnimaBtn());
    const CGPoint overall = p.driver.centreOf(*p.panel->overallAnimaBtn());
    EXPECT_EQ(image->pixelAt(size_t(in.x), size_t(in.y - 15)), 0xFFFF8000u);
    EXPECT_EQ(image->pixelAt(size_t(overall.x), size_t(overall.y - 15)), 0xFF121212u);
}

}  // namespace
