/*
 * Reads facts from an asset's first video and audio tracks, builds the transforms and compositions
 * that show clips upright, takes single frames and merges metadata lists. Nothing is kept between
 * calls: the state lives in the tracks, compositions and lists the caller passes in. A video's
 * turn is read from its track's preferred transform and sorted into one of four cases, and the
 * sizes, codes and matrices follow from that case. To build an edit, insert the clips first and
 * call uprightVideoComposition afterwards, because it reads the composition's duration and first
 * video track at that moment.
 */
#include "engine/media/PPVideoUtils.h"

#include "engine/media/PPImageUtils.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <numbers>

#include "engine/media/PPImageUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositionLayerInstruction.h"

namespace {

// Turns in steps of 90 degrees, where Quarter is a rotation by +pi/2. None also covers a missing
// track and any transform that matches no other case.
enum class QuarterTurn { None, Quarter, Half, ThreeQuarters };

// Exact comparisons: the preferred transforms of turned videos hold exact 0 and +/-1.
QuarterTurn quarterTurnOf(const CGAffineTransform& t) {
    // Only two terms are tested and the translation is ignored, so a = 0, b = 1, c = -1, d = 0 is
    // Quarter whatever its shift. A mirror (a = -1, d = 1) or a 45 degree turn falls through to
    // None.
    if (t.b == 1 && t.c == -1) return QuarterTurn::Quarter;
    if (t.a == -1 && t.d == -1) return QuarterTurn::Half;
    if (t.b == -1 && t.c == 1) return QuarterTurn::ThreeQuarters;
    return QuarterTurn::None;
}

QuarterTurn quarterTurnOf(const std::shared_ptr<AVAssetTrack>& track) {
    return track ? quarterTurnOf(track->preferredTransform()) : QuarterTurn::None;
}

// Combines rotation, then scale, then shift. Rotating about the origin moves the picture to
// negative coordinates, and the offset, given in unscaled pixels, brings its corner back to (0,
// 0).
CGAffineTransform rotateScaleShift(double angle, CGPoint offset, float scaleX, float scaleY) {
    CGAffineTransform t = CGAffineTransformMakeRotation(angle);
    t = CGAffineTransformConcat(t, CGAffineTransformMakeScale(scaleX, scaleY));
    // The shift is applied after the scale, so it has to be scaled too: an offset of 1080 at scale
    // 0.5 must move the half-size picture by 540.
    return CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(offset.x * scaleX, offset.y * scaleY));
}

// Null stands for both a null asset and an asset without a track of this type, so callers need a
// single test.
std::shared_ptr<AVAssetTrack> firstTrack(const std::shared_ptr<AVAsset>& asset, const AVMediaType& type) {
    if (!asset) return nullptr;
    const auto tracks = asset->tracksWithMediaType(type);
    return tracks.empty() ? nullptr : tracks.front();
}

// Adds a new track on each call and fills it with the asset's whole duration, starting at atTime.
// The track is returned, and stays in the composition, even when the asset has nothing of this
// type to insert.
std::shared_ptr<AVMutableCompositionTrack> addAsset(const AVMediaType& type, const std::shared_ptr<AVAsset>& asset,
                                                    const std::shared_ptr<AVMutableComposition>& composition,
                                                    CMTime atTime, CMPersistentTrackID trackID) {
    if (!composition) return nullptr;
    auto track = composition->addMutableTrackWithMediaType(type, trackID);
    const auto source = firstTrack(asset, type);
    if (track && source) {
        // Errors are not examined: a failed insert leaves the track empty, which callers handle.
        track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, asset->duration()), source, atTime, nullptr);
    }
    return track;
}

// Appends to the caller's track, creating it on first use and handing it back through the
// reference. Joining clips therefore means passing the same variable each time, with atTime moved
// on by the length already inserted.
void addToCompositionTrack(const AVMediaType& type, std::shared_ptr<AVMutableCompositionTrack>& track,
                           const std::shared_ptr<AVMutableComposition>& composition, CMTimeRange timeRange,
                           const std::shared_ptr<AVAsset>& asset, CMTime atTime) {
    // The source is looked up before a track is made, so an asset without this media type leaves
    // no empty track behind, unlike addAsset.
    const auto source = firstTrack(asset, type);
    if (!source || !composition) return;
    if (!track) track = composition->addMutableTrackWithMediaType(type, kCMPersistentTrackID_Invalid);
    if (track) track->insertTimeRange(timeRange, source, atTime, nullptr);
}

