/*
 * Lets the user place a second video inside a shape over the main one, and rebuilds the preview
 * after each edit. A clear cover view over the picture takes the gestures and holds the shape;
 * updateShapeMask renders that cover into a mask, and didEdited passes mask, section and volumes
 * through buildComposition to the player. Nothing is built until both pipAsset_ and
 * shapeMaskImage_ exist. The background's rotation decides how the mask is stored, the second
 * video's own rotation how its picture is fitted into the shape.
 */
#include "tools/overlay/pip/QNPIPVC.h"

#include <algorithm>
#include <cmath>

#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScrollView.h"
#include "shell/library/QNVidSimplePickerVC.h"
#include "tools/common/QNShapeMask.h"
#include "tools/common/QNWeakAction.h"
#include "tools/overlay/pip/QNPIPCompositor.h"
#include "tools/overlay/pip/QNPIPFilter.h"
#include "tools/overlay/pip/QNPIPShapeView.h"
#include "widgets/cells/PPViewCategory.h"
#include "widgets/player/KKVideoPlayerView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

namespace {

// Positions in the list returned by toolButtons(); keep both in the same order.
enum Button { kVideo, kTime, kShapes, kForegroundVolume, kBackgroundVolume };

// The actions hold the screen weakly and get null once it has gone, so stored callbacks cannot
// keep it alive.
std::function<std::shared_ptr<QNPIPVC>()> weakScreen(const std::shared_ptr<UIViewController>& screen) {
    std::weak_ptr<UIViewController> weak = screen;
    return [weak] { return std::dynamic_pointer_cast<QNPIPVC>(weak.lock()); };
}

double secondsOf(const std::shared_ptr<AVAsset>& asset) {
    return asset ? CMTimeGetSeconds(asset->duration()) : 0;
}

}  // namespace

void QNPIPVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    // The compositor is named by a string in buildComposition, so its class has to be registered
    // before any composition is made.
    QNRegisterPIPCompositorClass();
    timeSectionViewHeight_ = 0.6 * workAreaViewHeight();
    allShapeFilePath_ = getAllShapeFilePath();
    // Kept for the life of the screen, as both the mask and the filter need the background's
    // rotation and have to agree on it.
    rotationMode_ = PPVideoUtils::getRotationModeForAsset(srcAsset());
    alphaVal_ = 0.5;
    fgVol_ = bgVol_ = 1.0;
    pipAsset_.reset();
    shapeMaskImage_.reset();
}

// The order matters: the player brings the cover view, the shape is placed on that cover, and the
// first shape image is selected once there is a frame to show it in.
void QNPIPVC::initView() {
    auto self = weakScreen(shared_from_this());
    initTopToolbarWithAction([self] { if (auto screen = self()) screen->renderVideo(); }, titleStr());
    initWorkAreaView();
    initShapesView();
    if (timeSectionView()) {
        timeSectionView()->setDidEndEditingBlock([self](QNSimpleVideoSectionPicker&) {
            if (auto screen = self()) screen->didEndEditingTime();
        });
    }
    initPlayerView();
    addShapeGadgetView();
    if (firstImageView()) shapeDidSelected(*firstImageView());
}

std::vector<QNToolFrameVC::ToolButton> QNPIPVC::toolButtons() {
    auto openForeground = [](QNPIPVC& screen, const UIView& button) {
        screen.moveFuncIndicator(button);
        screen.showViews({screen.fgVolSlider_});
    };
    auto openBackground = [](QNPIPVC& screen, const UIView& button) {
        screen.moveFuncIndicator(button);
        screen.showViews({screen.bgVolSlider_});
    };
    return {{"btn_video", weakButtonAction(*this, kVideo, &QNPIPVC::openVideoPicker)},
            {"btn_time", weakButtonAction(*this, kTime, &QNPIPVC::openTimeSectionPicker)},
            {"btn_shapes", weakButtonAction(*this, kShapes, &QNPIPVC::openShapePicker)},
            {"btn_vol_audio", weakButtonAction(*this, kForegroundVolume, openForeground)},
            {"btn_vol_video", weakButtonAction(*this, kBackgroundVolume, openBackground)}};
}

