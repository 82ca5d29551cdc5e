#pragma once
// The screen base of the tools that lay a second picture (a photo or a second
// video from the library) as a rectangle over a time section of the video:
// Blend and Chromakey. It owns the picking (a second video re-encoded first
// on a device below 2,000,000,000 bytes of memory), the rectangle with its
// red frame on a gesture layer over the picture, the preview composition at
// 1/25 s frames, the export composition at the source's rate, and done.
//
// - The rectangle is kept in pixels of the upright picture; only its part
//   inside the frame acts. A photo that does not decode is ignored with one
//   log line; one beyond the GL texture limit is fitted under it. A second
//   video without a decodable picture is refused with the loader's reason.
// - The second video starts with its own first frame at the section start and
//   is cut at the section end; after its end the source shows upright. Only
//   the source's sound is kept.
// - While the preview plays, changes reach it through the shared filter; a
//   change while paused rebuilds the preview. Done drains the preview before
//   the export composition is built, so the two never draw at once.
// Main thread.
#include "engine/gl/QNRotationMode.h"
#include "tools/common/QNToolFrameVC.h"

#include <memory>
#include <string>

class QNSecondSourceFilter;
class UIGestureRecognizer;
class UIImage;
class UIImageView;

class QNSecondSourceVC : public QNToolFrameVC {
public:
    void setupConfig() override;
    bool hasTimeSection() const override { return true; }
    void onStartPlay(const std::shared_ptr<AVPlayer>& player) override;

    // --- The second source ---------------------------------------------------
    // The library picker; a video goes to compressVideo or addVideo, a photo to addImage.
    void selectAsset();
    bool isLowerMemory() const;
    // Re-encodes the video first; nothing is added when that fails or is cancelled.
    void compressVideo(const std::shared_ptr<AVAsset>& asset);
    virtual void addImage(const std::shared_ptr<const UIImage>& image);
    virtual void addVideo(const std::shared_ptr<AVAsset>& asset);

    // --- The rectangle -------------------------------------------------------
    virtual void tapBlendContainerView(UIGestureRecognizer& recognizer);
    void panBlendContainerView(UIGestureRecognizer& recognizer);
    void pinchBlendContainerView(UIGestureRecognizer& recognizer);
    // Hands the rectangle to the filter, hides the frame and rebuilds the preview.
    void updateBlendRegion();
    // Whether a pinch of scale s on a rectangle w points wide resizes it.
    static bool pinchAllowed(double scale, double width);

    // --- Preview and export --------------------------------------------------
    void buildComposition() override { buildComposition(false); }
    void buildComposition(bool forExport);
    void didEdited() override;
    // Done: the notice when there is nothing to export, else the export.
    void exportVideo();

    // --- Data model ----------------------------------------------------------
    long blendAssetType() const { return blendAssetType_; }
    const std::shared_ptr<AVAsset>& secondAsset() const { return secondAsset_; }
    double ratioOfPixel2Point() const { return ratioOfPixel2Point_; }
    CGRect blendRegion() const { return blendRegion_; }
    const std::shared_ptr<UIView>& blendContainerView() const { return blendContainerView_; }
    const std::shared_ptr<UIImageView>& blendMarkView() const { return blendMarkView_; }
    QNRotationMode rotationMode() const { return rotationMode_; }

protected:
    // The player above playerViewBottom(), the gesture layer and the red frame.
    void initPlayerView();
    // Where the player ends: the work area's top, or higher where a panel
    // reaches above it, so the scrubber's times stay in sight.
    virtual double playerViewBottom() const;
    // The screen's filter installed as the current filter, made when missing.
    std::shared_ptr<QNSecondSourceFilter> filterMakingIfNeeded();
    // The current filter when it is the screen's kind.
    virtual std::shared_ptr<QNSecondSourceFilter> currentFilter() const = 0;
    virtual std::shared_ptr<QNSecondSourceFilter> makeFilter() const = 0;
    // Hands the screen's settings to its filter.
    virtual void configureFilter(QNSecondSourceFilter& filter) = 0;
    virtual std::string compositorClass() const = 0;
    // Whether done exports (else the notice is shown).
    virtual bool canExport() const { return currentFilter() != nullptr; }
    virtual std::string noEffectNotice() const = 0;
    // Whether the frame shows after a photo is placed.
    virtual bool showsMarkAfterImage() const { return true; }
    // Whether pan and pinch act only while the frame shows.
    virtual bool gesturesNeedMark() const { return true; }
    // Whether the frame draws the picture inside it; a picture that goes
    // behind the video is left to the preview, so nothing covers the video.
    virtual bool markShowsPicture() const { return true; }
    // Told after a new second source is placed, with its picture.
    virtual void didPlaceSecondSource(const std::shared_ptr<const UIImage>&) {}
    // Called as a panel opens or the preview starts.
    virtual void hideActiveViews();
    // The largest centred rectangle of the aspect that fits the picture.
    CGRect fittedMarkFrame(CGSize aspect) const;

    long blendAssetType_ = 0;
    std::shared_ptr<AVAsset> secondAsset_;
    double ratioOfPixel2Point_ = 1;
    CGRect blendRegion_ = CGRectZero;
    QNRotationMode rotationMode_ = 0;
    std::shared_ptr<UIView> blendContainerView_;
    std::shared_ptr<UIImageView> blendMarkView_;
    // The picture the frame stands for, drawn in it or not.
    std::shared_ptr<const UIImage> markPicture_;

private:
    void placeMark(const std::shared_ptr<const UIImage>& picture, CGSize aspect, bool show);
};
