#pragma once
// What the media stand-ins share about FFmpeg: owning handles, time conversion,
// opening a file with the checks every reader needs, and readable errors.
// Internal to platform/media; other folders never include FFmpeg. Include it
// before any other header of this folder (see AVAssetTrack.h on AVMediaType).
#define QUILLON_MEDIA_USES_FFMPEG 1
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include "platform/foundation/NSError.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/media/CMTime.h"

struct SwrContext;

namespace media_ffmpeg {

struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// FFmpeg's message for an error code.
std::string errorText(int code);

// A timestamp in timeBase as an exact CMTime: at timescale timeBase.den when
// timeBase.num is 1, otherwise reduced to the least exact timescale.
CMTime timeFromTimestamp(int64_t timestamp, AVRational timeBase);
// A CMTime in timeBase units, rounded down so a frame starting at the time is
// found at or before it.
int64_t timestampFromTime(CMTime time, AVRational timeBase);

// Opens a media file and reads its stream information. Missing, empty,
// unreadable and non-media files fail with an error whose description a user
// can read (AVFoundationErrorDomain).
FormatContextPtr openMediaFile(const std::string& path, NSErrorPtr* error);

// Whether FFmpeg has a decoder for the stream and it is real audio or video
// (not cover art, not text rendered as video).
bool isDecodableMediaStream(const AVStream* stream);

// The display matrix, read and written in one place: its sign conventions
// differ between FFmpeg's command-line "rotate" tag and av_display_rotation_set,
// and the API changed after 5.1, so nothing else touches it.
// The upright transform of a video stream (identity without a quarter-turn matrix).
CGAffineTransform preferredTransformOfStream(const AVStream* stream, CGSize naturalSize);
// Attaches the display matrix for a preferred transform to a stream that is
// about to be written; the identity, or a transform that is not a quarter turn,
// attaches nothing. False when the side data cannot be allocated.
bool setPreferredTransformOfStream(AVStream* stream, CGAffineTransform preferredTransform);

// An AVFoundationErrorDomain error with the given texts.
NSErrorPtr makeError(long code, const std::string& description, const std::string& failureReason);

// The threads a decoder of width×height frames gets, at most ceiling (0: the
// usable cores; never more than them). One for frames up to 960×540 and for
// audio (no frame size); above that one per 640×360 of picture: four at 720p,
// nine at 1080p.
int decoderThreadCount(int width, int height, int ceiling = 0);

// A decoder for the stream, opened with decoderThreadCount(its frame size,
// threadCeiling) threads: pass 1 where only a frame or two is decoded.
CodecContextPtr openDecoder(const AVStream* stream, NSErrorPtr* error, int threadCeiling = 0);

// A resampler from one layout, format and rate to another, initialised, or
// null with FFmpeg's error code in *error. Mono reaches both channels of a
// stereo output at its own level: swresample would spread it at -3 dB each,
// whatever its centre mix level says.
struct ResamplerDeleter {
    void operator()(SwrContext* context) const;
};
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerDeleter>;
ResamplerPtr makeResampler(const AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate,
                           const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate, int* error = nullptr);

}  // namespace media_ffmpeg
