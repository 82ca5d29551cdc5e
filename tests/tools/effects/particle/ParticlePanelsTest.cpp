// The pickers' and panels' geometry and what their rows write into a running
// emitter: ranges for the picture, one component at a time, the blend cycle,
// reused cells and the pool size applied once at finger-up.
#include "tests/tools/effects/particle/ParticleTestFiles.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISlider.h"
#include "tests/shell/app/AppFixture.h"
#include "tools/effects/particle/QNParticleSettingsView.h"
#include "tools/effects/particle/QNParticleVC.h"
#include "tools/effects/particle/QNParticlesPickerVC.h"
#include "tools/effects/particle/QNTexImgPickerView.h"
#include "widgets/cells/QNParticleSettingsCell.h"

namespace quillon::test {
namespace {

using Row = QNParticleSettingsView::SettingsRow;

// Returns the first row with this key, searching the sections in order. An unknown key records a
// failure without ending the test, and the static empty row gives the returned reference something
// that outlives the call.
const Row& rowNamed(const QNParticleSettingsView& panel, const std::string& key) {
    for (const auto& section : panel.rows())
        for (const auto& row : section)
            if (row.key == key) return row;
    ADD_FAILURE() << key;
    static Row none;
    return none;
}

TEST(ParticlePickers, GridStripAndPhotoSizes) {
    EXPECT_EQ(QNParticlesPickerVC::columnCount(375), 3);
    // Three cells share 350 of the 375 points, about 116.67 each. The other 25 make four margins
    // of 6.25, one on either side of each column.
    EXPECT_NEAR(QNParticlesPickerVC::cellSide(375), 350.0 / 3, 1e-3);
    EXPECT_NEAR(QNParticlesPickerVC::gridMargin(375), 6.25, 1e-6);
    EXPECT_EQ(QNTexImgPickerView::itemCount(375), 7);
    // Seven items have six gaps of 5 between them, which is the 30. With another 10 taken off the
    // width, 335 / 7 gives sides of about 47.86.
    EXPECT_NEAR(QNTexImgPickerView::itemSide(375, 5), (375.0 - 10 - 30) / 7, 1e-9);
    struct Case {
        CGSize photo, texture;
    };
    // The longer side comes down to 100 and the shape is kept: 4000 x 3000 is divided by 40 to
    // give 100 x 75. A photo already within 100 is not enlarged, so 80 x 60 stays as it is.
    for (const Case c : {Case{{4000, 3000}, {100, 75}}, Case{{80, 60}, {80, 60}}, Case{{3000, 4000}, {75, 100}},
                         Case{{100, 100}, {100, 100}}}) {
        const CGSize size = QNParticleVC::textureSizeForPhoto(c.photo);
        EXPECT_EQ(size.width, c.texture.width);
        EXPECT_EQ(size.height, c.texture.height);
    }
}

TEST(ParticlePanels, TheBlendCycle) {
    struct Case {
        int from, to;
    };
    // The last factor, 776, wraps to 0, and 1 jumps to 768 because the values between are not in
    // the cycle. A value outside the cycle, such as 12345 or -1, starts it again at 0.
    for (const Case c : {Case{776, 0}, Case{1, 768}, Case{0, 1}, Case{771, 772}, Case{12345, 0}, Case{-1, 0}})
        EXPECT_EQ(QNParticleSettingsView::nextBlendFactor(c.from), c.to) << c.from;
}

class ParticlePanelsTest : public AppFixture {
protected:
    // Gravity and source position get four different non-zero values, so a row that reads or
    // writes the wrong component shows up. The pool of 100 and the blend factors 770 and 771 come
    // from the defaults of PexFile, and the tests below count on them.
    std::shared_ptr<ParticleEmitter> emitter() {
        PexFile file;
        file.values["emitterType"] = "0";
        file.extra += R"(<gravity x="7" y="-3"/><sourcePosition x="20" y="30"/>)";
        return ParticleEmitter::initParticleEmitterWithText(file.text(), CGSizeMake(375, 211), true);
    }
};

TEST_F(ParticlePanelsTest, MotionRangesFollowThePictureAndRowsWriteOneComponent) {
    auto panel = QNParticleSettingsView::create<QNParticleMotionView>(CGRectMake(0, 400, 375, 300), CGSizeMake(375, 211));
    ASSERT_EQ(panel->rows().size(), 3u);
    EXPECT_EQ(panel->rows()[0].size(), 9u);
    EXPECT_EQ(panel->rows()[1].size(), 8u);
    EXPECT_EQ(panel->rows()[2].size(), 12u);
    // The source may lie a tenth of the picture beyond either edge. For a width of 375 that is
    // 37.5, giving -37.5 to 412.5; for a height of 211 it is 21.1, giving -21.1 to 232.1.
    EXPECT_NEAR(rowNamed(*panel, "sourcePositionX").min, -37.5, 1e-4);
    EXPECT_NEAR(rowNamed(*panel, "sourcePositionX").max, 412.5, 1e-4);
    EXPECT_NEAR(rowNamed(*panel, "sourcePositionY").min, -21.1, 1e-4);
    EXPECT_NEAR(rowNamed(*panel, "sourcePositionY").max, 232.1, 1e-4);
    // Sizes and radii end at 211, the height of this picture and also its shorter side.
    for (const char* key : {"startParticleSize", "finishParticleSizeVariance", "minRadius", "maxRadiusVariance"})
        EXPECT_EQ(rowNamed(*panel, key).max, 211.0f) << key;
    // Fallbacks without an emitter.
    EXPECT_NEAR(rowNamed(*panel, "sourcePositionX").value(nullptr), 187.5, 1e-4);
    EXPECT_EQ(rowNamed(*panel, "maxParticles").value(nullptr), 1.0f);

    auto running = emitter();
    panel->updateParticleEmitter(running);
    auto cell = std::dynamic_pointer_cast<QNParticleSettingsCell>(
        panel->bodyView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->slider()->value(), 20.0f);  // the emitter's value, not the fallback
    EXPECT_EQ(cell->lblCurrVal()->text(), "20.0");

    // gravityY writes y and keeps x.
    auto gravityY = std::dynamic_pointer_cast<QNParticleSettingsCell>(
        panel->tableViewCellForRowAtIndexPath(*panel->bodyView(), NSIndexPath::indexPathForRow(3, 1)));
    // The cell is requested from the panel itself, not looked up among the table's visible cells,
    // so the row need not be scrolled into view.
    ASSERT_TRUE(gravityY && gravityY->onChangingBlock);
    EXPECT_EQ(gravityY->lblTitle()->text(), "Gravity Y");
    // 250.5 has an exact float value, so the comparison after it can be exact.
    gravityY->onChangingBlock("", 250.5);
    EXPECT_EQ(running->parameters().gravity.y, 250.5f);
    EXPECT_EQ(running->parameters().gravity.x, 7.0f);
}

TEST_F(ParticlePanelsTest, ColourRowsKeepTheOtherComponentsAndReusedCellsCarryNothingOver) {
    auto panel = QNParticleSettingsView::create<QNParticleColorView>(CGRectMake(0, 400, 375, 300), CGSizeMake(375, 211));
    auto running = emitter();
    // Four different components, set before the panel receives the emitter, so that a mixed-up or
    // overwritten one can be told from the rest.
    running->editParameters([](ParticleParameters& p) { p.startColor = GLKVector4Make(0.2f, 0.4f, 0.6f, 0.8f); });
    panel->updateParticleEmitter(running);
    auto& table = *panel->bodyView();
    // Yields the last button directly inside the cell's content view, or null if there is none.
    // The callers dereference the result, so they rely on slider rows having a button too, though
    // a hidden one.
    auto buttonOf = [](QNParticleSettingsCell& cell) {
        std::shared_ptr<UIButton> found;
        for (const auto& view : cell.contentView()->subviews())
            if (auto b = std::dynamic_pointer_cast<UIButton>(view)) found = b;
        return found;
    };
    // Down to the end and back: every row shows exactly its own control.
    for (const double y : {table.contentSize().height, 0.0}) {
        // An offset of the full content height lies past the last row, so the cells seen at the
        // top go out of use before the second stop brings rows back. Laying out by hand at each
        // stop makes the table swap its cells there and then.
        table.setContentOffset(CGPointMake(0, y));
        table.layoutSubviews();
    }
    int blendRows = 0, sliderRows = 0;
    for (const auto& visible : table.visibleCells()) {
        auto cell = std::dynamic_pointer_cast<QNParticleSettingsCell>(visible);
        ASSERT_TRUE(cell);
        const auto path = table.indexPathForCell(*cell);
        ASSERT_TRUE(path);
        // Section 0 holds the blend buttons and the later rows hold sliders. Each cell carries
        // both controls, so a reused one must show the right one and also hide the other.
        const bool blendRow = path->section == 0;
        (blendRow ? blendRows : sliderRows) += 1;
        EXPECT_EQ(buttonOf(*cell)->isHidden(), !blendRow);
        EXPECT_EQ(cell->slider()->isHidden(), blendRow);
    }
    // The counts prove that the loop above met both kinds of row; with no visible cells its checks
    // would pass unseen.
    EXPECT_EQ(blendRows, 2);
    EXPECT_GT(sliderRows, 0);

    auto alpha = std::dynamic_pointer_cast<QNParticleSettingsCell>(
        panel->tableViewCellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(3, 1)));
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->lblTitle()->text(), "Start alpha");
    EXPECT_FLOAT_EQ(alpha->slider()->value(), 0.8f);
    alpha->onChangingBlock("", 0.25);
    const GLKVector4 start = running->parameters().startColor;
    EXPECT_EQ(start.r, 0.2f);
    EXPECT_EQ(start.g, 0.4f);
    EXPECT_EQ(start.b, 0.6f);
    EXPECT_EQ(start.a, 0.25f);

