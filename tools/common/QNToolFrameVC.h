#pragma once
// The frame that the overlay and effect tool screens share, between the tool
// base and each screen: a player under the top bar, a work area of rows at the
// bottom whose lowest row is a scrolling bar of image buttons with an orange
// indicator under the active one, one sub-panel (slider, time-section picker,
// type list) shown at a time, a composition rebuilt from the source on every
// change, and the export through the tool base.
//
// - Set-up runs setupConfig then initView on load and again on
//   updateWithAsset; every init...View first removes what it built before, so
//   a rebuild leaves one of each panel.
// - Effect compositions come in two forms: one effect instruction over the
//   whole source, or (with a time section) up to three instructions in time
//   order, the outer ones drawing the source upright without the effect.
// - Before an export the preview is drained: the player stops and lets go of
//   its item, which tears down the preview's compositor after its frame in
//   flight is done, so preview and export never draw through the shared
//   current filter at once; the frame it drew, the look as chosen, stays on
//   show under the export's progress. The player takes its item back when
//   the screen is shown again, when the export is cancelled, or with the
//   next refresh.
// - A source without a video track is refused when the screen appears: an
//   alert says "This video has no picture to edit." and OK goes back.
// Main thread.
#include "platform/graphics/UIImage.h"
#include "platform/media/CMTime.h"
#include "platform/ui/ValueTrackingSlider.h"
#include "shell/screens/QNActionBaseVC.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AVMutableAudioMix;
class AVMutableComposition;
class AVMutableVideoComposition;
class QNSimpleVideoSectionPicker;
class UIButton;
class UIScrollView;
class UIView;

class QNToolFrameVC : public QNActionBaseVC {
public:
    QNToolFrameVC();
    ~QNToolFrameVC() override;

    void viewDidLoad() override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void stopSomething() override;

    // --- Set-up ---------------------------------------------------------
    virtual void setupConfig();
    virtual void initView() = 0;
    void initWorkAreaView();
    // Screens with a button bar name its buttons here (images and actions).
    struct ToolButton {
        std::string imageName;
        std::function<void()> open;
    };
    virtual std::vector<ToolButton> toolButtons() { return {}; }
    virtual bool hasTimeSection() const { return false; }
    virtual void initValSliders() {}
    void initBtnToolbar();
    void initTimeSectionViewWithAsset(const std::shared_ptr<AVAsset>& asset);
    // The player from the top bar's bottom to panelTop.
    void initPlayerViewAbove(double panelTop);
    // A black, clipping view laid exactly over the player's picture, which
    // moves into it at (0, 0): what the overlay tools place their items on.
    std::shared_ptr<UIView> makeCoverView();

    // --- Panels -----------------------------------------------------------
    void moveFuncIndicator(const UIView& button);
    void showViews(const std::vector<std::shared_ptr<UIView>>& shown);
    void openTimeSectionPicker(const UIView& button);
    void addSubToolView(const std::shared_ptr<UIView>& view);
    void removeSubToolView(const std::shared_ptr<UIView>& view);
    void configCommonSlider(ValueTrackingSlider& slider);
    void configFloatValSlider(ValueTrackingSlider& slider, float min, float max, float value);
    void configIntValSlider(ValueTrackingSlider& slider, int min, int max, int value);

    // --- Shape list (screens with shape masks) -----------------------------
    // The "p_shapes" bundle folder's files in natural name order.
    static std::vector<std::string> getAllShapeFilePath();
    // The shape at one of those paths, decoded once per process: the files are
    // read-only, and every shape screen shows all sixteen at 512 x 512.
    static UIImagePtr shapeImage(const std::string& path);
    // One cell a shape in the work area's upper row; hidden, a sub-panel.
    // With a no-shape cell first (tag -1), shape i takes the next slot.
    void initShapesView(bool withNoShapeCell = false);
    void openShapePicker(const UIView& button);
    // Marks the cell of the shape's image view, stores its tag and applies it.
    void shapeDidSelected(const UIView& imageView);
    // What a chosen shape does on the screen.
    virtual void updateShapeMask() {}