void QNPIPVC::initValSliders() {
    initVolumeSliders();
    // A source without sound has no volume to set, so its button is disabled.
    if (toolbarButtons().size() > kBackgroundVolume)
        toolbarButtons()[kBackgroundVolume]->setEnabled(PPVideoUtils::firstAudioTrack(srcAsset()) != nullptr);
}

// Builds both sliders from one recipe. Old ones are removed first, so laying out again does not
// leave two pairs behind.
void QNPIPVC::initVolumeSliders() {
    removeSubToolView(fgVolSlider_);
    removeSubToolView(bgVolSlider_);
    auto self = weakScreen(shared_from_this());
    const double width = 0.8 * view()->bounds().size.width;
    // initPlayerView uses the same expression as the lower limit of the player, so the sliders sit
    // directly below it. Change both together.
    const double top = workAreaView()->frame().origin.y + rowHeight() - timeSectionViewHeight_;
    auto make = [&](bool foreground) {
        auto slider = std::make_shared<ValueTrackingSlider>(CGRectZero);
        // Both start at 100, which matches the volume of 1.0 set in setupConfig.
        configIntValSlider(*slider, 0, 100, 100);
        slider->setFrame(CGRectMake((view()->bounds().size.width - width) / 2, top, width, timeSectionViewHeight_));
        slider->setPopUpViewCornerRadius(5);
        slider->addTarget(
            [self, foreground](UIControl& control, UIControlEvents) {
                auto screen = self();
                if (!screen) return;
                // The slider counts in percent: 35 becomes a volume of 0.35.
                const double volume = static_cast<UISlider&>(control).value() / 100.0;
                (foreground ? screen->fgVol_ : screen->bgVol_) = volume;
                screen->didEdited();
            },
            UIControlEventTouchUpInside);
        view()->addSubview(slider);
        addSubToolView(slider);
        return slider;
    };
    fgVolSlider_ = make(true);
    bgVolSlider_ = make(false);
}

void QNPIPVC::initPlayerView() {
    initPlayerViewAbove(workAreaView()->frame().origin.y + rowHeight() - timeSectionViewHeight_);
    playerView()->setDisableTapPlayerLayer(true);
    initCoverView();
}

// The cover has the size of the picture, so positions on it are positions in the video. It is
// clear because updateShapeMask renders it, and its background must leave the mask's alpha at 0.
void QNPIPVC::initCoverView() {
    if (coverView_) coverView_->removeFromSuperview();
    const auto& picture = playerView()->videoPlayer();
    coverView_ = std::make_shared<UIView>(CGRectMake(0, 0, picture->bounds().size.width, picture->bounds().size.height));
    coverView_->setBackgroundColor(UIColor::clearColor());
    picture->addSubview(coverView_);
    auto self = weakScreen(shared_from_this());
    coverView_->addGestureRecognizer(std::make_shared<UIPinchGestureRecognizer>([self](UIGestureRecognizer& r) {
        if (auto screen = self()) screen->pinchTargetView(r);
    }));
    coverView_->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>([self](UIGestureRecognizer& r) {
        if (auto screen = self()) screen->panTargetView(r);
    }));
    coverView_->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([self](UIGestureRecognizer& r) {
        if (auto screen = self()) screen->tapCoverView(r);
    }));
    // Video pixels per point of the cover: a video 1920 wide on a cover of 480 points gives 4.
    // With a cover of no width the earlier value stays, which avoids a division by zero.
    if (coverView_->bounds().size.width > 0) ratioOfPixel2Point_ = videoSize().width / coverView_->bounds().size.width;
}

// The half-transparent shape would lie over the result while it plays; a tap on the cover brings
// it back.
void QNPIPVC::onStartPlay(const std::shared_ptr<AVPlayer>&) {
    if (shapeGadgetView_) shapeGadgetView_->setHidden(true);
}

void QNPIPVC::tapCoverView(UIGestureRecognizer& recognizer) {
    if (!shapeGadgetView_ || !coverView_) return;
    const CGPoint point = recognizer.locationInView(coverView_.get());
    shapeGadgetView_->setHidden(!CGRectContainsPoint(coverView_->bounds(), point));
}

