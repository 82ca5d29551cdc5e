#pragma once
// Decodes the frames of one video track of a file into pooled pixel buffers.
//
// A decoder owns its own demuxer and codec state, is used by one thread at a
// time, and is kept for the track's lifetime: it is never reopened to reach
// another time. frameAtTime(t) returns the frame displayed at track time t,
// which is the last frame whose presentation time is <= t (the first frame for
// t before it, the last frame for t after the end). Reading forward within a
// few frames keeps decoding; a jump backwards, or far ahead, seeks to the key
// frame at or before t and decodes forward from there. Frames keep the track's
// natural (un-rotated) orientation, at natural size unless a maximum size was
// set. Decoding runs FFmpeg's frame threads; conversion goes through swscale.
//
// Returned pixel buffers come from the decoder's pool and stay valid for as long
// as the caller holds them; holding many of them makes the pool grow. A frame
// that fails to decode is skipped; errors are returned only when no frame can be
// produced at all.
#include <memory>
#include <optional>

#include "platform/foundation/NSError.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/media/CMTime.h"
#include "platform/media/CVPixelBuffer.h"

class AVAssetTrack;

class VideoTrackDecoder {
public:
    struct Frame {
        CVPixelBufferRef pixelBuffer;
        CMTime presentationTime = kCMTimeInvalid;  // on the track's timeline
        CMTime duration = kCMTimeInvalid;
    };

    // outputFormat: kCVPixelFormatType_32BGRA, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, or
    // kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, which gives video-range
    // NV12 where that is the frame's own layout (8-bit 4:2:0, not scaled: the
    // values are copied, or for a BT.709 or full-range frame re-coded into
    // the BT.601 video range of the system's NV12, see
    // recodeAsVideoRangeBT601) and BGRA for every other frame.
    // threadCeiling: at most so many FFmpeg threads (0: the cores); the frame
    // size picks how many below that (decoderThreadCount). Each thread keeps
    // a picture of its own resident.
    static std::unique_ptr<VideoTrackDecoder> open(const AVAssetTrack& track, OSType outputFormat, NSErrorPtr* error,
                                                   int threadCeiling = 0);
    ~VideoTrackDecoder();

    std::optional<Frame> frameAtTime(CMTime trackTime, NSErrorPtr* error);
    // The frame after the one last returned (the first frame at the start);
    // empty at the end of the track, with no error.
    std::optional<Frame> nextFrame(NSErrorPtr* error);

    // The format of the frames returned from now on (one of open's).
    void setOutputFormat(OSType outputFormat);

    // Whether reaching a time leaves undecoded the pictures nothing refers
    // to that show before another picture at or before that time: neither
    // this call nor a later one forward returns them, and a walk back seeks
    // and decodes again (a player catching up with its clock, a seek
    // decoding on from a key frame). The frames returned are the same either
    // way; decodedFrameCount tells the difference. Default false.
    void setPassesOverUnshownFrames(bool passesOver);

    // Scales output frames to fit within maximumSize (aspect kept, never
    // enlarged); CGSizeZero restores natural size. Takes effect for frames
    // decoded after the call.
    void setMaximumSize(CGSize maximumSize);
    // The size of the frames returned from now on.
    CGSize outputSize() const;

    // The presentation time of the key frame a jump to trackTime decodes from:
    // the last indexed key frame at or before it. Invalid when the file has no
    // index of key frames, negative infinity before the first.
    CMTime keyFrameTimeAtOrBefore(CMTime trackTime) const;

    // Frames decoded since the decoder opened (benchmarks and tests).
    int64_t decodedFrameCount() const;
    // Seeks performed since the decoder opened.
    int64_t seekCount() const;

private:
    struct State;
    explicit VideoTrackDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
