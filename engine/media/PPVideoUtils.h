#pragma once
// Stateless operations over media assets: the geometry of an asset's video
// (display size, frame rate, orientation, rotation code and the transforms that
// turn a track upright), time texts, frame capture, first tracks, insertion of
// assets into compositions and the video composition that shows one upright,
// facts for the info tool, and metadata lists.
//
// The first video track of an asset is the first of its video tracks, and
// likewise for audio; an empty asset or an asset without such a track gives
// each operation's neutral result. Safe from any thread; capture blocks for
// the time one frame takes to decode.
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/CGGeometry.h"
#include "platform/media/AVMetadataItem.h"
#include "platform/media/CMTime.h"
#include "platform/media/CVPixelBuffer.h"

class AVAsset;
class AVAssetTrack;
class AVAssetImageGenerator;
class AVMutableComposition;
class AVMutableCompositionTrack;
class AVMutableVideoComposition;
class UIImage;
class UIView;

// How a video track is turned (QNRotationMode): 0 upright, 6 turned 90
// degrees, 4 turned 180, 5 turned 270.
#include "engine/gl/QNRotationMode.h"

class PPVideoUtils {
public:
    // Frame geometry.

    // The first video track's natural size, width and height exchanged for a
    // quarter turn; (0, 0) without one.
    static CGSize getSizeOfAsset(const std::shared_ptr<AVAsset>& asset);
    static float getFrameRateOfVideo(const std::shared_ptr<AVAsset>& asset);
    // The platform's image orientation: 0 up, 1 down (180), 2 left (90), 3 right (270).
    static int getOrientationForAsset(const std::shared_ptr<AVAsset>& asset);
    static QNRotationMode getRotationModeForAsset(const std::shared_ptr<AVAsset>& asset);

    // Rotation upright, then the scale, then the shift that puts the turned
    // frame's top-left corner at the origin (y axis down).
    static CGAffineTransform getScaleTransform(const std::shared_ptr<AVAssetTrack>& track, float scaleX, float scaleY);
    static CGAffineTransform getTransform(const std::shared_ptr<AVAssetTrack>& track);
    // Identity when the asset has no video track.
    static CGAffineTransform getTransformOfAssetForScale(const std::shared_ptr<AVAsset>& asset, float scale);
    static CGAffineTransform getTransformOfAsset(const std::shared_ptr<AVAsset>& asset);
    // The same for a y axis that points up (origin at the lower left).
    static CGAffineTransform getScaleTransformForLB(const std::shared_ptr<AVAssetTrack>& track, float scaleX,
                                                    float scaleY);
    static CGAffineTransform getTransformForLB(const std::shared_ptr<AVAssetTrack>& track);

    // Time text "m:ss.t", tenths cut; infinite and NaN count as 0.
    static std::string getTimeStrWithCentSecond(double seconds);

    // Frames: a generator for exact frames, turned upright, at most the display size.
    static std::shared_ptr<AVAssetImageGenerator> getImageGenerator(const std::shared_ptr<AVAsset>& asset);
    // Fills the view with a thumbnail strip in the background, through a
    // generator of its own (widgets/trimming/PPThumbnailStrip). Main thread.
    static void addFrames(const std::shared_ptr<AVAsset>& asset, const std::shared_ptr<UIView>& view);
    // The upright BGRA frame at the time, or empty.
    static CVPixelBufferRef capturePixelBufferFromVideo(const std::shared_ptr<AVAsset>& asset, CMTime time);
    // The same frame as an image; nil when there is no frame at that time.
    static std::shared_ptr<const UIImage> captureImageFromVideo(const std::shared_ptr<AVAsset>& asset, CMTime time);

    // Tracks and compositions.
    static std::shared_ptr<AVAssetTrack> firstVideoTrack(const std::shared_ptr<AVAsset>& asset);
    static std::shared_ptr<AVAssetTrack> firstAudioTrack(const std::shared_ptr<AVAsset>& asset);