    // The destination button steps its title and the emitter's factor.
    auto destination = std::dynamic_pointer_cast<QNParticleSettingsCell>(
        panel->tableViewCellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(1, 0)));
    auto button = buttonOf(*destination);
    EXPECT_EQ(button->titleForState(UIControlStateNormal), "771");
    // One press moves the factor one place along the cycle, from 771 to 772. The source factor
    // must stay at 770, since both buttons edit the same emitter.
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(button->titleForState(UIControlStateNormal), "772");
    EXPECT_EQ(running->parameters().blendFuncDestination, 772);
    EXPECT_EQ(running->parameters().blendFuncSource, 770);
}

TEST_F(ParticlePanelsTest, ThePoolSizeAppliesOnceWhenTheFingerLifts) {
    // Lifting outside the slider or a cancelled touch finishes as lifting inside.
    for (const UIControlEvents end : {UIControlEventTouchUpInside, UIControlEventTouchUpOutside, UIControlEventTouchCancel}) {
        SCOPED_TRACE(end);
        auto panel = QNParticleSettingsView::create<QNParticleMotionView>(CGRectMake(0, 300, 390, 400), CGSizeMake(390, 219));
        auto running = emitter();
        panel->updateParticleEmitter(running);
        // Lists keep every call and its value, so a block that runs twice or with a value from the
        // middle of the drag fails the comparison.
        std::vector<unsigned> begun, applied;
        panel->beginUpdateMaxParticlesBlock = [&](unsigned n) { begun.push_back(n); };
        panel->updateMaxParticlesBlock = [&](unsigned n) {
            applied.push_back(n);
            EXPECT_EQ(running->parameters().maxParticles, n);  // applied before the block runs
        };
        auto cell = std::dynamic_pointer_cast<QNParticleSettingsCell>(
            panel->tableViewCellForRowAtIndexPath(*panel->bodyView(), NSIndexPath::indexPathForRow(2, 0)));
        ASSERT_TRUE(cell);
        auto& slider = *cell->slider();
        EXPECT_EQ(slider.value(), 100.0f);
        // Half a second of emission puts live particles in the pool. Without them the two particle
        // counts below could not tell a kept pool from a rebuilt one.
        running->updateWithDelta(0.5f);
        slider.sendActionsForControlEvents(UIControlEventTouchDown);
        // The fractions show how the slider's value becomes a count: 1234.9 is cut to 1234, not
        // rounded to 1235.
        for (const float value : {300.4f, 900.7f, 1234.9f}) {
            slider.setValue(value);
            slider.sendActionsForControlEvents(UIControlEventValueChanged);
        }
        // Moving rebuilds nothing: the pool stays until the finger lifts.
        EXPECT_EQ(running->parameters().maxParticles, 100u);
        EXPECT_GT(running->particleCount(), 0);
        slider.sendActionsForControlEvents(end);
        // The first block receives the size from before the drag, 100, and the second the last
        // value only; 300 and 900 never reach it.
        EXPECT_EQ(begun, std::vector<unsigned>{100u});
        EXPECT_EQ(applied, std::vector<unsigned>{1234u});
        // Applying the new size leaves the pool empty, so particles alive before the finger lifted
        // are gone.
        EXPECT_EQ(running->particleCount(), 0);
    }
}

}  // namespace
}  // namespace quillon::test