// Uses the first format description only, or code 0 when there is none. The track must not be
// null.
std::string subtypeOf(const std::shared_ptr<AVAssetTrack>& track) {
    const auto descriptions = track->formatDescriptions();
    return FourCCString(descriptions.empty() ? 0 : CMFormatDescriptionGetMediaSubType(descriptions.front()));
}

// Carries over the key space, key, value and language tag, and nothing else the item may hold.
std::shared_ptr<AVMutableMetadataItem> mutableCopy(const AVMetadataItem& item) {
    auto copy = AVMutableMetadataItem::metadataItem();
    copy->setKeySpace(item.keySpace());
    copy->setKey(item.key());
    copy->setValue(item.value());
    copy->setExtendedLanguageTag(item.extendedLanguageTag());
    return copy;
}

// Gives the item in the list a new value, copying it first when it cannot be changed.
void setValueInList(std::shared_ptr<AVMetadataItem>& slot, const AVMetadataValue& value) {
    // An item that is already mutable is changed in place, so every holder of the same pointer
    // sees the new value. Otherwise only this list's slot is redirected to a copy. The slot must
    // not be null.
    if (auto mutableItem = std::dynamic_pointer_cast<AVMutableMetadataItem>(slot)) {
        mutableItem->setValue(value);
        return;
    }
    auto copy = mutableCopy(*slot);
    copy->setValue(value);
    slot = copy;
}

}  // namespace

// The size as displayed: a 1920 x 1080 track with a quarter turn either way gives 1080 x 1920.
// Without a video track the result is zero.
CGSize PPVideoUtils::getSizeOfAsset(const std::shared_ptr<AVAsset>& asset) {
    const auto track = firstVideoTrack(asset);
    if (!track) return CGSizeZero;
    const CGSize natural = track->naturalSize();
    const QuarterTurn turn = quarterTurnOf(track);
    if (turn == QuarterTurn::Quarter || turn == QuarterTurn::ThreeQuarters) return {natural.height, natural.width};
    return natural;
}

float PPVideoUtils::getFrameRateOfVideo(const std::shared_ptr<AVAsset>& asset) {
    const auto track = firstVideoTrack(asset);
    return track ? track->nominalFrameRate() : 0;
}

// These codes differ from those of getRotationModeForAsset for the same turn (Quarter is 2 here
// and 6 there), so the two results can't be interchanged. 0 also stands for no video track.
int PPVideoUtils::getOrientationForAsset(const std::shared_ptr<AVAsset>& asset) {
    switch (quarterTurnOf(firstVideoTrack(asset))) {
    case QuarterTurn::Quarter: return 2;
    case QuarterTurn::Half: return 1;
    case QuarterTurn::ThreeQuarters: return 3;
    case QuarterTurn::None: break;
    }
    return 0;
}

QNRotationMode PPVideoUtils::getRotationModeForAsset(const std::shared_ptr<AVAsset>& asset) {
    switch (quarterTurnOf(firstVideoTrack(asset))) {
    case QuarterTurn::Quarter: return 6;
    case QuarterTurn::Half: return 4;
    case QuarterTurn::ThreeQuarters: return 5;
    case QuarterTurn::None: break;
    }
    return 0;
}

