#include "platform/media/FFmpegSupport.h"

#include "platform/media/VideoTrackDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/media/AVAsset.h"
#include "platform/media/CVPixelBufferPoolEnsure.h"
#include "platform/media/PixelConversion.h"

using namespace media_ffmpeg;

namespace {

constexpr int kSeekRetries = 8;
// Without an index, jumps further ahead than this seek instead of decoding on.
constexpr double kVideoForwardDecodeLimitSeconds = 2.0;

struct ScalerDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

}  // namespace

struct VideoTrackDecoder::State {
    FormatContextPtr format;
    AVStream* stream = nullptr;
    CodecContextPtr codec;
    PacketPtr packet{av_packet_alloc()};
    OSType outputFormat = kCVPixelFormatType_32BGRA;
    CGSize naturalSize = CGSizeZero;
    CGSize maximumSize = CGSizeZero;
    CMTime trackEnd = kCMTimeInvalid;
    std::vector<int64_t> keyFrameTimestamps;  // sorted, stream time base

    SwsContext* scaler = nullptr;
    CVPixelBufferPoolRef pool;
    CVPixelBufferPoolRef videoRangePool;  // NV12 frames copied as decoded

    // The frame shown at the last requested time, and the one decoded after it.
    FramePtr held;
    FramePtr lookahead;
    CVPixelBufferRef heldBuffer;  // held, converted; empty until asked for
    bool inputEnded = false;      // demuxer reached the end and the decoder was told
    bool decoderEnded = false;    // decoder has given its last frame
    int64_t firstFramePts = AV_NOPTS_VALUE;

    int64_t decodedFrames = 0;
    int64_t seeks = 0;

    // Passing over unshown frames: the time being reached (stream time base),
    // and the latest presentation time read on the way that is not past it.
    bool passesOverUnshownFrames = false;
    int64_t passTarget = AV_NOPTS_VALUE;
    int64_t latestReadUpToTarget = AV_NOPTS_VALUE;

    ~State() { sws_freeContext(scaler); }

    // The decoder's own reordered pts first: after a damaged packet FFmpeg's
    // best-effort guess may switch to decoding times, which misplaces frames.
    static int64_t ptsOf(const AVFrame* frame) {
        return frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
    }

    // The next decoded frame in presentation order, or empty at the end.
    FramePtr decodeNext() {
        FramePtr frame(av_frame_alloc());
        while (!decoderEnded) {
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            if (received == 0) {
                ++decodedFrames;
                if (frame->best_effort_timestamp == AV_NOPTS_VALUE && frame->pts == AV_NOPTS_VALUE) {
                    av_frame_unref(frame.get());
                    continue;
                }
                return frame;
            }
            if (received == AVERROR_EOF) {
                decoderEnded = true;
                break;
            }
            if (received != AVERROR(EAGAIN)) continue;  // a damaged frame: skip it
            if (inputEnded) {
                decoderEnded = true;
                break;
            }
            feedPacket();
        }
        return nullptr;
    }

    void feedPacket() {
        for (;;) {
            const int read = av_read_frame(format.get(), packet.get());
            if (read < 0) {
                avcodec_send_packet(codec.get(), nullptr);
                inputEnded = true;
                return;
            }
            if (packet->stream_index != stream->index) {
                av_packet_unref(packet.get());
                continue;
            }
            codec->skip_frame = passesOver(packet.get()) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            // A packet the decoder refuses is damaged; the stream goes on.
            avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
            return;
        }
    }

    // Whether the packet's picture, where nothing refers to it, need not be
    // decoded: a picture read earlier shows after it and not after the time
    // being reached, so it is never the frame shown then nor at a later time.
    // Non-reference B-frames come after such a picture in decoding order.
    bool passesOver(const AVPacket* read) {
        if (!passesOverUnshownFrames || passTarget == AV_NOPTS_VALUE || read->pts == AV_NOPTS_VALUE) return false;
        const bool behindLatest = latestReadUpToTarget != AV_NOPTS_VALUE && read->pts < latestReadUpToTarget;
        if (read->pts <= passTarget &&
            (latestReadUpToTarget == AV_NOPTS_VALUE || read->pts > latestReadUpToTarget))
            latestReadUpToTarget = read->pts;
        return behindLatest;
    }

