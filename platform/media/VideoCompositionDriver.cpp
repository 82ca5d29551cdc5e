/*
 * Output times become composed frames through a queue of started work. nextFrame tops up the
 * queue, waits for its front entry and tops it up again; startFrame decodes the sources for one
 * time and hands the compositor a request, which collect later waits for and turns into a Frame.
 * The queue holds the output indices just below nextIndexToStart_, so code that drops or skips
 * entries has to keep the two in step. Source readers are opened when a track is first needed and
 * stay open for the driver's life. A new render context empties the queue first, because each
 * request carries the context it was made with.
 */
#include "platform/media/VideoCompositionDriver.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/SystemInfo.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/CompositionFrameSource.h"

namespace {

NSErrorPtr compositionError(long code, const std::string& description) {
    return NSError::make(AVFoundationErrorDomain, code, description);
}

VideoCompositionDriver::Frame failedFrame(CMTime time, NSErrorPtr error) {
    VideoCompositionDriver::Frame frame;
    frame.compositionTime = time;
    frame.status = VideoCompositionDriver::Status::Failed;
    frame.error = std::move(error);
    return frame;
}

// The key's presence in an error's userInfo is the whole mark of a timeout: collect sets it,
// isFrameTimeout looks for it, and the value beside it is not read.
constexpr const char* kFrameTimeoutKey = "VideoCompositionFrameTimeout";

}  // namespace

// An empty custom class name selects the built-in compositor. The error is written only on
// failure, and a null error pointer is allowed.
std::shared_ptr<AVVideoCompositing> VideoCompositionDriver::makeCompositor(
    const AVMutableVideoComposition& videoComposition, NSErrorPtr* error) {
    const std::string& custom = videoComposition.customVideoCompositorClass();
    const std::string className = custom.empty() ? kAVBuiltInVideoCompositorClassName : custom;
    auto compositor = AVVideoCompositingRegistry::create(className);
    if (!compositor && error) {
        *error = compositionError(AVErrorInvalidVideoComposition,
                                  custom.empty() ? "No built-in video compositor is available."
                                                 : "The video compositor class \"" + custom + "\" is unknown.");
    }
    return compositor;
}

// The checks here are what the rest of the class relies on: the constructor reads the asset and
// the composition at once, and the index arithmetic needs a positive frame duration.
std::unique_ptr<VideoCompositionDriver> VideoCompositionDriver::create(
    std::shared_ptr<AVAsset> asset, std::shared_ptr<const AVMutableVideoComposition> videoComposition,
    NSErrorPtr* error) {
    auto fail = [&](const std::string& description) -> std::unique_ptr<VideoCompositionDriver> {
        if (error) *error = compositionError(AVErrorInvalidVideoComposition, description);
        return nullptr;
    };
    if (!asset || !videoComposition) return fail("There is no asset or no video composition to render.");
    const CMTime frameDuration = videoComposition->frameDuration();
    // With a zero duration every index would have the same output time, and the search loop in
    // firstIndexAtOrAfter would never reach a later one.
    if (!CMTIME_IS_NUMERIC(frameDuration) || frameDuration.value <= 0 || frameDuration.timescale <= 0) {
        return fail("The video composition's frame duration is not a positive time.");
    }
    const CGSize size = videoComposition->renderSize();
    // Written as a negated "at least 1" so that a NaN side fails too; a side of 0.9 floors to 0
    // and is refused.
    if (!(std::floor(size.width) >= 1 && std::floor(size.height) >= 1)) {
        return fail("The video composition's render size holds no whole pixel.");
    }
    auto compositor = makeCompositor(*videoComposition, error);
    if (!compositor) return nullptr;
    return std::unique_ptr<VideoCompositionDriver>(
        new VideoCompositionDriver(std::move(asset), std::move(videoComposition), std::move(compositor)));
}

