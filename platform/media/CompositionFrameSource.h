#pragma once
// The decoded source frames of one video track of an asset, by composition time.
//
// For a composition track the time is carried through the track's segments (a
// scaled segment maps linearly) to a time in a source file's track, whose frame
// displayed at that time is returned as a BGRA pixel buffer in the track's
// natural (un-rotated) orientation. A plain file asset's track is its own single
// segment from time zero. Empty segments and times outside the track give no
// frame and no error.
//
// One VideoTrackDecoder is kept per source track for the life of the source, so
// walking the output frames in order decodes each source frame once, and a jump
// decodes from the previous key frame only. A source is used by one thread at a
// time (a compositor's or exporter's rendering queue). It follows edits of the
// composition: the segments are copied again when the track changes.
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/media/AVCompositionTrack.h"
#include "platform/media/CMTime.h"
#include "platform/media/CVPixelBuffer.h"

class AVAsset;
class AVMutableVideoComposition;
class VideoTrackDecoder;

class CompositionFrameSource {
public:
    struct Frame {
        CVPixelBufferRef pixelBuffer;
        // On the source track's timeline.
        CMTime sourceTime = kCMTimeInvalid;              // where the composition time landed
        CMTime sourcePresentationTime = kCMTimeInvalid;  // the frame shown then
        CMTime sourceFrameDuration = kCMTimeInvalid;
        AVCompositionTrackSegment segment;
    };

    // Empty, with an error, when the asset has no video track of that id.
    static std::unique_ptr<CompositionFrameSource> create(std::shared_ptr<AVAsset> asset,
                                                          CMPersistentTrackID trackID, NSErrorPtr* error);
    ~CompositionFrameSource();

    CMPersistentTrackID trackID() const { return trackID_; }

    // The frame at the composition time; empty without an error where the track
    // shows nothing, empty with an error when the source cannot be decoded.
    // The format is one of VideoTrackDecoder's: with video-range NV12, frames
    // that are not in that layout come as BGRA.
    std::optional<Frame> frameAtTime(CMTime compositionTime, NSErrorPtr* error,
                                     OSType pixelFormat = kCVPixelFormatType_32BGRA);

    // At most so many FFmpeg threads for the decoders opened from now on
    // (VideoTrackDecoder::open); 0, the default, leaves it to the frame size
    // and the machine.
    void setDecodingThreadCount(int threadCount) { decodingThreadCount_ = threadCount; }
    // Whether the decoders leave undecoded the source pictures no later
    // frame can show (VideoTrackDecoder::setPassesOverUnshownFrames): for a
    // reader that only goes forward or jumps. Default false.
    void setPassesOverUnshownFrames(bool passesOver);

    // Decoders opened so far (one per source track), for tests.
    size_t openDecoderCount() const { return decoders_.size(); }
    // Frames decoded by all decoders so far, for tests and benchmarks.
    int64_t decodedFrameCount() const;
    // Jumps of all decoders to a key frame so far, for tests and benchmarks.
    int64_t seekCount() const;

    // The times of the output frames of a video composition over a duration:
    // 0, frameDuration, 2 x frameDuration, ... while below the duration.
    // Empty when the frame duration is not a positive time.
    static std::vector<CMTime> outputFrameTimes(const AVMutableVideoComposition& videoComposition, CMTime duration);

private:
    struct Decoder {
        AVAssetTrackPtr sourceTrack;
        std::unique_ptr<VideoTrackDecoder> decoder;
    };

    CompositionFrameSource(std::shared_ptr<AVAsset> asset, AVAssetTrackPtr track);
    void refreshSegments();
    const AVCompositionTrackSegment* segmentAt(CMTime time);
    VideoTrackDecoder* decoderFor(const AVAssetTrackPtr& sourceTrack, NSErrorPtr* error);

    std::shared_ptr<AVAsset> asset_;
    AVAssetTrackPtr track_;
    std::shared_ptr<AVMutableCompositionTrack> compositionTrack_;
    CMPersistentTrackID trackID_ = kCMPersistentTrackID_Invalid;
    uint64_t segmentsRevision_ = 0;
    std::vector<AVCompositionTrackSegment> segments_;
    size_t lastSegmentIndex_ = 0;
    std::vector<Decoder> decoders_;
    int decodingThreadCount_ = 0;
    bool passesOverUnshownFrames_ = false;
};
