#include "platform/media/AVPlayerFrameRenderer.h"

#include <cmath>

#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "platform/media/AVBuiltInVideoCompositor.h"
#include "platform/media/BackwardFrameStream.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/CVPixelBufferPoolEnsure.h"
#include "platform/media/CompositionFrameSource.h"
#include "platform/media/VideoCompositionDriver.h"

namespace {

bool isQuarterTurnOrMirror(CGAffineTransform t) {
    auto unit = [](CGFloat v) { return v == 0 || v == 1 || v == -1; };
    return unit(t.a) && unit(t.b) && unit(t.c) && unit(t.d) && std::abs(t.a * t.d - t.b * t.c) == 1;
}

// Backward play memory: a few 1080p frames, a few dozen at 720p.
constexpr size_t kBackwardWindowBytes = size_t(64) << 20;

class TrackFrameRenderer : public AVPlayerFrameRenderer {
public:
    TrackFrameRenderer(std::unique_ptr<CompositionFrameSource> source, AVAssetTrackPtr fileTrack, CMTime frameDuration,
                       CGAffineTransform upright)
        : source_(std::move(source)), fileTrack_(std::move(fileTrack)), frameDuration_(frameDuration), upright_(upright) {}

    CVPixelBufferRef renderFrame(CMTime time, NSErrorPtr* error) override {
        CVPixelBufferRef frame = storedFrame(time, error);
        if (!frame || CGAffineTransformIsIdentity(upright_)) return frame;
        // Turned frames are reused through a pool: fresh 1080p buffers cost a page fault per 4 KB.
        const bool swaps = upright_.a == 0;
        const size_t width = swaps ? frame->height() : frame->width();
        const size_t height = swaps ? frame->width() : frame->height();
        CVPixelBufferPoolEnsure(turnedPool_, width, height, kCVPixelFormatType_32BGRA, 0);
        return AVAssetImageGenerator::copyTurnedPixelBuffer(frame, upright_, turnedPool_);
    }

    int64_t sourceSeekCount() const override { return source_->seekCount(); }
    int64_t sourceDecodedFrameCount() const override { return source_->decodedFrameCount(); }

private:
    // The frame as the track stores it.
    CVPixelBufferRef storedFrame(CMTime time, NSErrorPtr* error) {
        const bool backward = CMTIME_IS_NUMERIC(lastTime_) && CMTIME_IS_NUMERIC(time) && time < lastTime_;
        lastTime_ = time;
        if (backward && fileTrack_ && CMTIME_IS_NUMERIC(frameDuration_) && frameDuration_.value > 0) {
            if (auto frame = backwardFrame(time)) return *frame;
        } else if (!backward) {
            backward_.reset();
        }
        auto frame = source_->frameAtTime(time, error);
        return frame ? frame->pixelBuffer : nullptr;
    }

    // The frame from the backward stream, which starts again where the times
    // asked for leave it; empty when the stream cannot serve the time.
    std::optional<CVPixelBufferRef> backwardFrame(CMTime time) {
        if (backward_ && !(CMTIME_IS_NUMERIC(backward_->nextTime()) && backward_->nextTime() >= time))
            backward_.reset();
        if (!backward_) {
            std::vector<CMTime> times{time};
            // The player's backward grid below the time, down to zero.
            const __int128 numerator = __int128(time.value) * frameDuration_.timescale;
            const __int128 denominator = __int128(time.timescale) * frameDuration_.value;
            __int128 index = numerator / denominator;
            if (numerator % denominator == 0) --index;
            for (; index >= 0; --index) times.push_back(CMTimeMake(frameDuration_.value * int64_t(index), frameDuration_.timescale));
            BackwardFrameStream::Options options;
            options.windowByteLimit = kBackwardWindowBytes;
            backward_ = BackwardFrameStream::open(*fileTrack_, std::move(times), options, nullptr);
            if (!backward_) return std::nullopt;
        }
        // Times the player skipped (late frames) are passed over.
        while (auto frame = backward_->next()) {
            if (frame->requestedTime > time) continue;
            if (frame->requestedTime == time) return frame->pixelBuffer;
            break;
        }
        backward_.reset();
        return std::nullopt;
    }

    std::unique_ptr<CompositionFrameSource> source_;
    AVAssetTrackPtr fileTrack_;  // set when the item plays a file's own track
    CMTime frameDuration_;
    CGAffineTransform upright_;  // quarter turns and mirrors that show the stored frame upright
    CVPixelBufferPoolRef turnedPool_;
    CMTime lastTime_ = kCMTimeInvalid;
    std::unique_ptr<BackwardFrameStream> backward_;
};

// Frames of a video composition through its compositor. Forward playback asks
// for the output times in order, which the driver renders a few ahead; a later
// output time (late frames skipped) goes on in the same sequence; any other
// time (a seek, backward play) is one exact frame, after which the sequence
// goes on from the next output time.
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
            // Forward from an output time: start the sequence there. Frames
            // skipped ahead of the sequence (late ones the player gives up)
            // leave what was decoded past them in place.
            if (CMTIME_IS_NUMERIC(expectedNext_) && time > expectedNext_)
                driver_->skipToTime(time);
            else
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

    void setRenderScale(float scale) override {
        driver_->setRenderScale(scale);
        // Frames the driver started ahead were dropped: the sequence starts again.
        expectedNext_ = kCMTimeInvalid;
        lastTime_ = kCMTimeInvalid;
    }

    int64_t sourceSeekCount() const override { return driver_->sourceSeekCount(); }
    int64_t sourceDecodedFrameCount() const override { return driver_->sourceDecodedFrameCount(); }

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
    const std::shared_ptr<AVAsset>& asset, const std::shared_ptr<const AVMutableVideoComposition>& videoComposition,
    CMTime frameDuration, double frameTimeoutSeconds) {
    if (!asset) return nullptr;
    const auto tracks = asset->tracksWithMediaType(AVMediaTypeVideo);
    if (tracks.empty()) return nullptr;
    if (videoComposition) {
        AVBuiltInVideoCompositor::registerClass();
        // Without a registered compositor the preview shows the source track's frames.
        if (auto driver = VideoCompositionDriver::create(asset, videoComposition, nullptr)) {
            driver->setFrameTimeoutSeconds(frameTimeoutSeconds);
            // Frames are asked for forward or by jumps (a seek, late frames
            // given up, backward play): a source picture only frames the
            // clock passed would show is left undecoded.
            driver->setPassesOverUnshownFrames(true);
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
    source->setPassesOverUnshownFrames(true);
    // A file's own track (not a composition's) can be walked backwards by windows.
    AVAssetTrackPtr fileTrack;
    if (!videoComposition && tracks.front()->mediaLocation()) fileTrack = tracks.front();
    // A plain asset plays upright, as its video composition would show it.
    CGAffineTransform upright = CGAffineTransformIdentity;
    if (!videoComposition) upright = tracks.front()->preferredTransform();
    if (!isQuarterTurnOrMirror(upright)) upright = CGAffineTransformIdentity;
    return std::make_unique<TrackFrameRenderer>(std::move(source), std::move(fileTrack), frameDuration, upright);
}
