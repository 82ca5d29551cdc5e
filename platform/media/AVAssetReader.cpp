/*
 * Reads an asset as timed buffers: the frames of one track, frames composed through a video
 * composition, or sound. The reader clips its time range to the asset, starts its outputs with it
 * and keeps one status, changed by compare-and-exchange so that a final state is not overwritten.
 * An output prepares its sources once, then makes one buffer per produce call, either on its own
 * thread into a short queue or on the caller's thread inside copyNextSampleBuffer. A null buffer
 * ends the output, and an error with it fails the whole reader. Outputs must be added before
 * startReading.
 */
#include "platform/media/FFmpegSupport.h"

#include "platform/media/AVAssetReader.h"

#include <algorithm>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/foundation/SystemInfo.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVBuiltInVideoCompositor.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/media/AVVideoCompositionLayerInstruction.h"
#include "platform/media/CVPixelBufferPoolEnsure.h"
#include "platform/media/CompositionAudioReader.h"
#include "platform/media/CompositionFrameSource.h"
#include "platform/media/PixelConversion.h"
#include "platform/media/VideoCompositionDriver.h"

namespace {

// Frames a video output makes ahead of its reader. One is enough to overlap
// decoding and composing with the caller's work; each more is a whole frame
// resident (12 MB at 4K) for no gain in speed.
constexpr size_t kFramesAhead = 1;
// Decoding threads per source. A reader's frames go to an encoder (or other
// work) that keeps every core busy, so the decoder only has to stay ahead of
// it: two threads decode the export benchmark's 1080p H.264 at about three
// times x264's pace and its 4K HEVC at about twice. Each frame thread keeps a
// picture and its tables resident (about 5 MB at 1080p, 18 MB at 4K), and
// FFmpeg's own choice is one per core and one more. Two on two cores as
// well: where the encoder's share is small (a copy shrunk to half size at a
// low rate), one decoding thread left a core idle, and the plain export lost
// nothing measurable to the second.
int decodingThreadCount() { return SystemInfo::usableCoreCount() > 1 ? 2 : 1; }
// Requests a composition output keeps in the compositor. Two keep it busy
// while the next frame decodes; on two cores the encoder keeps them busy
// anyway, and each request holds a source and a composed frame.
int compositionFramesInFlight() { return SystemInfo::usableCoreCount() > 2 ? 2 : 1; }
// Sound is handed out in pieces of at most this many frames, about 93 ms at 44100 Hz (4096 /
// 44100).
constexpr int64_t kAudioFramesPerBuffer = 4096;

// The formats the settings list, the one frames are converted to first;
// BGRA when they list none.
std::vector<OSType> requestedPixelFormats(const AVOutputSettings& settings) {
    std::vector<OSType> formats;
    // Appends in the order the settings list the formats, because the first one becomes the
    // conversion target. Values that are not numbers, and formats other than these three, are
    // dropped without an error.
    auto add = [&](const AVOutputSettings& value) {
        if (!value.is_number()) return;
        for (OSType format : {kCVPixelFormatType_32BGRA, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
                              kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange}) {
            // Compared as doubles, so a format stored as an integer or as a floating-point number
            // matches alike.
            if (value.get<double>() == double(format)) formats.push_back(format);
        }
    };
    if (settings.is_object()) {
        auto it = settings.find(kCVPixelBufferPixelFormatTypeKey);
        if (it != settings.end() && it->is_array()) {
            for (const auto& value : *it) add(value);
        } else if (it != settings.end()) {
            add(*it);
        }
    }
    // The result is never empty: FrameConverter calls front() on it without a check.
    if (formats.empty()) formats.push_back(kCVPixelFormatType_32BGRA);
    return formats;
}

// Frames as the output asks for them: BGRA, or full- or video-range 4:2:0.
// Frames already in an accepted format pass as they are.
class FrameConverter {
public:
    // format_ is declared before accepted_ and so is initialised first. Swapping the two members
    // would read front() from a vector that has already been moved from.
    explicit FrameConverter(std::vector<OSType> accepted) : format_(accepted.front()), accepted_(std::move(accepted)) {}
    ~FrameConverter() {
        if (sws_) sws_freeContext(sws_);
    }

    OSType format() const { return format_; }
    bool accepts(OSType format) const {
        return std::find(accepted_.begin(), accepted_.end(), format) != accepted_.end();
    }