void QNPIPVC::pinchTargetView(UIGestureRecognizer& recognizer) {
    if (!shapeGadgetView_ || shapeGadgetView_->isHidden()) return;
    auto& pinch = static_cast<UIPinchGestureRecognizer&>(recognizer);
    if (pinch.state() == UIGestureRecognizerStateBegan || pinch.state() == UIGestureRecognizerStateChanged) {
        shapeGadgetView_->scaleView(pinch.scale());
        // Resetting makes each event report just its own change. Without it, readings of 1.2 and
        // then 1.5 would multiply to 1.8 instead of 1.5.
        pinch.setScale(1);
    }
    // The mask is renewed at the end of the gesture, because that renders an image and rebuilds
    // the composition.
    if (pinch.state() == UIGestureRecognizerStateEnded) updateShapeMask();
}

void QNPIPVC::panTargetView(UIGestureRecognizer& recognizer) {
    if (!shapeGadgetView_ || shapeGadgetView_->isHidden()) return;
    auto& pan = static_cast<UIPanGestureRecognizer&>(recognizer);
    if (pan.state() == UIGestureRecognizerStateBegan || pan.state() == UIGestureRecognizerStateChanged) {
        const CGPoint translation = pan.translationInView(coverView_.get());
        const CGPoint centre = shapeGadgetView_->center();
        shapeGadgetView_->setCenter({centre.x + translation.x, centre.y + translation.y});
        // The translation counts from the last reset, so leaving it would add the earlier distance
        // again at each event.
        pan.setTranslation({0, 0}, coverView_.get());
    }
    if (pan.state() == UIGestureRecognizerStateEnded) updateShapeMask();
}

// Half the picture's shorter side, but at least 80 points: 480 by 270 gives 135, while 200 by 120
// gives 80 and not 60.
double QNPIPVC::startingShapeSide() const {
    const CGSize picture = playerView() ? playerView()->videoPlayer()->bounds().size : CGSizeZero;
    return std::max(80.0, std::min(picture.width, picture.height) / 2);
}

void QNPIPVC::addShapeGadgetView() {
    const double side = startingShapeSide();
    updateShapeGadgetView(side, side);
}

// Replaces the shape by a new one in the middle of the cover. The final updateShapeMask gives it
// the selected image and refreshes the preview.
void QNPIPVC::updateShapeGadgetView(double width, double height) {
    if (!coverView_) return;
    if (shapeGadgetView_) shapeGadgetView_->removeFromSuperview();
    const CGSize cover = coverView_->bounds().size;
    shapeGadgetView_ = std::make_shared<QNPIPShapeView>(
        CGRectMake((cover.width - width) / 2, (cover.height - height) / 2, width, height));
    coverView_->addSubview(shapeGadgetView_);
    shapeGadgetView_->setAlpha(alphaVal_);
    auto self = weakScreen(shared_from_this());
    shapeGadgetView_->didDoubleTapBlock = [self](QNPIPShapeView&) {
        auto screen = self();
        if (screen && !screen->toolbarButtons().empty()) screen->openVideoPicker(*screen->toolbarButtons()[kVideo]);
    };
    updateShapeMask();
}

// Turns the shape as it stands on the cover into the filter's mask, then rebuilds the preview.
// Call it after each change to the shape's image, size or place, or the video keeps using the old
// mask.
void QNPIPVC::updateShapeMask() {
    if (!shapeGadgetView_ || !coverView_) return;
    const auto& paths = allShapeFilePath();
    // A negative index, meaning no selection, falls back to the first shape.
    const size_t index = static_cast<size_t>(std::max(0L, selectedShapeIndex()));
    // A hidden shape would be missing from the rendered cover, so it is shown first, even during
    // playback.
    shapeGadgetView_->setHidden(false);
    if (index < paths.size()) shapeGadgetView_->setImage(shapeImage(paths[index]));
    // Neither the half opacity nor the border may enter the mask.
    shapeGadgetView_->setAlpha(1);
    shapeGadgetView_->becomeActive(false);
    auto rendered = PPViewCategory::imageByRenderingView(*coverView_);
    shapeGadgetView_->becomeActive(true);
    shapeGadgetView_->setAlpha(alphaVal_);
    // This has to follow becomeActive(true), which unhides the view; during playback the shape
    // goes back out of sight.
    if (!isPreviewPaused()) shapeGadgetView_->setHidden(true);
    // The mask is brought to the video's size and then turned into the stored orientation, because
    // the filter samples it with the background's rotated coordinates. If rendering gave nothing,
    // the previous mask stays in use.
    if (rendered)
        shapeMaskImage_ = maskInStoredOrientation(PPImageUtils::scaleImage(rendered, videoSize()), rotationMode_);
    didEdited();
}