    void seekBefore(int64_t timestamp) {
        ++seeks;
        if (av_seek_frame(format.get(), stream->index, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(format.get(), stream->index, INT64_MIN, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        avcodec_flush_buffers(codec.get());
        latestReadUpToTarget = AV_NOPTS_VALUE;
        held.reset();
        lookahead.reset();
        heldBuffer.reset();
        inputEnded = false;
        decoderEnded = false;
    }

    // Whether reaching `target` from the current position is cheaper by seeking.
    bool shouldSeekForward(int64_t target) const {
        const AVFrame* position = lookahead ? lookahead.get() : held.get();
        if (!position) return true;
        const int64_t current = ptsOf(position);
        if (keyFrameTimestamps.empty())
            return (target - current) * av_q2d(stream->time_base) > kVideoForwardDecodeLimitSeconds;
        // The key frame a seek would land on: only worth it past the current frame.
        auto key = std::upper_bound(keyFrameTimestamps.begin(), keyFrameTimestamps.end(), target);
        if (key == keyFrameTimestamps.begin()) return false;
        return *(key - 1) > current;
    }

    // Makes `held` the last frame with pts <= target (or the first frame when
    // target is before it), decoding as little as possible.
    void positionAt(int64_t target) {
        // What was read on the way to an earlier time stays true of a later one.
        if (passTarget == AV_NOPTS_VALUE || target < passTarget) latestReadUpToTarget = AV_NOPTS_VALUE;
        passTarget = target;
        const bool heldFits = held && ptsOf(held.get()) <= target;
        const bool heldIsFirst = held && ptsOf(held.get()) == firstFramePts;
        if (held && !heldFits && heldIsFirst) return;  // before the first frame
        if (heldFits && lookahead && ptsOf(lookahead.get()) > target) return;
        if (heldFits && !lookahead && decoderEnded) return;

        const bool behind = held ? ptsOf(held.get()) > target
                                 : (lookahead && ptsOf(lookahead.get()) > target &&
                                    ptsOf(lookahead.get()) != firstFramePts);
        if (behind || shouldSeekForward(target)) {
            int64_t seekTarget = target;
            for (int attempt = 0; attempt < kSeekRetries; ++attempt) {
                seekBefore(seekTarget);
                lookahead = decodeNext();
                if (!lookahead) break;
                const int64_t first = ptsOf(lookahead.get());
                if (first <= target || first == firstFramePts) break;
                // The key frame found shows later than the target (frame
                // reordering): look one key frame further back.
                seekTarget = std::min(seekTarget, first) - 1;
            }
        }
        advanceTo(target);
    }

    void advanceTo(int64_t target) {
        for (;;) {
            if (!lookahead) lookahead = decodeNext();
            if (!lookahead) return;  // end: held is the last frame
            if (ptsOf(lookahead.get()) > target && held) return;
            if (ptsOf(lookahead.get()) > target && !held) {
                // Before the first frame decoded: show that frame.
                held = std::move(lookahead);
                heldBuffer.reset();
                return;
            }
            held = std::move(lookahead);
            heldBuffer.reset();
        }
    }

    CGSize outputSize() const {
        CGSize size{std::max<CGFloat>(1, std::round(naturalSize.width)),
                    std::max<CGFloat>(1, std::round(naturalSize.height))};
        if (maximumSize.width > 0 && maximumSize.height > 0 &&
            (size.width > maximumSize.width || size.height > maximumSize.height)) {
            const CGFloat scale = std::min(maximumSize.width / size.width, maximumSize.height / size.height);
            size = {std::max<CGFloat>(1, std::round(size.width * scale)),
                    std::max<CGFloat>(1, std::round(size.height * scale))};
        }
        return size;
    }

    // Whether the frame can travel as video-range NV12: its values copied, or
    // for a BT.709 or full-range frame re-coded into the BT.601 video range
    // the rest of the system's NV12 is in.
    bool keepsVideoRange(const AVFrame* frame, int width, int height) const {
        return outputFormat == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange &&
               (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P ||
                frame->format == AV_PIX_FMT_NV12) &&
               frame->width == width && frame->height == height && (!needsRecoding(frame) || recodesByRow(frame));
    }

    static bool isFullRange(const AVFrame* frame) {
        return frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P;
    }

    static bool needsRecoding(const AVFrame* frame) {
        return frame->colorspace == AVCOL_SPC_BT709 || isFullRange(frame);
    }

    static bool recodesByRow(const AVFrame* frame) {
        return frame->linesize[0] > 0 && frame->linesize[1] > 0 &&
               (frame->format == AV_PIX_FMT_NV12 || frame->linesize[2] == frame->linesize[1]);
    }

    CVPixelBufferRef copyVideoRange(const AVFrame* frame, int width, int height, NSErrorPtr* error) {
        CVPixelBufferRef buffer = CVPixelBufferPoolTake(videoRangePool, size_t(width), size_t(height),
                                                        kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 3);
        if (!buffer) {
            if (error) *error = makeError(AVErrorDecodeFailed, "The frame could not be decoded.", "Out of memory.");
            return nullptr;
        }
        uint8_t* luma = buffer->baseAddressOfPlane(0);
        uint8_t* chroma = buffer->baseAddressOfPlane(1);
        const size_t lumaStride = buffer->bytesPerRowOfPlane(0);
        const size_t chromaStride = buffer->bytesPerRowOfPlane(1);
        if (needsRecoding(frame)) {
            const bool interleaved = frame->format == AV_PIX_FMT_NV12;
            const uint8_t* cb = frame->data[1];
            const uint8_t* cr = interleaved ? frame->data[1] + 1 : frame->data[2];
            recodeAsVideoRangeBT601(frame->data[0], size_t(frame->linesize[0]), cb, cr, size_t(frame->linesize[1]),
                                    interleaved ? 2 : 1, width, height, frame->colorspace == AVCOL_SPC_BT709,
                                    isFullRange(frame), luma, lumaStride, chroma, chromaStride);
            return buffer;
        }
        for (int y = 0; y < height; ++y)
            std::memcpy(luma + lumaStride * size_t(y), frame->data[0] + ptrdiff_t(frame->linesize[0]) * y, size_t(width));
        const int chromaWidth = width / 2;
        for (int y = 0; y < height / 2; ++y) {
            uint8_t* out = chroma + chromaStride * size_t(y);
            if (frame->format == AV_PIX_FMT_NV12) {
                std::memcpy(out, frame->data[1] + ptrdiff_t(frame->linesize[1]) * y, size_t(chromaWidth) * 2);
                continue;
            }
            const uint8_t* cb = frame->data[1] + ptrdiff_t(frame->linesize[1]) * y;
            const uint8_t* cr = frame->data[2] + ptrdiff_t(frame->linesize[2]) * y;
            for (int x = 0; x < chromaWidth; ++x) {
                out[2 * x] = cb[x];
                out[2 * x + 1] = cr[x];
            }
        }
        return buffer;
    }

    CVPixelBufferRef convert(const AVFrame* frame, NSErrorPtr* error) {
        const CGSize size = outputSize();
        const int width = int(size.width);
        const int height = int(size.height);
        if (keepsVideoRange(frame, width, height) && width % 2 == 0 && height % 2 == 0)
            return copyVideoRange(frame, width, height, error);
        // Everything else (and every frame for a BGRA decoder) goes through swscale.
        const OSType poolFormat = outputFormat == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange
                                      ? kCVPixelFormatType_420YpCbCr8BiPlanarFullRange
                                      : kCVPixelFormatType_32BGRA;
        CVPixelBufferRef buffer = CVPixelBufferPoolTake(pool, size_t(width), size_t(height), poolFormat, 3);
        if (!buffer) {
            if (error) *error = makeError(AVErrorDecodeFailed, "The frame could not be decoded.", "Out of memory.");
            return nullptr;
        }
        const bool biPlanar = poolFormat == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
        const AVPixelFormat destinationFormat = biPlanar ? AV_PIX_FMT_NV12 : AV_PIX_FMT_BGRA;
        const bool scaling = width != frame->width || height != frame->height;
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), width,
                                      height, destinationFormat, scaling ? SWS_BICUBIC : SWS_POINT, nullptr,
                                      nullptr, nullptr);
        if (!scaler) {
            if (error)
                *error = makeError(AVErrorDecodeFailed, "The frame could not be decoded.",
                                   "The frame's pixel format cannot be converted.");
            return nullptr;
        }
        const bool sourceFullRange = frame->color_range == AVCOL_RANGE_JPEG;
        const int colorspace = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
        sws_setColorspaceDetails(scaler, sws_getCoefficients(colorspace), sourceFullRange ? 1 : 0,
                                 sws_getCoefficients(colorspace), 1, 0, 1 << 16, 1 << 16);
        uint8_t* planes[4] = {buffer->baseAddressOfPlane(0), biPlanar ? buffer->baseAddressOfPlane(1) : nullptr,
                              nullptr, nullptr};
        int strides[4] = {int(buffer->bytesPerRowOfPlane(0)), biPlanar ? int(buffer->bytesPerRowOfPlane(1)) : 0, 0,
                          0};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        return buffer;
    }

    std::optional<Frame> heldAsFrame(NSErrorPtr* error) {
        if (!held) {
            if (error)
                *error = makeError(AVErrorDecodeFailed, "The frame could not be decoded.",
                                   "The track has no frame that can be decoded.");
            return std::nullopt;
        }
        if (!heldBuffer) heldBuffer = convert(held.get(), error);
        if (!heldBuffer) return std::nullopt;
        const AVRational timeBase = stream->time_base;
        const int64_t pts = ptsOf(held.get());
        Frame result;
        result.pixelBuffer = heldBuffer;
        result.presentationTime = timeFromTimestamp(pts, timeBase);
        if (lookahead && ptsOf(lookahead.get()) > pts)
            result.duration = timeFromTimestamp(ptsOf(lookahead.get()) - pts, timeBase);
        else if (held->pkt_duration > 0)
            result.duration = timeFromTimestamp(held->pkt_duration, timeBase);
        else if (CMTIME_IS_NUMERIC(trackEnd) && CMTimeCompare(trackEnd, result.presentationTime) > 0)
            result.duration = CMTimeSubtract(trackEnd, result.presentationTime);
        return result;
    }
};

VideoTrackDecoder::VideoTrackDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoTrackDecoder::~VideoTrackDecoder() = default;

std::unique_ptr<VideoTrackDecoder> VideoTrackDecoder::open(const AVAssetTrack& track, OSType outputFormat,
                                                           NSErrorPtr* error, int threadCeiling) {
    auto fail = [&](const std::string& reason) {
        if (error) *error = makeError(AVErrorDecodeFailed, "The video could not be decoded.", reason);
        return std::unique_ptr<VideoTrackDecoder>();
    };
    if (outputFormat != kCVPixelFormatType_32BGRA && outputFormat != kCVPixelFormatType_420YpCbCr8BiPlanarFullRange &&
        outputFormat != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange)
        return fail("The requested pixel format is not supported.");
    const auto location = track.mediaLocation();
    if (track.mediaType() != AVMediaTypeVideo || !location) return fail("The track is not a video track of a file.");

    auto state = std::make_unique<State>();
    state->outputFormat = outputFormat;
    state->format = openMediaFile(location->path, error);
    if (!state->format) return nullptr;
    if (location->streamIndex < 0 || unsigned(location->streamIndex) >= state->format->nb_streams)
        return fail("The file has changed since it was opened.");
    state->stream = state->format->streams[location->streamIndex];
    if (state->stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return fail("The file has changed since it was opened.");
    for (unsigned i = 0; i < state->format->nb_streams; ++i)
        if (int(i) != location->streamIndex) state->format->streams[i]->discard = AVDISCARD_ALL;
    state->codec = openDecoder(state->stream, error, threadCeiling);
    if (!state->codec) return nullptr;
    state->naturalSize = track.naturalSize();
    state->trackEnd = CMTimeRangeGetEnd(track.timeRange());

    const int entries = avformat_index_get_entries_count(state->stream);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(state->stream, i);
        if (entry && (entry->flags & AVINDEX_KEYFRAME)) state->keyFrameTimestamps.push_back(entry->timestamp);
    }
    std::sort(state->keyFrameTimestamps.begin(), state->keyFrameTimestamps.end());

    // The first frame tells where the track's pictures begin.
    state->lookahead = state->decodeNext();
    if (!state->lookahead) return fail("The track has no frame that can be decoded.");
    state->firstFramePts = State::ptsOf(state->lookahead.get());
    // Demuxers index key frames by decoding time, which runs ahead of the
    // presentation time by the reordering delay when there are B-frames. The
    // first key frame shows that delay; shifting the index by it puts the key
    // frames at their presentation times, so that a jump is not taken for a
    // forward decode (or the other way round) near a key frame.
    if (!state->keyFrameTimestamps.empty() && state->firstFramePts != AV_NOPTS_VALUE) {
        const int64_t delay = state->firstFramePts - state->keyFrameTimestamps.front();
        if (delay > 0)
            for (int64_t& timestamp : state->keyFrameTimestamps) timestamp += delay;
    }
    return std::unique_ptr<VideoTrackDecoder>(new VideoTrackDecoder(std::move(state)));
}

std::optional<VideoTrackDecoder::Frame> VideoTrackDecoder::frameAtTime(CMTime trackTime, NSErrorPtr* error) {
    if (!CMTIME_IS_VALID(trackTime) || CMTIME_IS_INDEFINITE(trackTime)) {
        if (error) *error = makeError(AVErrorDecodeFailed, "The frame could not be decoded.", "The time is not valid.");
        return std::nullopt;
    }
    int64_t target = INT64_MAX;
    if (CMTIME_IS_NEGATIVE_INFINITY(trackTime))
        target = INT64_MIN;
    else if (CMTIME_IS_NUMERIC(trackTime))
        target = timestampFromTime(trackTime, state_->stream->time_base);
    state_->positionAt(target);
    return state_->heldAsFrame(error);
}

std::optional<VideoTrackDecoder::Frame> VideoTrackDecoder::nextFrame(NSErrorPtr* error) {
    State& state = *state_;
    // Every frame is wanted from here on.
    state.passTarget = AV_NOPTS_VALUE;
    if (!state.lookahead) state.lookahead = state.decodeNext();
    if (!state.lookahead) {
        if (error) error->reset();
        return std::nullopt;
    }
    state.held = std::move(state.lookahead);
    state.heldBuffer.reset();
    // After damage the decoder may hand out a frame from behind the one just
    // given; a sequential reader only ever moves forward, so such frames are skipped.
    const int64_t heldPts = State::ptsOf(state.held.get());
    do {
        state.lookahead = state.decodeNext();
    } while (state.lookahead && State::ptsOf(state.lookahead.get()) <= heldPts);
    return state.heldAsFrame(error);
}

void VideoTrackDecoder::setOutputFormat(OSType outputFormat) {
    if (outputFormat == state_->outputFormat) return;
    if (outputFormat != kCVPixelFormatType_32BGRA && outputFormat != kCVPixelFormatType_420YpCbCr8BiPlanarFullRange &&
        outputFormat != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange)
        return;
    state_->outputFormat = outputFormat;
    state_->heldBuffer.reset();
}

void VideoTrackDecoder::setPassesOverUnshownFrames(bool passesOver) {
    state_->passesOverUnshownFrames = passesOver;
}

void VideoTrackDecoder::setMaximumSize(CGSize maximumSize) {
    state_->maximumSize = maximumSize;
    state_->heldBuffer.reset();
}

CMTime VideoTrackDecoder::keyFrameTimeAtOrBefore(CMTime trackTime) const {
    const auto& keys = state_->keyFrameTimestamps;
    if (keys.empty() || !CMTIME_IS_NUMERIC(trackTime)) return kCMTimeInvalid;
    const int64_t target = timestampFromTime(trackTime, state_->stream->time_base);
    auto key = std::upper_bound(keys.begin(), keys.end(), target);
    if (key == keys.begin()) return kCMTimeNegativeInfinity;
    return timeFromTimestamp(*(key - 1), state_->stream->time_base);
}

CGSize VideoTrackDecoder::outputSize() const { return state_->outputSize(); }
int64_t VideoTrackDecoder::decodedFrameCount() const { return state_->decodedFrames; }
int64_t VideoTrackDecoder::seekCount() const { return state_->seeks; }