    CVPixelBufferRef convert(const CVPixelBufferRef& frame) {
        // An accepted frame is returned as the same buffer, not a copy, so whoever receives it
        // shares its pixels with the source. An empty frame passes through as empty.
        if (!frame || accepts(frame->pixelFormatType())) return frame;
        const int width = int(frame->width());
        const int height = int(frame->height());
        // The output keeps the frame's size; only the pixel format changes here. Scaling is left
        // to the stages before.
        CVPixelBufferRef out = CVPixelBufferPoolTake(pool_, size_t(width), size_t(height), format_, 0);
        if (!out) return nullptr;
        const bool videoRange = format_ == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
        // BGRA to video-range 4:2:0 has its own routine, used for even sizes only, since each
        // chroma sample covers a block of two by two pixels. A 641 x 480 frame goes through
        // swscale below instead.
        if (videoRange && frame->pixelFormatType() == kCVPixelFormatType_32BGRA && width % 2 == 0 && height % 2 == 0) {
            convertBGRAToNV12(frame->baseAddressOfPlane(0), frame->bytesPerRowOfPlane(0), width, height,
                              out->baseAddressOfPlane(0), out->bytesPerRowOfPlane(0), out->baseAddressOfPlane(1),
                              out->bytesPerRowOfPlane(1));
            return out;
        }
        const AVPixelFormat sourceFormat = frame->pixelFormatType() == kCVPixelFormatType_32BGRA ? AV_PIX_FMT_BGRA
                                                                                                 : AV_PIX_FMT_NV12;
        const AVPixelFormat outFormat = format_ == kCVPixelFormatType_32BGRA ? AV_PIX_FMT_BGRA : AV_PIX_FMT_NV12;
        // The context is reused while sizes and formats stay the same and is replaced when they
        // change, so sws_ must take the returned pointer: the old one may have been freed.
        sws_ = sws_getCachedContext(sws_, width, height, sourceFormat, width, height, outFormat, SWS_BILINEAR, nullptr,
                                    nullptr, nullptr);
        if (!sws_) return nullptr;
        // Both sides use the BT.601 matrix, so going between two 4:2:0 formats changes the value
        // range but not the colour matrix.
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        const int sourceFullRange =
            frame->pixelFormatType() == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ? 0 : 1;
        // The source and output ranges are given separately, and BGRA counts as full range. Both
        // 4:2:0 formats map to the same AV_PIX_FMT_NV12, so these flags are all that tells them
        // apart. The last three values are neutral: brightness 0, and contrast and saturation 1.0
        // in 16.16 fixed point (1 << 16).
        sws_setColorspaceDetails(sws_, coefficients, sourceFullRange, coefficients, videoRange ? 0 : 1, 0, 1 << 16,
                                 1 << 16);
        // BGRA has one plane and 4:2:0 has two, luma and interleaved chroma. The second plane is
        // asked for only where it exists; the unused entries stay null with stride 0.
        const bool planarSource = frame->planeCount() > 1;
        const bool planarOut = out->planeCount() > 1;
        const uint8_t* source[4] = {frame->baseAddressOfPlane(0), planarSource ? frame->baseAddressOfPlane(1) : nullptr,
                                    nullptr, nullptr};
        const int sourceStride[4] = {int(frame->bytesPerRowOfPlane(0)),
                                     planarSource ? int(frame->bytesPerRowOfPlane(1)) : 0, 0, 0};
        uint8_t* destination[4] = {out->baseAddressOfPlane(0), planarOut ? out->baseAddressOfPlane(1) : nullptr,
                                   nullptr, nullptr};
        const int destinationStride[4] = {int(out->bytesPerRowOfPlane(0)),
                                          planarOut ? int(out->bytesPerRowOfPlane(1)) : 0, 0, 0};
        sws_scale(sws_, source, sourceStride, 0, height, destination, destinationStride);
        return out;
    }

private:
    OSType format_;
    std::vector<OSType> accepted_;
    SwsContext* sws_ = nullptr;
    CVPixelBufferPoolRef pool_;
};

struct AudioFormat {
    int sampleRate = 44100;
    int channelCount = 2;
};

// Each value is taken by itself: one that is missing, not a number, zero or negative keeps its
// default. Settings with only a rate of 48000 give 48000 Hz and two channels.
AudioFormat audioFormatFromSettings(const AVOutputSettings& settings) {
    AudioFormat format;
    if (!settings.is_object()) return format;
    auto rate = settings.find(AVSampleRateKey);
    if (rate != settings.end() && rate->is_number() && rate->get<double>() > 0) format.sampleRate = rate->get<int>();
    auto channels = settings.find(AVNumberOfChannelsKey);
    if (channels != settings.end() && channels->is_number() && channels->get<double>() > 0) {
        format.channelCount = channels->get<int>();
    }
    return format;
}

// Whether an animation tool that takes the decoder's NV12 frames may be
// handed the composed frames as NV12: when the built-in compositor composes
// them. It is handed NV12 sources either way, and it places and scales whole
// frames in their planes; a frame it must draw otherwise still comes as BGRA.
// A compositor of the caller's own would be handed NV12 sources it may only
// convert.
bool composedInDecoderPlanes(const AVMutableVideoComposition& videoComposition) {
    return videoComposition.customVideoCompositorClass().empty() && !videoComposition.instructions().empty();
}

// Guards the renderer and its flag together. Both belong to the whole process, so they are shared
// by all readers.
std::mutex animationToolRendererMutex;
std::shared_ptr<const AVVideoCompositionAnimationToolRenderer> animationToolRenderer;
bool animationToolRendererTakesVideoRangeFrames = false;

}  // namespace