// Setting the render size here gives the compositor its first context before any request, and lets
// setAcceptsVideoRangeFrames read renderContext_ without a null check.
VideoCompositionDriver::VideoCompositionDriver(std::shared_ptr<AVAsset> asset,
                                               std::shared_ptr<const AVMutableVideoComposition> videoComposition,
                                               std::shared_ptr<AVVideoCompositing> compositor)
    : asset_(std::move(asset)), videoComposition_(std::move(videoComposition)), compositor_(std::move(compositor)) {
    timeRange_ = CMTimeRangeMake(kCMTimeZero, asset_->duration());
    setRenderSize(videoComposition_->renderSize());
}

VideoCompositionDriver::~VideoCompositionDriver() { dropInFlight(); }

void VideoCompositionDriver::replaceRenderContext(CGSize size, float scale) {
    // Frames already composed for the old context are asked for again.
    dropInFlight();
    // Kept so that a later change of the accepted format can rebuild the context at the same size
    // and scale.
    renderScale_ = scale;
    // Every compositor writes each pixel of its destination (AVVideoCompositing.h):
    // a clear first only wrote each frame twice, 8 MB more a 1080p frame.
    renderContext_ = std::make_shared<AVVideoCompositionRenderContext>(size, videoComposition_, false,
                                                                       acceptsVideoRangeFrames_, scale);
    compositor_->renderContextChanged(renderContext_);
}

// An explicit size puts the scale back to 1, also after an earlier setRenderScale.
void VideoCompositionDriver::setRenderSize(CGSize size) { replaceRenderContext(size, 1.0f); }

void VideoCompositionDriver::setRenderScale(float scale) {
    // The negated comparison turns away NaN along with zero and negative scales.
    if (!compositor_->rendersScaledFrames() || !(scale > 0)) return;
    scale = std::min(scale, 1.0f);
    const CGSize full = videoComposition_->renderSize();
    // A side of 1279 at scale 0.5 gives 639.5, rounded to 640; a side of 1 at 0.25 rounds to 0 and
    // is raised to 1.
    auto side = [scale](double length) { return std::max(1.0, std::round(std::floor(length) * scale)); };
    const CGSize size = scale < 1 ? CGSizeMake(side(full.width), side(full.height)) : full;
    // Sizes are compared, not scales: for 1920 x 1080, both 0.5 and 0.5001 give 960 x 540, so the
    // second call keeps the frames in flight.
    if (renderContext_ && renderContext_->size().width == size.width && renderContext_->size().height == size.height)
        return;
    replaceRenderContext(size, scale);
}

void VideoCompositionDriver::setAcceptsVideoRangeFrames(bool accepts) {
    if (accepts == acceptsVideoRangeFrames_) return;
    acceptsVideoRangeFrames_ = accepts;
    replaceRenderContext(renderContext_->size(), renderScale_);
}

// Indices count from the start of the range, so a new range begins again at index 0, whatever
// dropInFlight moved the index back to.
void VideoCompositionDriver::setTimeRange(CMTimeRange timeRange) {
    dropInFlight();
    timeRange_ = timeRange;
    nextIndexToStart_ = 0;
}

// At least one, since with none fillPipeline would start nothing and nextFrame would report the
// end. A lower count cancels nothing; the queue shrinks as frames are taken.
void VideoCompositionDriver::setFramesInFlight(int count) { framesInFlight_ = std::max(1, count); }

// Each time is multiplied out from the index, not added up frame by frame. The end is exclusive: a
// one-second range at 1/30 s yields indices 0 to 29, and index 30 falls on the end and is invalid.
// A range with an infinite end has no last frame, up to the 32-bit index limit that CMTimeMultiply
// imposes.
CMTime VideoCompositionDriver::outputTime(int64_t index) const {
    if (!CMTIME_IS_NUMERIC(timeRange_.start) || index < 0 || index > INT32_MAX) return kCMTimeInvalid;
    const CMTime time = timeRange_.start + CMTimeMultiply(videoComposition_->frameDuration(), static_cast<int32_t>(index));
    const CMTime end = CMTimeRangeGetEnd(timeRange_);
    if (CMTIME_IS_NUMERIC(end) && !(time < end)) return kCMTimeInvalid;
    if (!CMTIME_IS_NUMERIC(end) && !CMTIME_IS_POSITIVE_INFINITY(end)) return kCMTimeInvalid;
    return time;
}