// Maps the track's stored pixels to an upright, scaled picture whose corner is at the origin. The
// track's own translation is not used; the shift is worked out again from its natural size. A null
// track gives a plain scale.
CGAffineTransform PPVideoUtils::getScaleTransform(const std::shared_ptr<AVAssetTrack>& track, float scaleX,
                                                  float scaleY) {
    const CGSize size = track ? track->naturalSize() : CGSizeZero;
    switch (quarterTurnOf(track)) {
    // The rotation sends (x, y) to (-y, x), so x needs the height added. For 1920 x 1080 at scale
    // 1, (0, 0) lands on (1080, 0) and (1920, 1080) on (0, 1920), which fills a 1080 x 1920 frame.
    case QuarterTurn::Quarter: return rotateScaleShift(std::numbers::pi / 2, {size.height, 0}, scaleX, scaleY);
    case QuarterTurn::Half: return rotateScaleShift(std::numbers::pi, {size.width, size.height}, scaleX, scaleY);
    case QuarterTurn::ThreeQuarters:
        // Here (x, y) goes to (y, -x), so it is y that needs shifting, by the width.
        return rotateScaleShift(3 * std::numbers::pi / 2, {0, size.width}, scaleX, scaleY);
    case QuarterTurn::None: break;
    }
    return rotateScaleShift(0, {0, 0}, scaleX, scaleY);
}

CGAffineTransform PPVideoUtils::getTransform(const std::shared_ptr<AVAssetTrack>& track) {
    return getScaleTransform(track, 1, 1);
}

// Without a video track this is the identity whatever the scale, while getScaleTransform still
// scales when its track is null.
CGAffineTransform PPVideoUtils::getTransformOfAssetForScale(const std::shared_ptr<AVAsset>& asset, float scale) {
    const auto track = firstVideoTrack(asset);
    return track ? getScaleTransform(track, scale, scale) : CGAffineTransformIdentity;
}

CGAffineTransform PPVideoUtils::getTransformOfAsset(const std::shared_ptr<AVAsset>& asset) {
    return getTransformOfAssetForScale(asset, 1);
}

// Differs from getScaleTransform only in the two sideways cases, which rotate the opposite way and
// so exchange their offsets. The half turn and the unturned case are the same in both.
CGAffineTransform PPVideoUtils::getScaleTransformForLB(const std::shared_ptr<AVAssetTrack>& track, float scaleX,
                                                       float scaleY) {
    const CGSize size = track ? track->naturalSize() : CGSizeZero;
    switch (quarterTurnOf(track)) {
    case QuarterTurn::Quarter: return rotateScaleShift(-std::numbers::pi / 2, {0, size.width}, scaleX, scaleY);
    case QuarterTurn::Half: return rotateScaleShift(std::numbers::pi, {size.width, size.height}, scaleX, scaleY);
    case QuarterTurn::ThreeQuarters: return rotateScaleShift(std::numbers::pi / 2, {size.height, 0}, scaleX, scaleY);
    case QuarterTurn::None: break;
    }
    return rotateScaleShift(0, {0, 0}, scaleX, scaleY);
}

CGAffineTransform PPVideoUtils::getTransformForLB(const std::shared_ptr<AVAssetTrack>& track) {
    return getScaleTransformForLB(track, 1, 1);
}

std::string PPVideoUtils::getTimeStrWithCentSecond(double seconds) {
    // Negative times would print as "0:-2.5"; they show as zero instead.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Converting a double beyond the range of int is undefined, so the value is capped before the
    // cast below.
    seconds = std::min(seconds, double(std::numeric_limits<int>::max()));
    const int whole = int(std::floor(seconds));
    const int tenths = int(std::floor((seconds - whole) * 10));
    char text[32];
    std::snprintf(text, sizeof text, "%i:%.2i.%i", whole / 60, whole % 60, tenths);
    return text;
}

std::shared_ptr<AVAssetImageGenerator> PPVideoUtils::getImageGenerator(const std::shared_ptr<AVAsset>& asset) {
    auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
    // Zero tolerance on both sides asks for the frame at the exact time; otherwise the generator
    // may return a nearby one that is quicker to decode.
    generator->setRequestedTimeToleranceBefore(kCMTimeZero);
    generator->setRequestedTimeToleranceAfter(kCMTimeZero);
    generator->setAppliesPreferredTrackTransform(true);
    // The limit has to be the displayed size, because the track transform is applied to the frame.
    // The stored size would shrink a sideways video.
    generator->setMaximumSize(getSizeOfAsset(asset));
    return generator;
}