void AVVideoCompositionSetAnimationToolRenderer(AVVideoCompositionAnimationToolRenderer renderer,
                                                bool takesVideoRangeFrames) {
    std::lock_guard lock(animationToolRendererMutex);
    // The renderer is held by shared pointer, so a thread that fetched it can finish its call
    // after another thread has replaced or removed it.
    animationToolRenderer =
        renderer ? std::make_shared<const AVVideoCompositionAnimationToolRenderer>(std::move(renderer)) : nullptr;
    // Removing the renderer also clears the flag, whatever the caller passed.
    animationToolRendererTakesVideoRangeFrames = animationToolRenderer && takesVideoRangeFrames;
}

bool AVVideoCompositionAnimationToolRendererTakesVideoRangeFrames() {
    std::lock_guard lock(animationToolRendererMutex);
    return animationToolRendererTakesVideoRangeFrames;
}

std::shared_ptr<const AVVideoCompositionAnimationToolRenderer> AVVideoCompositionAnimationToolRendererGet() {
    std::lock_guard lock(animationToolRendererMutex);
    return animationToolRenderer;
}

// ---------------------------------------------------------------------------
// AVAssetReader

std::shared_ptr<AVAssetReader> AVAssetReader::assetReaderWithAsset(std::shared_ptr<AVAsset> asset,
                                                                   NSErrorPtr* error) {
    if (!asset) {
        if (error) {
            *error = media_ffmpeg::makeError(AVErrorNoSourceTrack, "The movie could not be read.",
                                             "There is no movie to read.");
        }
        return nullptr;
    }
    // Has to be owned by a shared_ptr, because startReading calls shared_from_this to give the
    // outputs their link back.
    return std::make_shared<AVAssetReader>(std::move(asset));
}

AVAssetReader::AVAssetReader(std::shared_ptr<AVAsset> asset)
    : asset_(std::move(asset)), timeRange_(CMTimeRangeMake(kCMTimeZero, kCMTimePositiveInfinity)) {}

// The caller may still hold the outputs, so their threads are stopped here and not left to the
// outputs' own destructors.
AVAssetReader::~AVAssetReader() {
    for (const auto& output : outputs_) output->cancel();
}

NSErrorPtr AVAssetReader::error() const {
    std::lock_guard lock(errorMutex_);
    return error_;
}

