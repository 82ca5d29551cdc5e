#pragma once
// One tile of the collage: a window on the canvas through which its video is
// seen. The tile clips its picture (videoPreviewView), whose frame inside the
// tile is the video's placement; a grey mask over the picture shows while the
// picture, not the tile, is being moved. A new tile is at full volume, black,
// with a 2-point red border; a single tap and a double tap (the single waits
// for the double to fail) call their blocks with the tile.
//
// Scaling keeps the centre; a step that would leave a side under one point,
// or not finite, is refused so that no later crop divides by nothing.
// Main thread.
#include "platform/ui/UIView.h"

#include <cstdint>
#include <functional>
#include <memory>

class AVAsset;
class QNVideoPreviewView;

class QNAssetGadgetView : public UIView {
public:
    explicit QNAssetGadgetView(CGRect frame);

    void showMaskView(bool shown);
    // Active: shown, with its border; inactive: no border, no mask.
    void becomeActive(bool active);
    // The tile and its picture, each by the factor about its own centre.
    void scaleView(double factor);
    // The picture by the factor about its centre; the mask follows.
    void scaleImage(double factor);
    // The picture's frame set directly (the mask follows).
    void setPictureFrame(CGRect frame);

    const std::shared_ptr<AVAsset>& asset() const { return asset_; }
    void setAsset(std::shared_ptr<AVAsset> asset) { asset_ = std::move(asset); }
    float volume() const { return volume_; }
    void setVolume(float volume) { volume_ = volume; }
    uint64_t sequence() const { return sequence_; }
    void setSequence(uint64_t sequence) { sequence_ = sequence; }
    const std::shared_ptr<QNVideoPreviewView>& videoPreviewView() const { return videoPreviewView_; }
    const std::shared_ptr<UIView>& maskPreviewView() const { return maskPreviewView_; }

    std::function<void(QNAssetGadgetView&)> didSingleTapBlock;
    std::function<void(QNAssetGadgetView&)> didDoubleTapBlock;

private:
    std::shared_ptr<AVAsset> asset_;
    float volume_ = 1.0f;
    uint64_t sequence_ = 0;
    std::shared_ptr<QNVideoPreviewView> videoPreviewView_;
    std::shared_ptr<UIView> maskPreviewView_;
};