CVPixelBufferRef PPVideoUtils::capturePixelBufferFromVideo(const std::shared_ptr<AVAsset>& asset, CMTime time) {
    if (!asset) return nullptr;
    return getImageGenerator(asset)->copyPixelBufferAtTime(time, nullptr, nullptr);
}

std::shared_ptr<const UIImage> PPVideoUtils::captureImageFromVideo(const std::shared_ptr<AVAsset>& asset, CMTime time) {
    // A failed capture passes a null buffer on, and the image helper answers failures with nil.
    return PPImageUtils::imageWithImageBuffer(capturePixelBufferFromVideo(asset, time));
}

std::shared_ptr<AVAssetTrack> PPVideoUtils::firstVideoTrack(const std::shared_ptr<AVAsset>& asset) {
    return firstTrack(asset, AVMediaTypeVideo);
}

std::shared_ptr<AVAssetTrack> PPVideoUtils::firstAudioTrack(const std::shared_ptr<AVAsset>& asset) {
    return firstTrack(asset, AVMediaTypeAudio);
}

std::shared_ptr<AVMutableCompositionTrack> PPVideoUtils::addVideoAsset(
    const std::shared_ptr<AVAsset>& asset, const std::shared_ptr<AVMutableComposition>& composition, CMTime atTime,
    CMPersistentTrackID trackID) {
    return addAsset(AVMediaTypeVideo, asset, composition, atTime, trackID);
}

std::shared_ptr<AVMutableCompositionTrack> PPVideoUtils::addVideoAsset(
    const std::shared_ptr<AVAsset>& asset, const std::shared_ptr<AVMutableComposition>& composition,
    CMPersistentTrackID trackID) {
    return addAsset(AVMediaTypeVideo, asset, composition, kCMTimeZero, trackID);
}

std::shared_ptr<AVMutableCompositionTrack> PPVideoUtils::addVideoAsset(
    const std::shared_ptr<AVAsset>& asset, const std::shared_ptr<AVMutableComposition>& composition) {
    // The invalid ID lets the composition choose an unused track ID itself.
    return addAsset(AVMediaTypeVideo, asset, composition, kCMTimeZero, kCMPersistentTrackID_Invalid);
}

std::shared_ptr<AVMutableCompositionTrack> PPVideoUtils::addAudioAsset(
    const std::shared_ptr<AVAsset>& asset, const std::shared_ptr<AVMutableComposition>& composition, CMTime atTime,
    CMPersistentTrackID trackID) {
    return addAsset(AVMediaTypeAudio, asset, composition, atTime, trackID);
}

std::shared_ptr<AVMutableCompositionTrack> PPVideoUtils::addAudioAsset(
    const std::shared_ptr<AVAsset>& asset, const std::shared_ptr<AVMutableComposition>& composition,
    CMPersistentTrackID trackID) {
    return addAsset(AVMediaTypeAudio, asset, composition, kCMTimeZero, trackID);
}

std::shared_ptr<AVMutableCompositionTrack> PPVideoUtils::addAudioAsset(
    const std::shared_ptr<AVAsset>& asset, const std::shared_ptr<AVMutableComposition>& composition) {
    return addAsset(AVMediaTypeAudio, asset, composition, kCMTimeZero, kCMPersistentTrackID_Invalid);
}

void PPVideoUtils::addVidToCompositionTrack(std::shared_ptr<AVMutableCompositionTrack>& track,
                                            const std::shared_ptr<AVMutableComposition>& composition,
                                            CMTimeRange timeRange, const std::shared_ptr<AVAsset>& asset,
                                            CMTime atTime) {
    addToCompositionTrack(AVMediaTypeVideo, track, composition, timeRange, asset, atTime);
}

void PPVideoUtils::addAudioToCompositionTrack(std::shared_ptr<AVMutableCompositionTrack>& track,
                                              const std::shared_ptr<AVMutableComposition>& composition,
                                              CMTimeRange timeRange, const std::shared_ptr<AVAsset>& asset,
                                              CMTime atTime) {
    addToCompositionTrack(AVMediaTypeAudio, track, composition, timeRange, asset, atTime);
}