// Outputs can join only before reading starts. The same output is refused a second time, since an
// output can be started only once; addOutput ignores a refused output silently, so callers who
// need to know ask here first.
bool AVAssetReader::canAddOutput(const AVAssetReaderOutputPtr& output) const {
    if (!output || status_ != AVAssetReaderStatus::Unknown) return false;
    return std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

void AVAssetReader::addOutput(const AVAssetReaderOutputPtr& output) {
    if (canAddOutput(output)) outputs_.push_back(output);
}

bool AVAssetReader::startReading() {
    if (status_ != AVAssetReaderStatus::Unknown) return false;
    CMTimeRange range = timeRange_;
    const CMTime duration = asset_->duration();
    CMTimeRange whole = CMTimeRangeMake(kCMTimeZero, duration);
    // An open-ended range runs to the end of the asset: a start at 5 s in a 12 s asset gets a
    // duration of 7 s. The default, from zero to infinity, becomes the whole asset.
    if (!CMTIME_IS_NUMERIC(range.duration)) range.duration = CMTimeSubtract(duration, range.start);
    range = CMTimeRangeGetIntersection(range, whole);
    // If nothing valid is left after clipping, an empty range at zero stands in, so the outputs
    // still start with numeric times.
    if (!CMTIMERANGE_IS_VALID(range)) range = CMTimeRangeMake(kCMTimeZero, kCMTimeZero);
    // A cancel that came first wins: the reader stays cancelled.
    AVAssetReaderStatus expected = AVAssetReaderStatus::Unknown;
    if (!status_.compare_exchange_strong(expected, AVAssetReaderStatus::Reading)) return false;
    for (const auto& output : outputs_) {
        NSErrorPtr error;
        if (!output->start(shared_from_this(), range, &error)) {
            // One output that cannot start fails the whole reader. The outputs started before it
            // may already have running threads, so all are cancelled; for those not yet started,
            // cancel only marks them.
            outputFailed(error);
            for (const auto& started : outputs_) started->cancel();
            return false;
        }
    }
    // With no outputs nobody would ever call outputEnded, so the reader completes at once.
    if (outputs_.empty()) {
        expected = AVAssetReaderStatus::Reading;
        status_.compare_exchange_strong(expected, AVAssetReaderStatus::Completed);
    }
    // A cancel may arrive from another thread while the outputs start. The caller must not then
    // take the reader for a running one.
    return status_ != AVAssetReaderStatus::Cancelled;
}

// Works before and during reading: a reader cancelled while still Unknown can no longer be
// started. Completed and Failed stay as they are, but the outputs are cancelled in these cases
// too, which ends their threads.
void AVAssetReader::cancelReading() {
    AVAssetReaderStatus expected = AVAssetReaderStatus::Reading;
    if (!status_.compare_exchange_strong(expected, AVAssetReaderStatus::Cancelled)) {
        expected = AVAssetReaderStatus::Unknown;
        status_.compare_exchange_strong(expected, AVAssetReaderStatus::Cancelled);
    }
    for (const auto& output : outputs_) output->cancel();
}

// Keeps the first error only, as later ones are often mere consequences of it. The error is stored
// before the status changes, so a caller who sees Failed also finds the reason. After a cancel the
// status stays Cancelled.
void AVAssetReader::outputFailed(NSErrorPtr error) {
    {
        std::lock_guard lock(errorMutex_);
        if (!error_) {
            error_ = error ? std::move(error)
                           : media_ffmpeg::makeError(AVErrorUnknown, "The movie could not be read.",
                                                     "An unknown error occurred while reading.");
        }
    }
    AVAssetReaderStatus expected = AVAssetReaderStatus::Reading;
    status_.compare_exchange_strong(expected, AVAssetReaderStatus::Failed);
}

void AVAssetReader::outputEnded() {
    // Each output reports its end at most once, guarded by its own flags, so this count reaches
    // the number of outputs only when the last one has been read to its end.
    if (++endedOutputs_ >= int(outputs_.size())) {
        AVAssetReaderStatus expected = AVAssetReaderStatus::Reading;
        status_.compare_exchange_strong(expected, AVAssetReaderStatus::Completed);
    }
}

// ---------------------------------------------------------------------------
// AVAssetReaderOutput

AVAssetReaderOutput::~AVAssetReaderOutput() {
    cancel();
}

// Runs in three steps: claim the output under the lock, prepare without it, then take the lock
// again to start. preparing_ keeps a second start out meanwhile. When the claim is refused, error
// stays unset and outputFailed supplies a general one.
bool AVAssetReaderOutput::start(const std::shared_ptr<AVAssetReader>& reader, CMTimeRange timeRange,
                                NSErrorPtr* error) {
    {
        std::lock_guard lock(mutex_);
        if (started_ || preparing_ || cancelled_) return false;
        preparing_ = true;
        reader_ = reader;
    }
    asset_ = reader->asset();
    // Preparing opens decoders and may take a while; a cancel meanwhile only
    // marks the output, and the output ends here once preparing returns.
    const bool prepared = prepare(timeRange, error);
    // Held until start returns. The new thread's first step takes the same lock, so it cannot run
    // ahead of the assignment to producer_, and a cancel finds either no thread or a complete one.
    std::lock_guard lock(mutex_);
    preparing_ = false;
    if (!prepared) return false;
    if (cancelled_) {
        if (error && !*error) {
            *error = media_ffmpeg::makeError(AVErrorOperationInterrupted, "The movie could not be read.",
                                             "Reading was cancelled.");
        }
        return false;
    }
    started_ = true;
    // Such an output has no thread; copyNextSampleBuffer makes its buffers on demand.
    if (!producesAhead()) return true;
    producer_ = std::thread([this] {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                // Waits for room before producing, not after, so no finished frame is held beyond
                // the queue. With kFramesAhead at 1, work on the next frame starts when the reader
                // takes the queued one.
                changed_.wait(lock, [&] { return cancelled_ || queue_.size() < kFramesAhead; });
                if (cancelled_) return;
            }
            NSErrorPtr failure;
            // Called without the lock, so that decoding a slow frame holds up neither a cancel nor
            // a caller who takes a queued buffer.
            CMSampleBufferRef buffer = produce(&failure);
            std::lock_guard lock(mutex_);
            // A cancel that came during produce has already cleared the queue; the late buffer is
            // dropped rather than put back into it.
            if (cancelled_) return;
            if (!buffer) {
                // A plain end is not reported to the reader from here. copyNextSampleBuffer does
                // that once the caller has reached it; a reader that completed earlier would
                // refuse buffers still queued.
                ended_ = true;
                changed_.notify_all();
                if (failure) {
                    if (auto reader = reader_.lock()) reader->outputFailed(failure);
                }
                return;
            }
            queue_.push_back(std::move(buffer));
            changed_.notify_all();
        }
    });
    return true;
}

// Marks the output, wakes whoever waits, interrupts work under way and then waits for the producer
// thread. It may be called at any stage; a repeated call returns at once, and a cancelled output
// cannot be started again.
void AVAssetReaderOutput::cancel() {
    std::thread producer;
    bool started = false;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        queue_.clear();
        changed_.notify_all();
        started = started_;
        // Moving the thread out under the lock leaves it with exactly one owner. The join happens
        // after the lock is released, because the producer needs the same mutex to notice
        // cancelled_.
        producer = std::move(producer_);
    }
    // Only a prepared output has anything to interrupt: while prepare runs,
    // its state belongs to the preparing thread.
    if (started) interrupt();
    if (producer.joinable()) {
        // A thread cannot join itself. If cancel runs on the producer thread, the thread is
        // detached and ends on its own.
        if (producer.get_id() == std::this_thread::get_id()) {
            producer.detach();
        } else {
            producer.join();
        }
    }
}

