#pragma once
// The base of the Particle tool's two settings panels: a bar (title, close
// button) over a grouped table of 50-point rows, each a slider or a blend
// factor button that writes straight into the running emitter. Subclasses
// describe their rows (settingsRows); the base lays every row out, so a
// reused cell shows exactly its new row's control and nothing of its old one.
// Without an emitter the rows show their fallback values, the controls move
// and nothing changes. Sliders finish on touch-up inside or outside and on a
// cancelled touch alike. Main thread; the emitter's own lock covers the
// rendering queue reading it.
#include "platform/ui/UITableView.h"
#include "shell/library/QNBaseView.h"
#include "tools/effects/particle/ParticleEmitter.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QNParticleSettingsCell;
class UIButton;
class UILabel;

class QNParticleSettingsView : public QNBaseView, public UITableViewDataSource, public UITableViewDelegate {
public:
    // One row: its key (the title's string-table key), its control and, for a
    // slider, the range, the shown value and what a change writes.
    struct SettingsRow {
        enum class Control { floatSlider, intSlider, blendButton };
        std::string key;
        Control control = Control::floatSlider;
        float min = 0, max = 1;
        std::function<float(const ParticleParameters*)> value;  // null parameters: no emitter
        std::function<void(ParticleParameters&, float)> write;
        int tag = 0;  // blend buttons: 110 source, 120 destination
    };

    template <class Panel>
    static std::shared_ptr<Panel> create(CGRect frame, CGSize pictureSize) {
        auto panel = std::make_shared<Panel>(frame);
        panel->frameSize_ = pictureSize;
        panel->initView();
        return panel;
    }
    explicit QNParticleSettingsView(CGRect frame);

    void updateParticleEmitter(std::shared_ptr<ParticleEmitter> emitter);
    void closeView();
    // The next factor of the blend cycle after t (0 after 776 and for unknown t).
    static int nextBlendFactor(int t);
    void selectBlendMode(UIButton& button);

    long numberOfSectionsInTableView(UITableView&) override;
    long tableViewNumberOfRowsInSection(UITableView&, long section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(UITableView&, NSIndexPath) override { return rowHeight_; }

    double rowHeight() const { return rowHeight_; }
    CGSize frameSize() const { return frameSize_; }
    const std::shared_ptr<ParticleEmitter>& particleEmitter() const { return particleEmitter_; }
    const std::shared_ptr<UITableView>& bodyView() const { return bodyView_; }
    const std::shared_ptr<UILabel>& lblTitle() const { return lblTitle_; }
    const std::shared_ptr<UIButton>& closeButton() const { return closeButton_; }
    // The rows of each section, built for the current frameSize.
    const std::vector<std::vector<SettingsRow>>& rows() const { return rows_; }

protected:
    virtual std::string titleKey() const = 0;
    virtual std::vector<std::vector<SettingsRow>> settingsRows() const = 0;
    // Extra blocks a subclass hangs on a row (the motion panel's pool size).
    virtual void attachRowBlocks(QNParticleSettingsCell&, const SettingsRow&) {}

private:
    void initView();
    void configureCell(QNParticleSettingsCell& cell, const SettingsRow& row);

    double rowHeight_ = 50;
    CGSize frameSize_ = CGSizeZero;
    std::shared_ptr<ParticleEmitter> particleEmitter_;
    std::shared_ptr<UITableView> bodyView_;
    std::shared_ptr<UILabel> lblTitle_;
    std::shared_ptr<UIButton> closeButton_;
    std::vector<std::vector<SettingsRow>> rows_;
};

// "Motion": 29 sliders for position, pool size, sizes, life, speed, gravity,
// accelerations, angles, radii and rotations. The pool size applies at
// finger-up between beginUpdateMaxParticlesBlock (the tool stops its player)
// and updateMaxParticlesBlock (it starts it again).
class QNParticleMotionView : public QNParticleSettingsView {
public:
    using QNParticleSettingsView::QNParticleSettingsView;
    std::function<void(unsigned)> beginUpdateMaxParticlesBlock;
    std::function<void(unsigned)> updateMaxParticlesBlock;

protected:
    std::string titleKey() const override { return "Motion"; }
    std::vector<std::vector<SettingsRow>> settingsRows() const override;
    void attachRowBlocks(QNParticleSettingsCell& cell, const SettingsRow& row) override;
};

// "Color": the two blend factor buttons, then the start and finish colours
// and their variances, one component a row.
class QNParticleColorView : public QNParticleSettingsView {
public:
    using QNParticleSettingsView::QNParticleSettingsView;

protected:
    std::string titleKey() const override { return "Color"; }
    std::vector<std::vector<SettingsRow>> settingsRows() const override;
};
