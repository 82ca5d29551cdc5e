/*
 * Collects quarter turns and flips into one affine transform and applies it to a whole asset. A
 * tap reaches stepped(), which updates the output size, appends the step's transform to
 * sumCompsitionTf_ and then tells the owner through the block. Nothing is composed at that point:
 * buildComposition reads the accumulated state when the owner calls it. The size and the transform
 * belong together, since each step's shift is computed from the size, so they have to change in
 * step.
 */
#include "widgets/trimming/PPVideoRotateView.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVCompositionTrack.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/media/AVVideoCompositionLayerInstruction.h"
#include "platform/ui/UIButton.h"

#include <cmath>

PPVideoRotateView::PPVideoRotateView(CGRect frame, std::shared_ptr<AVAsset> asset)
    : PPPelmarBaseView(frame, std::move(asset)) {
    // Named with its class because virtual calls made while the base is being constructed cannot
    // reach this override.
    PPVideoRotateView::initParameter();
}

void PPVideoRotateView::initParameter() {
    // The base goes first, because the starting size is copied from videoSize_ right after it.
    PPPelmarBaseView::initParameter();
    currWidth_ = videoSize_.width;
    currHeight_ = videoSize_.height;
    sumCompsitionTf_ = CGAffineTransformIdentity;
}

void PPVideoRotateView::show() {
    PPPelmarBaseView::show();
    initView();
}

void PPVideoRotateView::initView() {
    const CGRect bounds = this->bounds();
    auto container = std::make_shared<UIView>(
        CGRectMake(margin_, margin_, bounds.size.width - 2 * margin_, bounds.size.height - 2 * margin_));
    addSubview(container);
    const double width = container->bounds().size.width, middle = container->bounds().size.height / 2;
    // The view owns the buttons through the container and the buttons own their handlers, so a
    // strong pointer in a handler would keep the view alive for ever.
    std::weak_ptr<PPVideoRotateView> weak = std::static_pointer_cast<PPVideoRotateView>(shared_from_this());
    struct Step {
        const char* image;
        std::shared_ptr<UIButton>* button;
        void (PPVideoRotateView::*action)();
    };
    const Step steps[] = {{"rotate_cw", &cwBtn_, &PPVideoRotateView::clockwise90},
                          {"rotate_ccw", &ccwBtn_, &PPVideoRotateView::counterClockwise90},
                          {"rotate_vFlip", &vFlipBtn_, &PPVideoRotateView::vFlip},
                          {"rotate_hFlip", &hFlipBtn_, &PPVideoRotateView::hFlip}};
    for (size_t i = 0; i < 4; ++i) {
        auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 40, 40));
        // Centres lie at 1/8, 3/8, 5/8 and 7/8 of the width: in a container 320 wide, at 40, 120,
        // 200 and 280.
        button->setCenter({width * (2.0 * double(i) + 1) / 8, middle});
        button->setImage(UIImage::imageNamed(steps[i].image), UIControlStateNormal);
        button->setShowsTouchWhenHighlighted(true);
        button->setAccessibilityIdentifier(steps[i].image);
        // Copied out because the table is gone by the time a button is tapped.
        const auto action = steps[i].action;
        button->addTarget(
            [weak, action](UIControl&, UIControlEvents) {
                if (auto self = weak.lock()) (self.get()->*action)();
            },
            UIControlEventTouchUpInside);
        container->addSubview(button);
        *steps[i].button = button;
    }
}

// The order matters: the size is swapped first because addCompsitionTf shifts by the new size, and
// the block runs last so that the owner can call buildComposition from it and get this step
// included.
void PPVideoRotateView::stepped(double type, bool swap) {
    if (swap) std::swap(currWidth_, currHeight_);
    currRotateType_ = type;
    addCompsitionTf();
    if (didRotatedBlock_) didRotatedBlock_(*this);
}

void PPVideoRotateView::clockwise90() { stepped(1, true); }
void PPVideoRotateView::counterClockwise90() { stepped(2, true); }
void PPVideoRotateView::vFlip() { stepped(3, false); }
void PPVideoRotateView::hFlip() { stepped(4, false); }

// Turning or mirroring about the origin moves the picture out of the visible quadrant, and the
// translation brings it back. For 1920 x 1080 turned clockwise, w is already 1080: a point (x, y)
// goes to (-y, x) and then to (1080 - y, x), so the top left corner lands at the top right.
void PPVideoRotateView::addCompsitionTf() {
    const double w = currWidth_, h = currHeight_;
    CGAffineTransform step = CGAffineTransformIdentity;
    if (currRotateType_ == 1) {
        step = CGAffineTransformConcat(CGAffineTransformMakeRotation(M_PI / 2), CGAffineTransformMakeTranslation(w, 0));
    } else if (currRotateType_ == 2) {
        step = CGAffineTransformConcat(CGAffineTransformMakeRotation(-M_PI / 2), CGAffineTransformMakeTranslation(0, h));
    } else if (currRotateType_ == 3) {
        step = CGAffineTransformConcat(CGAffineTransformMakeScale(1, -1), CGAffineTransformMakeTranslation(0, h));
    } else if (currRotateType_ == 4) {
        step = CGAffineTransformConcat(CGAffineTransformMakeScale(-1, 1), CGAffineTransformMakeTranslation(w, 0));
    }
    // The new step is applied after the earlier ones, so a flip acts on the picture as it is now
    // shown; turns and flips do not commute.
    sumCompsitionTf_ = CGAffineTransformConcat(sumCompsitionTf_, step);
}

void PPVideoRotateView::buildComposition() {
    composition_ = AVMutableComposition::composition();
    auto videoTrack = PPVideoUtils::firstVideoTrack(asset_);
    auto audioTrack = PPVideoUtils::firstAudioTrack(asset_);
    std::shared_ptr<AVMutableCompositionTrack> videoOut;
    if (asset_) {
        const CMTimeRange whole = CMTimeRangeMake(kCMTimeZero, asset_->duration());
        if (videoTrack && CMTIMERANGE_IS_VALID(whole)) {
            videoOut = composition_->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
            videoOut->insertTimeRange(whole, videoTrack, kCMTimeZero, nullptr);
        }
        if (audioTrack && CMTIMERANGE_IS_VALID(whole)) {
            auto audioOut = composition_->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
            audioOut->insertTimeRange(whole, audioTrack, kCMTimeZero, nullptr);
        }
    }
    auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
    // Read after the insertions, so that the instruction spans everything just added.
    instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, composition_->duration()));
    instruction->setBackgroundColor(AVVideoCompositionColor{0, 0, 0, 1});
    if (videoOut) {
        auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(videoOut);
        // The track's own transform first makes the picture upright, the state from which the
        // steps were counted.
        layer->setTransform(CGAffineTransformConcat(getTransform(videoTrack), sumCompsitionTf_), kCMTimeZero);
        instruction->setLayerInstructions({layer});
    }
    videoComposition_ = AVMutableVideoComposition::videoComposition();
    videoComposition_->setRenderSize(CGSizeMake(currWidth_, currHeight_));
    videoComposition_->setFrameDuration(CMTimeMake(1, 25));
    videoComposition_->setInstructions({instruction});
}