// --- The second video ---------------------------------------------------------

void QNPIPVC::openVideoPicker(const UIView& button) {
    moveFuncIndicator(button);
    showViews({});
    selectVideo();
}

// Playback is stopped and the player reset before the picker covers the screen.
void QNPIPVC::selectVideo() {
    stopSomething();
    if (playerView()) playerView()->resetAll();
    auto picker = std::make_shared<QNVidSimplePickerVC>();
    auto self = weakScreen(shared_from_this());
    picker->didSelectedBlock = [self](const std::shared_ptr<AVAsset>& asset) {
        if (auto screen = self()) screen->didSelectedVideo(asset);
    };
    presentViewController(picker, true);
}

// The asset and the section are set before the shape, since updateShapeGadgetView ends in
// didEdited, which needs pipAsset_ and reads the section from the picker.
void QNPIPVC::didSelectedVideo(const std::shared_ptr<AVAsset>& asset) {
    if (refuseVideoWithoutPicture(asset)) return;
    pipAsset_ = asset;
    const CGSize size = PPVideoUtils::getSizeOfAsset(asset);
    startTimeInBg_ = 0;
    endTimeInBg_ = secondsOf(asset);
    updateTimeSection();
    const double side = startingShapeSide();
    // The shape takes the proportions of the second video: with a side of 160 and a 1920 by 1080
    // video it is 160 by 90. An unknown width gives a square.
    updateShapeGadgetView(side, size.width > 0 ? side * size.height / size.width : side);
}

void QNPIPVC::updateTimeSection() {
    if (!timeSectionView()) return;
    timeSectionView()->seekToStartTime(startTimeInBg_);
    timeSectionView()->seekToEndTime(endTimeInBg_);
}

// Runs from the picker's own callback and relies on timeSectionView() being there. The preview
// jumps to the section's start, then the section is fitted to the second video.
void QNPIPVC::didEndEditingTime() {
    auto& picker = *timeSectionView();
    if (playerView() && timeScale() > 0)
        playerView()->seekToTime(CMTimeMake(static_cast<int64_t>(picker.sectionStartTime() * timeScale()),
                                            static_cast<int32_t>(timeScale())));
    if (pipAsset_) {
        const double start = picker.sectionStartTime(), end = picker.sectionEndTime();
        // The old length is taken before the fields change, because it is what the other handle is
        // moved by.
        const double length = endTimeInBg_ - startTimeInBg_, pipSeconds = secondsOf(pipAsset_);
        const bool startMoved = start != startTimeInBg_, endMoved = end != endTimeInBg_;
        if (startMoved && endMoved) {
            startTimeInBg_ = start;
            endTimeInBg_ = end;
        } else if (startMoved) {
            // If the section has grown longer than the second video, its end follows at the old
            // length. With 5 seconds of video and a section of 10 to 15, dragging the start to 4
            // gives 11 seconds, so the end moves to 9. A section that still fits keeps its end.
            startTimeInBg_ = start;
            if (endTimeInBg_ - startTimeInBg_ > pipSeconds) {
                endTimeInBg_ = std::min(startTimeInBg_ + length, videoDuration());
                picker.seekToEndTime(endTimeInBg_);
            }
        } else if (endMoved) {
            // The mirror case: from 10 to 15, dragging the end to 20 moves the start to 15, and
            // never below 0.
            endTimeInBg_ = end;
            if (endTimeInBg_ - startTimeInBg_ > pipSeconds) {
                startTimeInBg_ = std::max(endTimeInBg_ - length, 0.0);
                picker.seekToStartTime(startTimeInBg_);
            }
        }
    }
    didEdited();
}

