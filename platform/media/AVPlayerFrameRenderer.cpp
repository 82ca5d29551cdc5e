#include "platform/media/AVPlayerFrameRenderer.h"

#include "platform/media/AVAsset.h"
#include "platform/media/AVBuiltInVideoCompositor.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/CompositionFrameSource.h"
#include "platform/media/VideoCompositionDriver.h"

namespace {

class TrackFrameRenderer : public AVPlayerFrameRenderer {
public:
    explicit TrackFrameRenderer(std::unique_ptr<CompositionFrameSource> source) : source_(std::move(source)) {}

    CVPixelBufferRef renderFrame(CMTime time, NSErrorPtr* error) override {
        auto frame = source_->frameAtTime(time, error);
        return frame ? frame->pixelBuffer : nullptr;
    }

private:
    std::unique_ptr<CompositionFrameSource> source_;
};

// Frames of a video composition through its compositor. Forward playback asks
// for the output times in order, which the driver renders a few ahead; any
// other time (a seek, a skipped late frame, backward play) is one exact frame,
// after which the sequence goes on from the next output time.
class CompositionFrameRenderer : public AVPlayerFrameRenderer {
public:
    CompositionFrameRenderer(std::unique_ptr<VideoCompositionDriver> driver, CMTime frameDuration)
        : driver_(std::move(driver)), frameDuration_(frameDuration) {}

    CVPixelBufferRef renderFrame(CMTime time, NSErrorPtr* error) override {
        VideoCompositionDriver::Frame frame;
        if (CMTIME_IS_NUMERIC(expectedNext_) && time == expectedNext_) {
            auto next = driver_->nextFrame();
            if (!next) return nullptr;
            frame = std::move(*next);
        } else if (isOutputTime(time) && (!CMTIME_IS_NUMERIC(lastTime_) || time > lastTime_)) {
            // Forward from an output time: start the sequence there.
            driver_->seekToTime(time);
            auto next = driver_->nextFrame();
            if (!next) return nullptr;
            frame = std::move(*next);
            expectedNext_ = time;
        } else {
            frame = driver_->frameAtTime(time);
            const bool forward = !CMTIME_IS_NUMERIC(lastTime_) || time > lastTime_;
            if (forward) {
                expectedNext_ = nextOutputTime(time);
                driver_->seekToTime(expectedNext_);
            } else {
                expectedNext_ = kCMTimeInvalid;
            }
        }
        lastTime_ = time;
        if (CMTIME_IS_NUMERIC(expectedNext_) && time == expectedNext_) expectedNext_ = nextOutputTime(time);
        if (frame.status == VideoCompositionDriver::Status::Composed) return frame.pixelBuffer;
        if (error) *error = frame.error;
        return nullptr;
    }

private:
    bool isOutputTime(CMTime time) const {
        return (__int128(time.value) * frameDuration_.timescale) % (__int128(time.timescale) * frameDuration_.value) == 0;
    }

    CMTime nextOutputTime(CMTime time) const {
        const __int128 numerator = __int128(time.value) * frameDuration_.timescale;
        const __int128 denominator = __int128(time.timescale) * frameDuration_.value;
        __int128 index = numerator / denominator;
        if (numerator % denominator != 0 && numerator < 0) --index;
        return CMTimeMake(frameDuration_.value * int64_t(index + 1), frameDuration_.timescale);
    }

    std::unique_ptr<VideoCompositionDriver> driver_;
    CMTime frameDuration_;
    CMTime expectedNext_ = kCMTimeInvalid;
    CMTime lastTime_ = kCMTimeInvalid;
};

}  // namespace

std::unique_ptr<AVPlayerFrameRenderer> AVPlayerFrameRenderer::make(
    const std::shared_ptr<AVAsset>& asset, const std::shared_ptr<const AVMutableVideoComposition>& videoComposition) {
    if (!asset) return nullptr;
    const auto tracks = asset->tracksWithMediaType(AVMediaTypeVideo);
    if (tracks.empty()) return nullptr;
    if (videoComposition) {
        AVBuiltInVideoCompositor::registerClass();
        // Without a registered compositor the preview shows the source track's frames.
        if (auto driver = VideoCompositionDriver::create(asset, videoComposition, nullptr)) {
            return std::make_unique<CompositionFrameRenderer>(std::move(driver), videoComposition->frameDuration());
        }
    }
    CMPersistentTrackID trackID = tracks.front()->trackID();
    if (videoComposition && !videoComposition->instructions().empty() && videoComposition->instructions().front()) {
        const auto required = videoComposition->instructions().front()->requiredSourceTrackIDs();
        if (!required.empty()) trackID = required.front();
    }
    auto source = CompositionFrameSource::create(asset, trackID, nullptr);
    if (!source) source = CompositionFrameSource::create(asset, tracks.front()->trackID(), nullptr);
    if (!source) return nullptr;
    return std::make_unique<TrackFrameRenderer>(std::move(source));
}