// Returns the track's reader, opened on first use and owned by sources_. A failed opening is not
// remembered, so the next frame tries again and reports its own error. The decoding settings are
// applied only at opening; changing them later leaves open readers as they are.
CompositionFrameSource* VideoCompositionDriver::sourceFor(CMPersistentTrackID trackID, NSErrorPtr* error,
                                                          size_t sideBySide) {
    auto found = sources_.find(trackID);
    if (found != sources_.end()) return found->second.get();
    auto source = CompositionFrameSource::create(asset_, trackID, error);
    if (!source) return nullptr;
    // Tracks decoded side by side share the cores: frame threads of their own
    // beyond that share only add copies of the decoder's state and pictures.
    int threads = decodingThreadCount_;
    if (threads == 0 && sideBySide > 1) {
        const size_t cores = SystemInfo::usableCoreCount();
        // The share is rounded up: 8 cores for 3 tracks give (8 + 2) / 3 = 3 threads each.
        threads = int(std::max<size_t>(1, (cores + sideBySide - 1) / sideBySide));
    }
    source->setDecodingThreadCount(threads);
    source->setPassesOverUnshownFrames(passesOverUnshownFrames_);
    return sources_.emplace(trackID, std::move(source)).first->second.get();
}

// Leaves either a readyFrame (a failure or a pass-through frame) or a request, and collect tells
// them apart by whether request is empty. Decoding is done by the time this returns; only the
// compositor's work may still be going on.
VideoCompositionDriver::InFlight VideoCompositionDriver::startFrame(CMTime time) {
    InFlight inFlight;
    inFlight.time = time;
    auto instruction = videoComposition_->instructionForTime(time);
    if (!instruction) {
        inFlight.readyFrame = failedFrame(
            time, compositionError(AVErrorInvalidVideoComposition,
                                   "No instruction of the video composition covers " + CMTimeCopyDescription(time) + "."));
        return inFlight;
    }

    // A null result may come without an error, when the reader opened but gave no frame; the
    // pass-through branch then words an error itself.
    auto frameOf = [&](CMPersistentTrackID trackID, OSType format, NSErrorPtr* error) -> CVPixelBufferRef {
        CompositionFrameSource* source = sourceFor(trackID, error);
        if (!source) return nullptr;
        auto frame = source->frameAtTime(time, error, format);
        return frame ? frame->pixelBuffer : nullptr;
    };
    const OSType passedOnFormat =
        acceptsVideoRangeFrames_ ? kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange : kCVPixelFormatType_32BGRA;

    const CMPersistentTrackID passthrough = instruction->passthroughTrackID();
    if (passthrough != kCMPersistentTrackID_Invalid) {
        NSErrorPtr error;
        CVPixelBufferRef frame = frameOf(passthrough, passedOnFormat, &error);
        if (frame) {
            // Reported as Composed although no compositor saw it, so callers treat it like any
            // other output frame.
            inFlight.readyFrame = {time, Status::Composed, std::move(frame), nullptr};
        } else {
            inFlight.readyFrame = failedFrame(
                time, error ? error
                            : compositionError(AVErrorVideoCompositorFailed,
                                               "The pass-through track has no frame at " +
                                                   CMTimeCopyDescription(time) + "."));
        }
        return inFlight;
    }

    // BGRA unless two things hold: the compositor lists video-range NV12 among its source formats,
    // and either the caller accepts such frames or the compositor draws them for any consumer.
    OSType sourceFormat = kCVPixelFormatType_32BGRA;
    if (acceptsVideoRangeFrames_ || compositor_->drawsVideoRangeSourcesForAnyConsumer()) {
        const auto formats = compositor_->sourcePixelBufferAttributes().pixelFormatTypes;
        if (std::find(formats.begin(), formats.end(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange) != formats.end())
            sourceFormat = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    }
    // Each track has its own decoder: they decode side by side, the first on
    // this thread, so a frame of several tracks waits for the slowest alone.
    struct Decoded {
        CMPersistentTrackID trackID = kCMPersistentTrackID_Invalid;
        CompositionFrameSource* source = nullptr;
        CVPixelBufferRef frame;
        NSErrorPtr error;
    };
    const std::vector<CMPersistentTrackID> required = instruction->requiredSourceTrackIDs();
    std::vector<Decoded> decoded;
    for (CMPersistentTrackID trackID : required) {
        // A track named twice is decoded once; two entries would have two threads using the same
        // reader.
        if (std::any_of(decoded.begin(), decoded.end(), [&](const Decoded& d) { return d.trackID == trackID; }))
            continue;
        Decoded entry;
        entry.trackID = trackID;
        // Readers are opened here, on the calling thread, because sourceFor changes sources_
        // without a lock. The parallel part below then touches only its own entry and that entry's
        // reader.
        entry.source = sourceFor(trackID, &entry.error, required.size());
        decoded.push_back(std::move(entry));
    }
    auto decode = [time, sourceFormat](Decoded& entry) {
        if (!entry.source) return;
        if (auto frame = entry.source->frameAtTime(time, &entry.error, sourceFormat)) entry.frame = frame->pixelBuffer;
    };
    if (decoded.size() > 1) {
        const dispatch_group_t group = dispatch_group_create();
        for (size_t i = 1; i < decoded.size(); ++i)
            dispatch_group_async(group, dispatch_get_global_queue(), [&decode, &entry = decoded[i]] { decode(entry); });
        decode(decoded.front());
        // The tasks hold references to decode and to elements of decoded, both local to this call,
        // so nothing may return or resize the vector before this wait ends.
        dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
    } else if (!decoded.empty()) {
        decode(decoded.front());
    }
    std::map<CMPersistentTrackID, CVPixelBufferRef> sourceFrames;
    for (Decoded& entry : decoded) {
        // Only an error fails the frame, the first in the order the instruction names its tracks.
        // A track with neither frame nor error goes to the compositor as a null entry.
        if (entry.error) {
            inFlight.readyFrame = failedFrame(time, entry.error);
            return inFlight;
        }
        sourceFrames.emplace(entry.trackID, std::move(entry.frame));
    }
    inFlight.request = std::make_shared<AVAsynchronousVideoCompositionRequest>(renderContext_, time, instruction,
                                                                                std::move(sourceFrames));
    compositor_->startVideoCompositionRequest(inFlight.request);
    return inFlight;
}

bool VideoCompositionDriver::isFrameTimeout(const NSErrorPtr& error) {
    return error && error->userInfo().count(kFrameTimeoutKey) > 0;
}

// Blocks until the request is finished or the timeout passes; a ready frame is returned at once.
VideoCompositionDriver::Frame VideoCompositionDriver::collect(InFlight& inFlight) {
    if (!inFlight.request) return inFlight.readyFrame;
    const auto& request = inFlight.request;
    if (!request->waitUntilFinished(frameTimeoutSeconds_)) {
        const std::string description =
            "The video compositor did not finish the frame at " + CMTimeCopyDescription(inFlight.time) + " in time.";
        return failedFrame(inFlight.time,
                           std::make_shared<NSError>(AVFoundationErrorDomain, AVErrorVideoCompositorFailed,
                                                     std::map<std::string, std::string>{
                                                         {NSLocalizedDescriptionKey, description}, {kFrameTimeoutKey, "1"}}));
    }
    Frame frame;
    frame.compositionTime = inFlight.time;
    frame.status = request->status();
    frame.pixelBuffer = request->composedVideoFrame();
    frame.error = request->error();
    // Gives every failed frame an error, also where the compositor supplied none. A cancelled
    // request passes through with its status unchanged.
    if (frame.status == Status::Failed && !frame.error) {
        frame.error = compositionError(AVErrorVideoCompositorFailed,
                                       "The video compositor could not render the frame at " +
                                           CMTimeCopyDescription(inFlight.time) + ".");
    }
    return frame;
}

// Failed frames take a place in the queue like others, so a failure comes out at its own turn and
// the sequence goes on after it.
void VideoCompositionDriver::fillPipeline() {
    while (static_cast<int>(inFlight_.size()) < framesInFlight_) {
        const CMTime time = outputTime(nextIndexToStart_);
        if (CMTIME_IS_INVALID(time)) break;
        ++nextIndexToStart_;
        inFlight_.push_back(startFrame(time));
    }
}

std::optional<VideoCompositionDriver::Frame> VideoCompositionDriver::nextFrame() {
    // Has work to do on the first call and after a seek, skip or drop; otherwise the fill at the
    // end of the previous call has usually filled the queue already.
    fillPipeline();
    if (inFlight_.empty()) return std::nullopt;
    Frame frame;
    {
        InFlight front = std::move(inFlight_.front());
        inFlight_.pop_front();
        frame = collect(front);
    }
    // The finished request let go of its source frames above, before the
    // next one is decoded: otherwise one more decoded frame stays resident.
    fillPipeline();
    return frame;
}

void VideoCompositionDriver::dropInFlight() {
    if (inFlight_.empty()) return;
    cancelPendingFrames();
    // Takes the index back to the oldest dropped frame: with 5, 6 and 7 in flight and 8 next, the
    // next to start is 5 again, so no output time is lost.
    nextIndexToStart_ -= static_cast<int64_t>(inFlight_.size());
    inFlight_.clear();
}

// The entries stay in the queue, so after a direct call nextFrame still hands them out with
// whatever status they ended in. When all are finished the compositor is not disturbed.
void VideoCompositionDriver::cancelPendingFrames() {
    bool anyPending = false;
    for (const auto& inFlight : inFlight_) anyPending = anyPending || (inFlight.request && !inFlight.request->isFinished());
    if (!anyPending) return;
    compositor_->cancelAllPendingVideoCompositionRequests();
    for (auto& inFlight : inFlight_) {
        // The timeout applies to each request in turn, not to the whole queue.
        if (inFlight.request) inFlight.request->waitUntilFinished(frameTimeoutSeconds_);
    }
}

// The double division only gives a starting guess, taken one frame early in case it rounded up;
// the exact CMTime comparison then decides. With 1/30 s frames from 0, a time of 0.05 s gives 1.5,
// floored to 1, so the walk starts at 0 and stops at index 2 (0.067 s). The result may lie past
// the end of the range, which outputTime then refuses.
int64_t VideoCompositionDriver::firstIndexAtOrAfter(CMTime time) const {
    const CMTime frameDuration = videoComposition_->frameDuration();
    const CMTime offset = time - timeRange_.start;
    // Times at or before the start, and times that are not numeric, lead to the first frame.
    if (!CMTIME_IS_NUMERIC(offset) || offset <= kCMTimeZero) return 0;
    // Whole frames from the start, rounded up so the first frame is at or after the time.
    const double estimate = std::floor(CMTimeGetSeconds(offset) / CMTimeGetSeconds(frameDuration));
    int64_t index = std::max<int64_t>(0, static_cast<int64_t>(estimate) - 1);
    while (true) {
        const CMTime candidate = timeRange_.start + CMTimeMultiply(frameDuration, static_cast<int32_t>(index));
        if (candidate >= time) break;
        ++index;
    }
    return index;
}

void VideoCompositionDriver::seekToTime(CMTime time) {
    // Dropping comes first because it moves nextIndexToStart_ back; done afterwards it would shift
    // the index just found.
    dropInFlight();
    nextIndexToStart_ = firstIndexAtOrAfter(time);
}

// With 10, 11 and 12 in flight and a target of 12, the first two are dropped and 12 is kept. With
// a target of 20 all three go and the next frame started is 20.
void VideoCompositionDriver::skipToTime(CMTime time) {
    const int64_t target = firstIndexAtOrAfter(time);
    const int64_t firstInFlight = nextIndexToStart_ - static_cast<int64_t>(inFlight_.size());
    if (target < firstInFlight) {
        seekToTime(time);
        return;
    }
    const size_t late = static_cast<size_t>(std::min<int64_t>(target - firstInFlight, int64_t(inFlight_.size())));
    // Only unfinished late frames are worth a cancellation; if the late ones are finished, the
    // kept ones render on undisturbed.
    const bool latePending = std::any_of(inFlight_.begin(), inFlight_.begin() + long(late), [](const InFlight& frame) {
        return frame.request && !frame.request->isFinished();
    });
    if (latePending) {
        // The compositor lets go of what it has not begun; what it already
        // began is finished first. The frames kept are asked for again with
        // the source frames they were decoded with.
        compositor_->cancelAllPendingVideoCompositionRequests();
        // The cancellation reaches the kept requests too, so the wait covers the whole queue:
        // their final status decides below which are started again.
        for (const InFlight& frame : inFlight_) {
            if (frame.request) frame.request->waitUntilFinished(frameTimeoutSeconds_);
        }
    }
    inFlight_.erase(inFlight_.begin(), inFlight_.begin() + long(late));
    for (InFlight& kept : inFlight_) {
        // A kept request that finished before the cancellation keeps its result; only cancelled
        // ones are replaced, in place, so the queue stays in time order.
        if (kept.request && kept.request->status() == Status::Cancelled) kept.request = startAgain(*kept.request);
    }
    // When frames were kept the target is below nextIndexToStart_, and moving back to it would
    // start those frames a second time.
    nextIndexToStart_ = std::max(nextIndexToStart_, target);
}

// Reusing the source frames spares the decoders, which have already moved on to later times, from
// going back.
AVAsynchronousVideoCompositionRequestPtr VideoCompositionDriver::startAgain(
    const AVAsynchronousVideoCompositionRequest& cancelled) {
    std::map<CMPersistentTrackID, CVPixelBufferRef> sourceFrames;
    for (CMPersistentTrackID trackID : cancelled.sourceTrackIDs())
        sourceFrames.emplace(trackID, cancelled.sourceFrameByTrackID(trackID));
    auto request = std::make_shared<AVAsynchronousVideoCompositionRequest>(
        renderContext_, cancelled.compositionTime(), cancelled.videoCompositionInstruction(), std::move(sourceFrames));
    compositor_->startVideoCompositionRequest(request);
    return request;
}

// Sums over all readers opened so far; none is closed by a seek or a new range, so none drops out
// of the sum.
int64_t VideoCompositionDriver::sourceSeekCount() const {
    int64_t count = 0;
    for (const auto& [trackID, source] : sources_) count += source->seekCount();
    return count;
}

int64_t VideoCompositionDriver::sourceDecodedFrameCount() const {
    int64_t count = 0;
    for (const auto& [trackID, source] : sources_) count += source->decodedFrameCount();
    return count;
}

// The queue and nextIndexToStart_ are untouched, and the time range is not checked: an instruction
// has to cover the time. The readers are shared with the sequence, though, so a distant time can
// make them move away from where nextFrame left them.
VideoCompositionDriver::Frame VideoCompositionDriver::frameAtTime(CMTime time) {
    InFlight inFlight = startFrame(time);
    return collect(inFlight);
}