    // --- Composition ------------------------------------------------------
    // One effect instruction over the whole source through the compositor class.
    void buildOneInstructionComposition(const std::string& compositorClass);
    // Transform-only before and after the picker's section, the effect inside.
    void buildSectionComposition(const std::string& compositorClass);
    // The same over a section given in seconds (a recorded stretch).
    void buildSectionComposition(const std::string& compositorClass, double startSeconds, double endSeconds);
    virtual void buildComposition() = 0;
    // Rebuilds and hands the new composition to the player.
    virtual void didEdited();
    // Draws the paused frame again: the item is handed its video composition anew.
    void refreshPlayerView();
    // Stops the preview and waits until its compositor has no frame in flight.
    void drainPreview();
    // Drains the preview and exports the screen's composition, with the
    // screen's own audio mix if it has one.
    void exportComposition(const std::shared_ptr<AVMutableAudioMix>& audioMix = nullptr);
    void didCanceledExport() override;
    void viewDidAppear(bool animated) override;

    // The instruction ranges of the section form: [0,start) plain, [start,end)
    // effect, [end,duration) plain; start raised to 0, end cut to duration.
    struct SectionRange {
        CMTimeRange range;
        bool effect;
    };
    static std::vector<SectionRange> sectionRanges(double startSeconds, double endSeconds, double timeScale,
                                                   CMTime duration);
    // The button frames of a bar of that size holding n buttons.
    static std::vector<CGRect> buttonFrames(CGSize barSize, int n);

    // --- Data model ---------------------------------------------------------
    double rowHeight() const { return rowHeight_; }
    double workAreaViewHeight() const { return workAreaViewHeight_; }
    const std::shared_ptr<UIScrollView>& workAreaView() const { return workAreaView_; }
    const std::shared_ptr<UIScrollView>& btnToolbar() const { return btnToolbar_; }
    const std::vector<std::shared_ptr<UIButton>>& toolbarButtons() const { return toolbarButtons_; }
    const std::shared_ptr<UIView>& activeFuncIndicator() const { return activeFuncIndicator_; }
    const std::vector<std::shared_ptr<UIView>>& allSubToolViews() const { return allSubToolViews_; }
    const std::shared_ptr<QNSimpleVideoSectionPicker>& timeSectionView() const { return timeSectionView_; }
    const std::vector<std::string>& allShapeFilePath() const { return allShapeFilePath_; }
    const std::shared_ptr<UIScrollView>& shapesView() const { return shapesView_; }
    const std::shared_ptr<UIView>& firstImageView() const { return firstImageView_; }
    long selectedShapeIndex() const { return selectedShapeIndex_; }
    const std::shared_ptr<AVMutableComposition>& composition() const { return composition_; }
    const std::shared_ptr<AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    // Whether the source has a video track to edit.
    bool hasPicture() const;
    // A chosen second video without a picture is refused: an alert with the
    // loader's reason (else "This video has no picture to use.") and OK.
    // True when it was refused.
    bool refuseVideoWithoutPicture(const std::shared_ptr<AVAsset>& video);
    // True when the player is not moving (rate 0 or less) or there is none.
    bool isPreviewPaused() const;
    // The height of the screen less its bottom safe-area inset.
    double usableBottom() const;

protected:
    double rowHeight_ = 45;
    double workAreaViewHeight_ = 90;
    std::shared_ptr<AVMutableComposition> composition_;
    std::shared_ptr<AVMutableVideoComposition> videoComposition_;
    std::vector<std::string> allShapeFilePath_;

private:
    void buildTracks(const std::string& compositorClass);
    void restorePreview();

    class SliderText;
    std::shared_ptr<SliderText> sliderText_;
    std::shared_ptr<UIScrollView> workAreaView_;
    std::shared_ptr<UIScrollView> btnToolbar_;
    std::vector<std::shared_ptr<UIButton>> toolbarButtons_;
    std::shared_ptr<UIView> activeFuncIndicator_;
    std::vector<std::shared_ptr<UIView>> allSubToolViews_;
    std::shared_ptr<QNSimpleVideoSectionPicker> timeSectionView_;
    std::shared_ptr<UIScrollView> shapesView_;
    std::shared_ptr<UIView> firstImageView_;
    long selectedShapeIndex_ = -1;
    CMPersistentTrackID videoTrackID_ = 0;
    bool previewDrained_ = false;
};