// Describes how to render the composition upright with one instruction over its whole length. The
// composition must not be null. The transform is unscaled, so renderSize should match the source's
// displayed size, as getSizeOfAsset gives it.
std::shared_ptr<AVMutableVideoComposition> PPVideoUtils::uprightVideoComposition(
    const std::shared_ptr<AVMutableComposition>& composition, const std::shared_ptr<AVAssetTrack>& sourceVideoTrack,
    CGSize renderSize, CMTime frameDuration) {
    auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
    instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, composition->duration()));
    const auto tracks = composition->tracksWithMediaType(AVMediaTypeVideo);
    // Only the first video track gets a layer instruction. If it or the source track is missing,
    // the instruction keeps its time range but has no layers.
    if (!tracks.empty() && sourceVideoTrack) {
        auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(tracks.front());
        // The turn is taken from the source track because the insert helpers here don't copy a
        // preferred transform to the composition's track. Set at time zero with no later change,
        // it holds for the whole instruction.
        layer->setTransform(getTransform(sourceVideoTrack), kCMTimeZero);
        instruction->setLayerInstructions({layer});
    }
    auto videoComposition = AVMutableVideoComposition::videoComposition();
    videoComposition->setRenderSize(renderSize);
    videoComposition->setFrameDuration(frameDuration);
    videoComposition->setInstructions({instruction});
    return videoComposition;
}

double PPVideoUtils::getBps(const std::shared_ptr<AVAsset>& asset) {
    const auto track = firstVideoTrack(asset);
    return track ? track->estimatedDataRate() : 0;
}

// Gives the video code and then the audio code, for example "avc1, mp4a". An asset with neither
// track gives an empty string.
std::string PPVideoUtils::parseVidCodecType(const std::shared_ptr<AVAsset>& asset) {
    std::string text;
    if (const auto video = firstVideoTrack(asset)) text = subtypeOf(video);
    if (const auto audio = firstAudioTrack(asset)) text += ", " + subtypeOf(audio);
    return text;
}

// Sets a value by key space and key together: the first match is updated and the search stops,
// otherwise a new item is appended. Null entries are skipped.
void PPVideoUtils::addMetadataItem(std::vector<std::shared_ptr<AVMetadataItem>>* items,
                                   const AVMetadataKeySpace& keySpace, const AVMetadataKey& key,
                                   const AVMetadataValue& value) {
    if (!items) return;
    for (auto& item : *items) {
        if (item && item->keySpace() == keySpace && item->key() == key) {
            setValueInList(item, value);
            return;
        }
    }
    auto item = AVMutableMetadataItem::metadataItem();
    item->setKeySpace(keySpace);
    item->setKey(key);
    item->setValue(value);
    items->push_back(item);
}

// Old items come first, followed by new ones that had no counterpart. The result holds only
// copies, so the updates below never reach the caller's items. A null old list counts as empty.
std::vector<std::shared_ptr<AVMetadataItem>> PPVideoUtils::mergeMetadata(
    const std::vector<std::shared_ptr<AVMetadataItem>>& newItems,
    const std::vector<std::shared_ptr<AVMetadataItem>>* oldItems) {
    std::vector<std::shared_ptr<AVMetadataItem>> merged;
    if (oldItems) {
        for (const auto& item : *oldItems) {
            if (item) merged.push_back(mutableCopy(*item));
        }
    }
    for (const auto& newItem : newItems) {
        if (!newItem) continue;
        bool sameKeySpaceFound = false;
        for (auto& item : merged) {
            if (item->key() != newItem->key()) continue;
            // The value goes to every item with this key, whatever its key space. If the old list
            // has the key only in space A and the new item is in B, A's value changes and B is
            // appended as well.
            setValueInList(item, newItem->value());
            sameKeySpaceFound = sameKeySpaceFound || item->keySpace() == newItem->keySpace();
        }
        // Appended items are searched for later new items too, so when the new list repeats a key
        // space and key, one entry remains with the last value.
        if (!sameKeySpaceFound) merged.push_back(mutableCopy(*newItem));
    }
    return merged;
}