    // A new video track (trackID 0: chosen by the composition) holding the
    // asset's first video track over [0, duration) at atTime; the track stays
    // empty when the asset has no video. Empty only when the composition is
    // missing or the id is taken.
    static std::shared_ptr<AVMutableCompositionTrack> addVideoAsset(const std::shared_ptr<AVAsset>& asset,
                                                                    const std::shared_ptr<AVMutableComposition>& composition,
                                                                    CMTime atTime, CMPersistentTrackID trackID);
    static std::shared_ptr<AVMutableCompositionTrack> addVideoAsset(const std::shared_ptr<AVAsset>& asset,
                                                                    const std::shared_ptr<AVMutableComposition>& composition,
                                                                    CMPersistentTrackID trackID);
    static std::shared_ptr<AVMutableCompositionTrack> addVideoAsset(const std::shared_ptr<AVAsset>& asset,
                                                                    const std::shared_ptr<AVMutableComposition>& composition);
    static std::shared_ptr<AVMutableCompositionTrack> addAudioAsset(const std::shared_ptr<AVAsset>& asset,
                                                                    const std::shared_ptr<AVMutableComposition>& composition,
                                                                    CMTime atTime, CMPersistentTrackID trackID);
    static std::shared_ptr<AVMutableCompositionTrack> addAudioAsset(const std::shared_ptr<AVAsset>& asset,
                                                                    const std::shared_ptr<AVMutableComposition>& composition,
                                                                    CMPersistentTrackID trackID);
    static std::shared_ptr<AVMutableCompositionTrack> addAudioAsset(const std::shared_ptr<AVAsset>& asset,
                                                                    const std::shared_ptr<AVMutableComposition>& composition);

    // When the asset has a video track: makes `track` a new video track of the
    // composition if it is empty, then inserts the range of the asset's first
    // video track at atTime. Nothing without a video track.
    static void addVidToCompositionTrack(std::shared_ptr<AVMutableCompositionTrack>& track,
                                         const std::shared_ptr<AVMutableComposition>& composition,
                                         CMTimeRange timeRange, const std::shared_ptr<AVAsset>& asset, CMTime atTime);
    static void addAudioToCompositionTrack(std::shared_ptr<AVMutableCompositionTrack>& track,
                                           const std::shared_ptr<AVMutableComposition>& composition,
                                           CMTimeRange timeRange, const std::shared_ptr<AVAsset>& asset,
                                           CMTime atTime);

    // A video composition of renderSize frames, one every frameDuration, with one
    // instruction over the whole composition (opaque black background) showing
    // the composition's first video track turned upright as sourceVideoTrack is
    // (getTransform); no layer when either track is missing.
    static std::shared_ptr<AVMutableVideoComposition> uprightVideoComposition(
        const std::shared_ptr<AVMutableComposition>& composition, const std::shared_ptr<AVAssetTrack>& sourceVideoTrack,
        CGSize renderSize, CMTime frameDuration);

    // Facts for the info tool.
    // Bits per second of the first video track; 0 without one.
    static double getBps(const std::shared_ptr<AVAsset>& asset);
    // "avc1", with ", aac " (the audio track's code) appended when there is audio.
    static std::string parseVidCodecType(const std::shared_ptr<AVAsset>& asset);

    // Metadata.
    // Nothing for a missing list; the first item with an equal key space and key
    // takes the value; otherwise a new item is appended.
    static void addMetadataItem(std::vector<std::shared_ptr<AVMetadataItem>>* items, const AVMetadataKeySpace& keySpace,
                                const AVMetadataKey& key, const AVMetadataValue& value);
    // Copies of the old items in order; each new item's value goes to every item
    // with its key, whatever the key space, and the new item is appended unless
    // one of those shares its key space. The inputs are not changed.
    static std::vector<std::shared_ptr<AVMetadataItem>> mergeMetadata(
        const std::vector<std::shared_ptr<AVMetadataItem>>& newItems,
        const std::vector<std::shared_ptr<AVMetadataItem>>* oldItems);
};
