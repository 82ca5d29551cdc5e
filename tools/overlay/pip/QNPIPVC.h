#pragma once
// The "PIP" tool screen: a second video from the library plays inside a
// shape over the main video, in a time section of the main video, each with
// its own volume.
//
// - Owns the shape frame (on a transparent cover view over the picture that
//   takes the pan, pinch and tap gestures), the mask rendered from it at the
//   video's pixel size in the main video's stored orientation, two volume
//   sliders applied when the finger lifts, and the filter of the last built
//   composition, installed in the picture-in-picture slot.
// - Set-up: the frame's, then the shape list, the player and a centred
//   square shape frame with shape 0 chosen. Nothing is previewed through the
//   compositor until a second video is chosen; done does nothing before.
// - A second video that cannot be decoded is refused with the loader's
//   reason; one that ends before the section does shows the main video alone
//   after its end (sound too).
// Main thread.
#include "engine/gl/QNRotationMode.h"
#include "platform/gl/GLKMath.h"
#include "tools/common/QNToolFrameVC.h"

class AVMutableAudioMix;
class QNPIPFilter;
class QNPIPShapeView;
class UIImage;

class QNPIPVC : public QNToolFrameVC {
public:
    void setupConfig() override;
    void initView() override;
    std::vector<ToolButton> toolButtons() override;
    bool hasTimeSection() const override { return true; }
    void initValSliders() override;
    void buildComposition() override;
    void didEdited() override;
    void updateShapeMask() override;
    void onStartPlay(const std::shared_ptr<AVPlayer>& player) override;

    // The second video.
    void openVideoPicker(const UIView& button);
    void selectVideo();
    // Refused with an alert when it has no decodable picture.
    void didSelectedVideo(const std::shared_ptr<AVAsset>& asset);
    void updateTimeSection();
    // The section picker's end of editing: one end moved past the second
    // video's length drags the other along, keeping the previous length.
    void didEndEditingTime();

    // The shape frame.
    void addShapeGadgetView();
    void updateShapeGadgetView(double width, double height);
    void pinchTargetView(UIGestureRecognizer& recognizer);
    void panTargetView(UIGestureRecognizer& recognizer);
    void tapCoverView(UIGestureRecognizer& recognizer);
    // The matrix that maps the shape frame onto the second video's texture
    // space, for the second video's rotation code.
    GLKMatrix4 updateTransformMatrix(QNRotationMode rotationMode) const;
    // The shape frame's starting side: half the picture's smaller side, at least 80.
    double startingShapeSide() const;

    // Done: exports with the audio mix, once a second video is chosen.
    void renderVideo();

    // --- Data model ------------------------------------------------------
    double timeSectionViewHeight() const { return timeSectionViewHeight_; }
    const std::shared_ptr<AVAsset>& pipAsset() const { return pipAsset_; }
    const std::shared_ptr<QNPIPFilter>& pipFillter() const { return pipFillter_; }
    const std::shared_ptr<AVMutableAudioMix>& audioMix() const { return audioMix_; }
    double fgVol() const { return fgVol_; }
    double bgVol() const { return bgVol_; }
    const std::shared_ptr<ValueTrackingSlider>& fgVolSlider() const { return fgVolSlider_; }
    const std::shared_ptr<ValueTrackingSlider>& bgVolSlider() const { return bgVolSlider_; }
    double alphaVal() const { return alphaVal_; }
    const std::shared_ptr<UIView>& coverView() const { return coverView_; }
    const std::shared_ptr<QNPIPShapeView>& shapeGadgetView() const { return shapeGadgetView_; }
    const std::shared_ptr<const UIImage>& shapeMaskImage() const { return shapeMaskImage_; }
    double ratioOfPixel2Point() const { return ratioOfPixel2Point_; }
    double startTimeInBg() const { return startTimeInBg_; }
    double endTimeInBg() const { return endTimeInBg_; }
    QNRotationMode rotationMode() const { return rotationMode_; }

private:
    void initVolumeSliders();
    void initPlayerView();
    void initCoverView();

    double timeSectionViewHeight_ = 54;
    std::shared_ptr<AVAsset> pipAsset_;
    std::shared_ptr<QNPIPFilter> pipFillter_;
    std::shared_ptr<AVMutableAudioMix> audioMix_;
    double fgVol_ = 1, bgVol_ = 1;
    std::shared_ptr<ValueTrackingSlider> fgVolSlider_, bgVolSlider_;
    double alphaVal_ = 0.5;
    std::shared_ptr<UIView> coverView_;
    std::shared_ptr<QNPIPShapeView> shapeGadgetView_;
    std::shared_ptr<const UIImage> shapeMaskImage_;
    double ratioOfPixel2Point_ = 1;
    double startTimeInBg_ = 0, endTimeInBg_ = 0;
    QNRotationMode rotationMode_ = 0;
};