// Returns the next buffer and blocks until there is one. Null can mean not started, ended, failed
// or cancelled; the reader's status tells which.
CMSampleBufferRef AVAssetReaderOutput::copyNextSampleBuffer() {
    std::shared_ptr<AVAssetReader> reader;
    {
        std::lock_guard lock(mutex_);
        if (!started_) return nullptr;
        reader = reader_.lock();
    }
    if (!reader || reader->status() != AVAssetReaderStatus::Reading) return nullptr;
    if (!producesAhead()) {
        // The lock is held through produce, so two callers cannot advance the same position at
        // once. A cancel meanwhile waits until this buffer is done.
        std::lock_guard lock(mutex_);
        if (cancelled_ || ended_) return nullptr;
        NSErrorPtr failure;
        CMSampleBufferRef buffer = produce(&failure);
        if (!buffer) {
            ended_ = true;
            if (failure) {
                reader->outputFailed(failure);
            } else {
                reader->outputEnded();
            }
        }
        return buffer;
    }
    std::unique_lock lock(mutex_);
    // Ends on a buffer, the end or a cancel. Cancel is tested first and the queue before ended_,
    // so buffers made before the end are still handed out.
    changed_.wait(lock, [&] { return cancelled_ || ended_ || !queue_.empty(); });
    if (cancelled_) return nullptr;
    if (queue_.empty()) {
        // Later calls find the flag set and do not count this output twice. The lock is released
        // first, so the reader is not called with the output locked.
        if (!reportedEnd_) {
            reportedEnd_ = true;
            lock.unlock();
            reader->outputEnded();
        }
        return nullptr;
    }
    CMSampleBufferRef buffer = std::move(queue_.front());
    queue_.pop_front();
    // Taking a buffer makes room in the queue; without this wake-up the producer would go on
    // waiting.
    changed_.notify_all();
    return buffer;
}

// ---------------------------------------------------------------------------
// AVAssetReaderTrackOutput

struct AVAssetReaderTrackOutput::Reading {
    // Used in one of two ways: video uses next, frames and converter, sound uses audio and the two
    // frame counters. produce tells them apart by whether audio is set.
    CMTimeRange range;
    // Where the next video frame is looked up on the track's timeline. An invalid time means that
    // nothing is left.
    CMTime next = kCMTimeInvalid;
    std::unique_ptr<CompositionFrameSource> frames;
    std::unique_ptr<FrameConverter> converter;
    std::unique_ptr<CompositionAudioReader> audio;
    // Position and end in sample frames, counted from time zero of the asset and not from the
    // start of the range.
    int64_t audioFrame = 0;
    int64_t audioFrameEnd = 0;
};

std::shared_ptr<AVAssetReaderTrackOutput> AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(
    AVAssetTrackPtr track, AVOutputSettings outputSettings) {
    return std::make_shared<AVAssetReaderTrackOutput>(std::move(track), std::move(outputSettings));
}

AVAssetReaderTrackOutput::AVAssetReaderTrackOutput(AVAssetTrackPtr track, AVOutputSettings outputSettings)
    : track_(std::move(track)), outputSettings_(std::make_shared<const AVOutputSettings>(std::move(outputSettings))) {}

AVAssetReaderTrackOutput::~AVAssetReaderTrackOutput() {
    // Needed here as well as in the base destructor: the thread calls this class's produce and
    // uses reading_, so it must have ended before this part of the object is destroyed. The base
    // class's cancel then finds nothing left to do.
    cancel();
}

bool AVAssetReaderTrackOutput::producesAhead() const {
    // Video is worth overlapping with the caller's work; sound is read on the caller's thread.
    return track_->mediaType() == AVMediaTypeVideo;
}

bool AVAssetReaderTrackOutput::prepare(CMTimeRange timeRange, NSErrorPtr* error) {
    reading_ = std::make_unique<Reading>();
    reading_->range = timeRange;
    if (track_->mediaType() == AVMediaTypeVideo) {
        reading_->frames = CompositionFrameSource::create(asset_, track_->trackID(), error);
        if (reading_->frames) reading_->frames->setDecodingThreadCount(decodingThreadCount());
        reading_->converter = std::make_unique<FrameConverter>(requestedPixelFormats(*outputSettings_));
        reading_->next = timeRange.start;
        return reading_->frames != nullptr;
    }
    const AudioFormat format = audioFormatFromSettings(*outputSettings_);
    reading_->audio = CompositionAudioReader::create(asset_, format.sampleRate, format.channelCount, error);
    if (!reading_->audio) return false;
    // Both bounds are counted from zero and not as start plus length, so ranges that meet also
    // meet in sample frames. At 44100 Hz a range from 2 s to 5 s covers frames 88200 up to 220500.
    reading_->audioFrame = CompositionAudioReader::frameCountForRange(
        CMTimeRangeMake(kCMTimeZero, timeRange.start), format.sampleRate);
    reading_->audioFrameEnd = CompositionAudioReader::frameCountForRange(
        CMTimeRangeMake(kCMTimeZero, CMTimeRangeGetEnd(timeRange)), format.sampleRate);
    return true;
}

