#pragma once
// A track of an asset: its media type, timing, geometry and format.
//
// The accessors are virtual so that composition tracks can compute them from
// their edits; a file track (made by AVURLAsset) answers from what it read when
// the asset loaded and never changes. A track keeps only a weak reference to its
// asset. All accessors are safe from any thread.
//
// Geometry of a video track: naturalSize() is the coded picture size with the
// sample aspect ratio applied to the width, before any rotation; frames are
// decoded in that orientation. preferredTransform() turns them upright (see
// AVAssetTrack.cpp for the display-matrix mapping).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/CGGeometry.h"
#include "platform/media/AVMetadataItem.h"
#include "platform/media/CMTime.h"

class AVAsset;

// Media types are texts. FFmpeg has an enum named AVMediaType, so the files of
// this folder that include FFmpeg define QUILLON_MEDIA_USES_FFMPEG first and
// the declarations here spell the type std::string.
#ifndef QUILLON_MEDIA_USES_FFMPEG
using AVMediaType = std::string;
#endif
inline const std::string AVMediaTypeVideo = "vide";
inline const std::string AVMediaTypeAudio = "soun";
inline const std::string AVMediaTypeText = "text";
inline const std::string AVMediaTypeMetadata = "meta";

using FourCharCode = uint32_t;
inline constexpr FourCharCode FourCC(const char (&code)[5]) {
    return (FourCharCode(uint8_t(code[0])) << 24) | (FourCharCode(uint8_t(code[1])) << 16) |
           (FourCharCode(uint8_t(code[2])) << 8) | FourCharCode(uint8_t(code[3]));
}
std::string FourCCString(FourCharCode code);

// What CMFormatDescription tells about a track's samples. Video subtypes are the
// sample-entry codes ('avc1', 'hvc1', 'mp4v', 'jpeg', 'png ', 'gif '), audio
// ones Core Audio's ('aac ', 'alac', 'lpcm', '.mp3', 'opus', 'ac-3').
struct CMFormatDescription {
    std::string mediaType;
    FourCharCode mediaSubType = 0;
    // Video: coded dimensions in pixels.
    int32_t width = 0;
    int32_t height = 0;
    // Audio.
    double sampleRate = 0;
    int32_t channelCount = 0;
};
using CMFormatDescriptionRef = std::shared_ptr<const CMFormatDescription>;
inline FourCharCode CMFormatDescriptionGetMediaSubType(const CMFormatDescriptionRef& description) {
    return description ? description->mediaSubType : 0;
}

// A piece of a track's timeline: media from source time range `source` plays
// during `target`. An empty segment (invalid source start) plays nothing.
struct AVAssetTrackSegment {
    CMTimeMapping timeMapping;
    bool isEmpty() const { return !CMTIME_IS_VALID(timeMapping.source.start); }
};

// Where a file track's samples are: the file and FFmpeg's stream index.
struct AVAssetTrackMediaLocation {
    std::string path;
    int streamIndex = -1;
};

class AVAssetTrack {
public:
    virtual ~AVAssetTrack() = default;

    virtual CMPersistentTrackID trackID() const { return trackID_; }
    virtual const std::string& mediaType() const { return mediaType_; }
    virtual bool isEnabled() const { return true; }
    // The asset, while someone else holds it.
    std::shared_ptr<AVAsset> asset() const { return asset_.lock(); }

    virtual CMTimeRange timeRange() const { return timeRange_; }
    virtual CMTimeScale naturalTimeScale() const { return naturalTimeScale_; }
    virtual CGSize naturalSize() const { return naturalSize_; }
    virtual CGAffineTransform preferredTransform() const { return preferredTransform_; }
    // Frames per second as the platform reports it: sample count over duration.
    virtual float nominalFrameRate() const { return nominalFrameRate_; }
    // Bits per second.
    virtual float estimatedDataRate() const { return estimatedDataRate_; }
    virtual CMTime minFrameDuration() const { return minFrameDuration_; }
    virtual float preferredVolume() const { return 1.0f; }
    virtual std::vector<CMFormatDescriptionRef> formatDescriptions() const { return formatDescriptions_; }
    virtual std::vector<AVAssetTrackSegment> segments() const;
    virtual std::vector<AVMetadataItemPtr> metadata() const { return metadata_; }

    // Audio tracks: sample rate in Hz and channel count (0 for video).
    double audioSampleRate() const;
    int32_t audioChannelCount() const;

    // The file and stream holding this track's samples; empty for tracks that
    // are not stored in one file (composition tracks).
    virtual std::optional<AVAssetTrackMediaLocation> mediaLocation() const { return location_; }

protected:
    AVAssetTrack() = default;
    friend class AVURLAsset;

    std::weak_ptr<AVAsset> asset_;
    CMPersistentTrackID trackID_ = kCMPersistentTrackID_Invalid;
    std::string mediaType_;
    CMTimeRange timeRange_ = kCMTimeRangeZero;
    CMTimeScale naturalTimeScale_ = 0;
    CGSize naturalSize_ = CGSizeZero;
    CGAffineTransform preferredTransform_ = CGAffineTransformIdentity;
    float nominalFrameRate_ = 0;
    float estimatedDataRate_ = 0;
    CMTime minFrameDuration_ = kCMTimeInvalid;
    std::vector<CMFormatDescriptionRef> formatDescriptions_;
    std::vector<AVMetadataItemPtr> metadata_;
    std::optional<AVAssetTrackMediaLocation> location_;
};

using AVAssetTrackPtr = std::shared_ptr<AVAssetTrack>;

// The transform that turns frames upright from FFmpeg's stream display matrix
// (nine 16.16 values). A missing matrix, or one that is not a quarter turn,
// gives the identity. Defined with the rest of the display-matrix handling in
// FFmpegSupport.cpp.
CGAffineTransform AVPreferredTransformFromDisplayMatrix(const int32_t* displayMatrix, CGSize naturalSize);