// --- Composition ----------------------------------------------------------------

GLKMatrix4 QNPIPVC::updateTransformMatrix(QNRotationMode rotationMode) const {
    const CGRect frame = shapeGadgetView_ ? shapeGadgetView_->getRealFrame() : CGRectZero;
    const double x0 = frame.origin.x, y0 = frame.origin.y, w = frame.size.width, h = frame.size.height;
    const CGSize cover = coverView_ ? coverView_->bounds().size : CGSizeZero;
    const double cw = cover.width, ch = cover.height, r = ratioOfPixel2Point_;
    GLKMatrix4 matrix = GLKMatrix4Identity;
    // Sizes of zero would divide by zero below; the identity spreads the second video over the
    // full frame instead.
    if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0 || r <= 0) return matrix;
    // Cover width times r is the video's width in pixels, so sx equals the cover's width over the
    // shape's.
    const double sx = videoSize().width / (w * r), sy = videoSize().height / (h * r);
    double scale1, scale2, move1, move2;
    // A quarter turn makes the texture's first axis run along the screen's height, so the two
    // scales change places. An axis that runs backwards measures its shift from the frame's far
    // edge, as in x0 + w - cw, and the others from x0 or y0.
    switch (rotationMode) {
        case QNRotationModeRotate90:
            scale1 = sy, scale2 = sx, move1 = -sy * y0 / ch, move2 = sx * (x0 + w - cw) / cw;
            break;
        case QNRotationModeRotate270:
            scale1 = sy, scale2 = sx, move1 = sy * (y0 + h - ch) / ch, move2 = -sx * x0 / cw;
            break;
        case QNRotationModeRotate180:
            scale1 = sx, scale2 = sy, move1 = sx * (x0 + w - cw) / cw, move2 = sy * (y0 + h - ch) / ch;
            break;
        default: scale1 = sx, scale2 = sy, move1 = -sx * x0 / cw, move2 = -sy * y0 / ch; break;
    }
    matrix.m00 = static_cast<float>(scale1);
    matrix.m11 = static_cast<float>(scale2);
    // The shift sits in the fourth column, which the shader multiplies by the coordinate's fourth
    // component, 1.
    matrix.m30 = static_cast<float>(move1);
    matrix.m31 = static_cast<float>(move2);
    return matrix;
}