// Makes one buffer and moves the position on. Null without an error is the end of the range, null
// with an error a failure.
CMSampleBufferRef AVAssetReaderTrackOutput::produce(NSErrorPtr* error) {
    Reading& reading = *reading_;
    const CMTime end = CMTimeRangeGetEnd(reading.range);
    if (reading.audio) {
        if (reading.audioFrame >= reading.audioFrameEnd) return nullptr;
        const int rate = reading.audio->sampleRate();
        // The last buffer holds what is left: 10000 frames come as 4096, 4096 and 1808.
        const int64_t count = std::min(kAudioFramesPerBuffer, reading.audioFrameEnd - reading.audioFrame);
        const CMTime start = CMTimeMake(reading.audioFrame, rate);
        std::vector<float> samples =
            reading.audio->readTrack(track_->trackID(), CMTimeRangeMake(start, CMTimeMake(count, rate)), error);
        // An empty result counts as a failure only together with an error. The position moves
        // after this test, so a failed read does not advance it.
        if (samples.empty() && error && *error) return nullptr;
        reading.audioFrame += count;
        return CMSampleBuffer::audioSampleBuffer(std::move(samples), rate, reading.audio->channelCount(), start);
    }
    // Repeats only to step over gaps; a frame that was found returns from inside the loop.
    while (CMTIME_IS_NUMERIC(reading.next) && reading.next < end) {
        const CMTime time = reading.next;
        // The source is asked for video-range 4:2:0 or BGRA only. A full-range 4:2:0 output
        // therefore gets BGRA and leaves the rest to the converter.
        const OSType decodedFormat = reading.converter->format() == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange
                                         ? kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange
                                         : kCVPixelFormatType_32BGRA;
        auto frame = reading.frames->frameAtTime(time, error, decodedFormat);
        if (!frame) {
            if (error && *error) return nullptr;
            // Nothing shown here (an empty edit): go on at the next segment with media.
            CMTime nextStart = kCMTimeInvalid;
            // Takes the first match, which relies on the segments being in time order. For a gap
            // from 2 s to 4 s the next lookup is at 4 s. With no later media the time stays
            // invalid and the loop ends.
            for (const auto& segment : track_->segments()) {
                if (!segment.isEmpty() && segment.timeMapping.target.start > time) {
                    nextStart = segment.timeMapping.target.start;
                    break;
                }
            }
            reading.next = nextStart;
            continue;
        }
        // The frame ends where its source frame ends, carried back to this track's timeline.
        CMTime remaining = CMTimeSubtract(CMTimeAdd(frame->sourcePresentationTime, frame->sourceFrameDuration),
                                          frame->sourceTime);
        // A segment played at another speed stretches what remains of the frame. A source frame at
        // 1.00 s lasting 0.04 s, looked up at 1.01 s, has 0.03 s left; where 2 s of source fill 4
        // s of the track, that becomes 0.06 s. The test for a positive source duration avoids a
        // division by zero.
        const CMTimeMapping& mapping = frame->segment.timeMapping;
        if (CMTIME_IS_NUMERIC(mapping.source.duration) && mapping.source.duration.value > 0 &&
            mapping.target.duration != mapping.source.duration) {
            remaining = CMTimeMultiplyByFloat64(
                remaining, CMTimeGetSeconds(mapping.target.duration) / CMTimeGetSeconds(mapping.source.duration));
        }
        // Each step must go forward. With nothing left of the frame, the same time would be looked
        // up for ever, so the step is then 1/600 s.
        if (!CMTIME_IS_NUMERIC(remaining) || remaining <= kCMTimeZero) remaining = CMTimeMake(1, 600);
        CMTime next = CMTimeAdd(time, remaining);
        // The last frame is cut at the end of the range, which also makes the next call return
        // null.
        if (next > end) next = end;
        reading.next = next;
        CVPixelBufferRef pixels = reading.converter->convert(frame->pixelBuffer);
        return CMSampleBuffer::videoSampleBuffer(std::move(pixels), time, CMTimeSubtract(next, time));
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// AVAssetReaderVideoCompositionOutput

struct AVAssetReaderVideoCompositionOutput::Reading {
    std::unique_ptr<VideoCompositionDriver> driver;
    std::unique_ptr<FrameConverter> converter;
    CMTime frameDuration = kCMTimeInvalid;
    CMTime end = kCMTimeInvalid;
};

std::shared_ptr<AVAssetReaderVideoCompositionOutput>
AVAssetReaderVideoCompositionOutput::assetReaderVideoCompositionOutputWithVideoTracks(
    std::vector<AVAssetTrackPtr> videoTracks, AVOutputSettings videoSettings) {
    return std::make_shared<AVAssetReaderVideoCompositionOutput>(std::move(videoTracks), std::move(videoSettings));
}

AVAssetReaderVideoCompositionOutput::AVAssetReaderVideoCompositionOutput(std::vector<AVAssetTrackPtr> videoTracks,
                                                                         AVOutputSettings videoSettings)
    : videoTracks_(std::move(videoTracks)), videoSettings_(std::make_shared<const AVOutputSettings>(std::move(videoSettings))) {}

AVAssetReaderVideoCompositionOutput::~AVAssetReaderVideoCompositionOutput() {
    // Stops the producer while the driver and converter it uses still exist; by the time the base
    // destructor runs they are gone.
    cancel();
}

void AVAssetReaderVideoCompositionOutput::setVideoComposition(
    const std::shared_ptr<const AVMutableVideoComposition>& videoComposition) {
    // Works on a copy, so changes the caller makes to its composition afterwards do not reach a
    // reader at work.
    videoComposition_ = videoComposition ? videoComposition->copy() : nullptr;
}

bool AVAssetReaderVideoCompositionOutput::prepare(CMTimeRange timeRange, NSErrorPtr* error) {
    if (!videoComposition_) {
        if (error) {
            *error = media_ffmpeg::makeError(AVErrorInvalidVideoComposition, "The movie could not be read.",
                                             "A video composition is needed to compose the video tracks.");
        }
        return false;
    }
    AVBuiltInVideoCompositor::registerClass();
    reading_ = std::make_unique<Reading>();
    reading_->driver = VideoCompositionDriver::create(asset_, videoComposition_, error);
    if (!reading_->driver) return false;
    // The range and the limits are set before the first nextFrame, which the producer thread calls
    // only after prepare has succeeded.
    reading_->driver->setTimeRange(timeRange);
    reading_->driver->setDecodingThreadCount(decodingThreadCount());
    reading_->driver->setFramesInFlight(compositionFramesInFlight());
    reading_->converter = std::make_unique<FrameConverter>(requestedPixelFormats(*videoSettings_));
    // Frames nothing draws on may stay as decoded; the converter takes the rest to that format.
    // (An animation tool's renderer may draw on BGRA frames only.)
    reading_->driver->setAcceptsVideoRangeFrames(
        reading_->converter->accepts(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange) &&
        (!videoComposition_->animationTool() || (AVVideoCompositionAnimationToolRendererTakesVideoRangeFrames() &&
                                                  composedInDecoderPlanes(*videoComposition_))));
    reading_->frameDuration = videoComposition_->frameDuration();
    reading_->end = CMTimeRangeGetEnd(timeRange);
    return true;
}

// Takes the next composed frame, lets the animation tool draw over it and converts it last. No
// frame from the driver means the end; a frame that was not composed is a failure and always comes
// with an error, a general one if the driver gave none.
CMSampleBufferRef AVAssetReaderVideoCompositionOutput::produce(NSErrorPtr* error) {
    auto frame = reading_->driver->nextFrame();
    if (!frame) return nullptr;
    if (frame->status != VideoCompositionDriver::Status::Composed || !frame->pixelBuffer) {
        if (error) {
            *error = frame->error ? frame->error
                                  : media_ffmpeg::makeError(AVErrorVideoCompositorFailed,
                                                            "The movie could not be composed.",
                                                            "A frame of the video could not be drawn.");
        }
        return nullptr;
    }
    CMTime duration = reading_->frameDuration;
    const CMTime next = CMTimeAdd(frame->compositionTime, duration);
    // Shortens the last frame to the end of the range. With frames of 1/30 s and an end at 1.01 s,
    // the frame at 1.00 s lasts 0.01 s.
    if (CMTIME_IS_NUMERIC(reading_->end) && next > reading_->end) {
        duration = CMTimeSubtract(reading_->end, frame->compositionTime);
    }
    CVPixelBufferRef composed = frame->pixelBuffer;
    if (videoComposition_->animationTool()) {
        // Without an installed renderer the frame goes on without the animation. The local pointer
        // keeps the renderer alive through the call.
        if (auto renderer = AVVideoCompositionAnimationToolRendererGet()) {
            composed = (*renderer)(videoComposition_->animationTool(), composed, frame->compositionTime, error);
            if (!composed) return nullptr;
        }
    }
    // Comes after the renderer, so that the animation is drawn on the frame as composed and not on
    // the converted one.
    CVPixelBufferRef pixels = reading_->converter->convert(composed);
    return CMSampleBuffer::videoSampleBuffer(std::move(pixels), frame->compositionTime, duration);
}

void AVAssetReaderVideoCompositionOutput::interrupt() {
    // The producer thread owns the driver; its frame timeout and the
    // compositor's cancel both end a wait for a frame in flight.
    if (reading_ && reading_->driver && reading_->driver->compositor()) {
        reading_->driver->compositor()->cancelAllPendingVideoCompositionRequests();
    }
}

// ---------------------------------------------------------------------------
// AVAssetReaderAudioMixOutput

struct AVAssetReaderAudioMixOutput::Reading {
    std::unique_ptr<CompositionAudioReader> audio;
    // Sample frames counted from time zero of the asset, as in the track output, so they also give
    // the time at which the volume is looked up.
    int64_t frame = 0;
    int64_t frameEnd = 0;
};

std::shared_ptr<AVAssetReaderAudioMixOutput> AVAssetReaderAudioMixOutput::assetReaderAudioMixOutputWithAudioTracks(
    std::vector<AVAssetTrackPtr> audioTracks, AVOutputSettings audioSettings) {
    return std::make_shared<AVAssetReaderAudioMixOutput>(std::move(audioTracks), std::move(audioSettings));
}

AVAssetReaderAudioMixOutput::AVAssetReaderAudioMixOutput(std::vector<AVAssetTrackPtr> audioTracks,
                                                         AVOutputSettings audioSettings)
    : audioTracks_(std::move(audioTracks)), audioSettings_(std::make_shared<const AVOutputSettings>(std::move(audioSettings))) {}

AVAssetReaderAudioMixOutput::~AVAssetReaderAudioMixOutput() {
    // Marks the output cancelled while its own state still exists, as the other outputs do.
    cancel();
}

void AVAssetReaderAudioMixOutput::setAudioMix(const std::shared_ptr<const AVMutableAudioMix>& audioMix) {
    // A copy, for the same reason as the video composition: volumes changed later do not alter a
    // mix in progress.
    audioMix_ = audioMix ? audioMix->copy() : nullptr;
}

bool AVAssetReaderAudioMixOutput::prepare(CMTimeRange timeRange, NSErrorPtr* error) {
    const AudioFormat format = audioFormatFromSettings(*audioSettings_);
    reading_ = std::make_unique<Reading>();
    reading_->audio = CompositionAudioReader::create(asset_, format.sampleRate, format.channelCount, error);
    if (!reading_->audio) return false;
    // Set before the first read, so that one algorithm applies to the whole range.
    reading_->audio->setTimePitchAlgorithm(audioTimePitchAlgorithm_);
    reading_->frame =
        CompositionAudioReader::frameCountForRange(CMTimeRangeMake(kCMTimeZero, timeRange.start), format.sampleRate);
    reading_->frameEnd = CompositionAudioReader::frameCountForRange(
        CMTimeRangeMake(kCMTimeZero, CMTimeRangeGetEnd(timeRange)), format.sampleRate);
    return true;
}

// Reads the same stretch from every track, scales each by its volume and adds them up. The
// position moves on only after all tracks are read, so a failure in one returns no partial mix.
CMSampleBufferRef AVAssetReaderAudioMixOutput::produce(NSErrorPtr* error) {
    Reading& reading = *reading_;
    if (reading.frame >= reading.frameEnd) return nullptr;
    const int rate = reading.audio->sampleRate();
    const int channels = reading.audio->channelCount();
    const int64_t count = std::min(kAudioFramesPerBuffer, reading.frameEnd - reading.frame);
    const CMTime start = CMTimeMake(reading.frame, rate);
    const CMTimeRange range = CMTimeRangeMake(start, CMTimeMake(count, rate));
    // Starts as silence. A track that gives fewer samples, or none, leaves the rest silent, and
    // without any tracks the output is silence of the full length.
    std::vector<float> mixed(size_t(count) * size_t(channels), 0.0f);
    for (const auto& track : audioTracks_) {
        if (!track) continue;
        std::vector<float> samples = reading.audio->readTrack(track->trackID(), range, error);
        if (samples.empty() && error && *error) return nullptr;
        auto parameters = audioMix_ ? audioMix_->inputParametersForTrackID(track->trackID()) : nullptr;
        // Whole frames only, and no more than the buffer holds, whatever length the track
        // returned.
        const size_t frames = std::min<size_t>(samples.size() / size_t(channels), size_t(count));
        for (size_t i = 0; i < frames; ++i) {
            // The volume is looked up for each frame, so a ramp changes smoothly within a buffer.
            // In a buffer starting at frame 44100 at 44100 Hz, i = 2205 is 1.05 s. Tracks without
            // parameters play at full volume.
            const float gain = parameters ? parameters->volumeAtSeconds(double(reading.frame + int64_t(i)) / rate)
                                          : 1.0f;
            // Samples are interleaved, so frame i starts at i * channels, and one gain applies to
            // all channels of the frame. Samples of 0.5 at gain 1 and 0.3 at gain 0.5 add up to
            // 0.65.
            for (int c = 0; c < channels; ++c) mixed[i * size_t(channels) + size_t(c)] += gain * samples[i * size_t(channels) + size_t(c)];
        }
    }
    reading.frame += count;
    return CMSampleBuffer::audioSampleBuffer(std::move(mixed), rate, channels, start);
}
