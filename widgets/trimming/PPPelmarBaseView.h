#pragma once
// The base of the widgets that work on one asset shown as a thumbnail strip
// (trimmer, rotate and join views): the asset with its duration, upright
// display size and duration time scale (all 0 for a missing asset), a side
// margin of 10, the accent colour, one image generator made on first use, and
// the transforms that put a video track upright (the same as PPVideoUtils').
//
// Two-step construction: the constructor stores the asset and runs
// initParameter; show() removes every subview and subclasses then lay out from
// the frame. The strip's frames are decoded on the widget's own serial queue,
// since the generator serves one thread at a time. Main thread.
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <string>

class AVAsset;
class AVAssetImageGenerator;
class AVAssetTrack;

class PPPelmarBaseView : public UIView {
public:
    explicit PPPelmarBaseView(std::shared_ptr<AVAsset> asset) : PPPelmarBaseView(CGRectZero, std::move(asset)) {}
    PPPelmarBaseView(CGRect frame, std::shared_ptr<AVAsset> asset);

    const std::shared_ptr<AVAsset>& asset() const { return asset_; }
    void setAsset(std::shared_ptr<AVAsset> asset) { asset_ = std::move(asset); }
    CGSize videoSize() const { return videoSize_; }
    void setVideoSize(CGSize size) { videoSize_ = size; }
    double videoDuration() const { return videoDuration_; }
    void setVideoDuration(double seconds) { videoDuration_ = seconds; }
    double timeScale() const { return timeScale_; }
    void setTimeScale(double scale) { timeScale_ = scale; }
    double currTimeOfSecond() const { return currTimeOfSecond_; }
    void setCurrTimeOfSecond(double seconds) { currTimeOfSecond_ = seconds; }
    double margin() const { return margin_; }
    void setMargin(double margin) { margin_ = margin; }
    const UIColorPtr& themeColor() const { return themeColor_; }
    void setThemeColor(UIColorPtr color) { themeColor_ = std::move(color); }

    virtual void initParameter();
    virtual void show();

    // Fills the strip in the background (PPThumbnailStrip).
    void addFrames(const std::shared_ptr<AVAsset>& asset, const std::shared_ptr<UIView>& strip);
    const std::shared_ptr<AVAssetImageGenerator>& getImageGenerator();

    CGAffineTransform getTransform(const std::shared_ptr<AVAssetTrack>& track) const;
    CGAffineTransform getScaleTransform(const std::shared_ptr<AVAssetTrack>& track, float scaleX, float scaleY) const;
    CGAffineTransform getTransformOfAsset(const std::shared_ptr<AVAsset>& asset) const;
    CGAffineTransform getTransformForLB(const std::shared_ptr<AVAssetTrack>& track) const;
    CGAffineTransform getScaleTransformForLB(const std::shared_ptr<AVAssetTrack>& track, float scaleX,
                                             float scaleY) const;
    // The preferred transform, its translation completed when it has none.
    CGAffineTransform getTransform2(const std::shared_ptr<AVAssetTrack>& track) const;
    // Writes the components to the log and returns the line written.
    static std::string printTransform(CGAffineTransform transform);

    static UIColorPtr systemOrange();

protected:
    std::shared_ptr<AVAsset> asset_;
    CGSize videoSize_ = CGSizeZero;
    double videoDuration_ = 0;
    double timeScale_ = 0;
    double currTimeOfSecond_ = 0;
    double margin_ = 10;
    UIColorPtr themeColor_;
    std::shared_ptr<AVAssetImageGenerator> imageGenerator_;
    dispatch_queue_t stripQueue_;
};