// Builds the tracks, instructions and audio mix from the current state. Preview and export both
// come through here. Without a second video or a mask it returns early and leaves the earlier
// results as they were.
void QNPIPVC::buildComposition() {
    if (!pipAsset_ || !shapeMaskImage_) return;
    // Each build makes a new filter and publishes it when it is fully set up, so a frame being
    // drawn does not meet a half-configured one.
    auto filter = std::make_shared<QNPIPFilter>();
    filter->setMaskImage(PPImageUtils::pixelBufferFromCGImage(shapeMaskImage_->CGImage()));
    filter->setRotationMode(rotationMode_, videoSize(), static_cast<float>(videoDuration()));
    const QNRotationMode pipRotation = PPVideoUtils::getRotationModeForAsset(pipAsset_);
    filter->setPIPRotationMode(pipRotation);
    // This takes the second video's rotation, as the matrix works on that video's coordinates;
    // setRotationMode above takes the background's.
    filter->setTransformMatrix(updateTransformMatrix(pipRotation));
    pipFillter_ = filter;
    QNPIPFilter::setCurrFilter(filter);
    stopSomething();

    composition_ = AVMutableComposition::composition();
    auto background = PPVideoUtils::addVideoAsset(srcAsset(), composition_);
    const CMPersistentTrackID backgroundID = background ? background->trackID() : 0;
    videoComposition_ = AVMutableVideoComposition::videoComposition();
    videoComposition_->setCustomVideoCompositorClass("QNPIPCompositor");
    videoComposition_->setRenderSize(videoSize());
    videoComposition_->setFrameDuration(CMTimeMake(1, static_cast<int32_t>(videoFrameRate())));

    const double start = timeSectionView() ? timeSectionView()->sectionStartTime() : 0;
    const double end = timeSectionView() ? timeSectionView()->sectionEndTime() : videoDuration();
    const CGAffineTransform upright = PPVideoUtils::getTransformForLB(PPVideoUtils::firstVideoTrack(srcAsset()));
    std::shared_ptr<AVMutableCompositionTrack> foreground;
    // Declared outside the loop because the second video's sound is cut to the same range as its
    // picture further down.
    CMTimeRange pipRange = kCMTimeRangeZero;
    std::vector<AVVideoCompositionInstructionPtr> instructions;
    // The parts cover the time inside the section, marked effect, and the time around it. Each
    // gets its own instruction.
    for (const auto& part : sectionRanges(start, end, timeScale(), srcAsset()->duration())) {
        std::vector<CMPersistentTrackID> tracks{backgroundID};
        if (part.effect) {
            const CMTime pipDuration = pipAsset_->duration();
            // The shorter of the two lengths wins. With 8 seconds of section and 5 of video, 5 are
            // inserted, and for the last 3 the compositor finds no foreground frame and shows the
            // background.
            pipRange = CMTimeRangeMake(kCMTimeZero, part.range.duration < pipDuration ? part.range.duration : pipDuration);
            PPVideoUtils::addVidToCompositionTrack(foreground, composition_, pipRange, pipAsset_, part.range.start);
            // A track that could not be added is left out of the instruction, so its range falls
            // back to the background.
            if (foreground) tracks.push_back(foreground->trackID());
        }
        auto instruction = PPVideoCompositionInstruction::initTrackID(0, tracks, part.range);
        instruction->setBackgroundTrackID(backgroundID);
        if (part.effect && foreground) instruction->setForegroundTrackID(foreground->trackID());
        instruction->setVidPixelWidth(static_cast<float>(videoSize().width));
        instruction->setVidPixelHeight(static_cast<float>(videoSize().height));
        // The effect range keeps it too, for frames the filter cannot draw.
        instruction->setTransform(upright);
        // Outside the section this sends the compositor straight to the upright background without
        // trying the filter.
        if (!part.effect) instruction->setNeedTransform(1);
        instructions.push_back(instruction);
    }
    videoComposition_->setInstructions(std::move(instructions));

    audioMix_ = AVMutableAudioMix::audioMix();
    std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>> parameters;
    // The background's sound runs for the whole source, with one volume from time zero on.
    if (PPVideoUtils::firstAudioTrack(srcAsset())) {
        auto track = PPVideoUtils::addAudioAsset(srcAsset(), composition_);
        auto volume = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(track);
        volume->setVolume(static_cast<float>(bgVol_), kCMTimeZero);
        parameters.push_back(volume);
    }
    // The second video's sound is added only if its picture was, with the same range and placed at
    // the section's start, which is clamped to 0.
    if (PPVideoUtils::firstAudioTrack(pipAsset_) && foreground) {
        std::shared_ptr<AVMutableCompositionTrack> track;
        PPVideoUtils::addAudioToCompositionTrack(track, composition_, pipRange, pipAsset_,
                                                 CMTimeMake(static_cast<int64_t>(std::max(0.0, start) * timeScale()),
                                                            static_cast<int32_t>(timeScale())));
        if (track) {
            auto volume = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(track);
            volume->setVolume(static_cast<float>(fgVol_), kCMTimeZero);
            parameters.push_back(volume);
        }
    }
    audioMix_->setInputParameters(std::move(parameters));
}

// The common end of the edits to shape, section and volume. It does nothing until a second video
// and a mask exist, so the calls made while the screen is being set up are harmless.
void QNPIPVC::didEdited() {
    if (!shapeMaskImage_ || !pipAsset_) return;
    buildComposition();
    if (playerView()) playerView()->updateComposition(composition_, videoComposition_, audioMix_);
}

// Builds again so that the export uses the current section, shape and volumes. The audio mix is
// handed over separately, as the volumes are not part of composition_.
void QNPIPVC::renderVideo() {
    if (!pipAsset_) return;
    buildComposition();
    refreshPlayerView();
    if (composition_) exportComposition(audioMix_);
}
