/*
 * Edits a track's timeline as an ordered list of segments, each pairing a source range with a
 * target range. An edit splits segments so that its boundaries fall between them, then inserts,
 * erases or resizes whole segments, and finally has tidyLocked recompute the start times and
 * advance the revision. Between those steps the target starts may be out of date, so the mutex is
 * held from the first change to the end of tidying. Properties that were not set are taken from
 * the first source track on the timeline.
 */
#include "platform/media/AVCompositionTrack.h"

#include <algorithm>

#include "platform/media/AVCompositionTimeMapping.h"

namespace {

NSErrorPtr insertionError(long code, const std::string& reason) {
    return NSError::make(AVFoundationErrorDomain, code, "The operation could not be completed", reason);
}

// The common gate for edits. A zero duration is refused too, so inserting, removing or scaling an
// empty range changes nothing and does not advance the revision.
bool isUsableRange(CMTimeRange range) {
    return CMTIME_IS_NUMERIC(range.start) && CMTIME_IS_NUMERIC(range.duration) && range.start.value >= 0 &&
           range.duration.value > 0;
}

CMTime targetEnd(const AVCompositionTrackSegment& segment) { return CMTimeRangeGetEnd(segment.timeMapping.target); }

// The part of `segment` inside `range`, or nothing.
std::optional<AVCompositionTrackSegment> clipped(const AVCompositionTrackSegment& segment, CMTimeRange range) {
    // The bounds of the piece come from the target timeline; the source range is then derived from
    // them. Touching or separate ranges have no overlap and give nothing.
    const CMTimeRange overlap = CMTimeRangeGetIntersection(segment.timeMapping.target, range);
    if (overlap.duration.value <= 0) return std::nullopt;
    AVCompositionTrackSegment piece = segment;
    piece.timeMapping.target = overlap;
    if (!segment.isEmpty()) {
        // Both ends go through the original mapping, which keeps the speed of the piece. A segment
        // playing source 10-18 s on target 0-4 s, clipped to 1-3 s, gets source 12-16 s.
        const CMTime sourceStart = AVCompositionSourceTimeForTargetTime(segment.timeMapping, overlap.start);
        const CMTime sourceEnd = AVCompositionSourceTimeForTargetTime(segment.timeMapping, CMTimeRangeGetEnd(overlap));
        piece.timeMapping.source = CMTimeRangeFromTimeToTime(sourceStart, sourceEnd);
    }
    return piece;
}

}  // namespace

AVCompositionTrackSegment AVCompositionTrackSegment::emptySegment(CMTimeRange targetRange) {
    AVCompositionTrackSegment segment;
    segment.timeMapping.source = kCMTimeRangeInvalid;
    segment.timeMapping.target = targetRange;
    return segment;
}

AVMutableCompositionTrack::AVMutableCompositionTrack(const std::shared_ptr<AVAsset>& composition,
                                                     CMPersistentTrackID trackID, AVMediaType mediaType) {
    asset_ = composition;
    trackID_ = trackID;
    mediaType_ = std::move(mediaType);
}

bool AVMutableCompositionTrack::insertTimeRange(CMTimeRange timeRange, const AVAssetTrackPtr& ofTrack, CMTime atTime,
                                                NSErrorPtr* error) {
    // The error pointer is optional. Each failure returns before the lock is taken, so a failed
    // insertion leaves the timeline as it was.
    auto fail = [error](long code, const std::string& reason) {
        if (error) *error = insertionError(code, reason);
        return false;
    };
    if (!ofTrack) return fail(AVErrorNoSourceTrack, "There is no source track to insert.");
    if (ofTrack->mediaType() != mediaType()) {
        return fail(AVErrorUnknown, "The source track's media type does not match the composition track.");
    }
    if (!isUsableRange(timeRange) || !CMTIME_IS_NUMERIC(atTime) || atTime.value < 0) {
        return fail(AVErrorUnknown, "The time range or insertion time is not valid.");
    }

    // What to insert, positioned from time zero.
    std::vector<AVCompositionTrackSegment> pieces;
    // The pieces are collected before this track's mutex is taken. compositionSegments() locks the
    // source track's mutex, and when a track is inserted into itself that is the same
    // non-recursive mutex, so collecting under the lock would deadlock. The returned copy also
    // stays stable while the timeline changes.
    if (auto composed = std::dynamic_pointer_cast<AVMutableCompositionTrack>(ofTrack)) {
        for (const auto& segment : composed->compositionSegments()) {
            if (auto piece = clipped(segment, timeRange)) pieces.push_back(*piece);
        }
    } else {
        const CMTime sourceEnd = std::min(CMTimeRangeGetEnd(timeRange), CMTimeRangeGetEnd(ofTrack->timeRange()));
        if (sourceEnd > timeRange.start) {
            AVCompositionTrackSegment piece;
            piece.sourceTrack = ofTrack;
            piece.sourceAsset = ofTrack->asset();
            piece.timeMapping.source = CMTimeRangeFromTimeToTime(timeRange.start, sourceEnd);
            // Equal source and target ranges mean normal speed. The target start is a placeholder,
            // since tidyLocked assigns the real one; only the duration carries over.
            piece.timeMapping.target = piece.timeMapping.source;
            pieces.push_back(piece);
        }
    }
    if (pieces.empty()) return fail(AVErrorNoDataCaptured, "The time range lies outside the source track.");

    {
        std::lock_guard lock(mutex_);
        const CMTime end = endLocked();
        // A gap before the insertion point becomes an empty segment, because segments must stay
        // contiguous. With the track ending at 5 s and atTime 8 s, an empty segment covers 5-8 s
        // and the pieces follow it.
        if (atTime > end) segments_.push_back(AVCompositionTrackSegment::emptySegment(CMTimeRangeFromTimeToTime(end, atTime)));
        // Makes atTime a segment boundary. Without the split, inserting at 4 s into a single 0-10
        // s segment would find no segment starting at or after 4 s and put the pieces at 10 s.
        splitLocked(atTime);
        auto at = std::find_if(segments_.begin(), segments_.end(), [atTime](const AVCompositionTrackSegment& s) {
            return s.timeMapping.target.start >= atTime;
        });
        // The list order places the pieces here. Their target starts, and those of the later
        // segments, are stale until tidyLocked lays them out again.
        segments_.insert(at, pieces.begin(), pieces.end());
        tidyLocked();
    }
    return true;
}

void AVMutableCompositionTrack::insertEmptyTimeRange(CMTimeRange timeRange) {
    if (!isUsableRange(timeRange)) return;
    std::lock_guard lock(mutex_);
    const CMTime end = endLocked();
    if (timeRange.start > end) {
        // Padding up to the start and the inserted range are both empty, so tidyLocked merges
        // them. With the end at 5 s, inserting 2 s at 8 s gives a single empty segment over 5-10
        // s.
        segments_.push_back(AVCompositionTrackSegment::emptySegment(CMTimeRangeFromTimeToTime(end, timeRange.start)));
    }
    splitLocked(timeRange.start);
    auto at = std::find_if(segments_.begin(), segments_.end(), [&](const AVCompositionTrackSegment& s) {
        return s.timeMapping.target.start >= timeRange.start;
    });
    segments_.insert(at, AVCompositionTrackSegment::emptySegment(timeRange));
    tidyLocked();
}

void AVMutableCompositionTrack::removeTimeRange(CMTimeRange timeRange) {
    if (!isUsableRange(timeRange)) return;
    std::lock_guard lock(mutex_);
    // Clamped to the track, so a range that starts at or past the end removes nothing and returns
    // before any split.
    const CMTime end = std::min(CMTimeRangeGetEnd(timeRange), endLocked());
    if (end <= timeRange.start) return;
    // After both splits a segment lies either wholly inside the range or wholly outside it, so
    // whole segments can be erased. Removing 3-5 s from one 0-10 s segment leaves 0-3 s and 5-10
    // s, and tidyLocked moves the second to 3-8 s.
    splitLocked(timeRange.start);
    splitLocked(end);
    std::erase_if(segments_, [&](const AVCompositionTrackSegment& s) {
        return s.timeMapping.target.start >= timeRange.start && targetEnd(s) <= end;
    });
    tidyLocked();
}

void AVMutableCompositionTrack::scaleTimeRange(CMTimeRange timeRange, CMTime toDuration) {
    if (!isUsableRange(timeRange) || !CMTIME_IS_NUMERIC(toDuration) || toDuration.value <= 0) return;
    std::lock_guard lock(mutex_);
    const CMTime start = timeRange.start;
    const CMTime end = std::min(CMTimeRangeGetEnd(timeRange), endLocked());
    if (end <= start) return;
    const CMTime oldDuration = CMTimeSubtract(end, start);
    // If the range was cut at the track's end, the new duration shrinks by the same ratio. Scaling
    // 4-8 s to 2 s on a track ending at 6 s leaves 2 s of the 4 s, so those 2 s become 1 s.
    const CMTime newDuration = oldDuration == timeRange.duration
                                   ? toDuration
                                   : AVCompositionScaleTime(toDuration, oldDuration, timeRange.duration);
    splitLocked(start);
    splitLocked(end);
    // New boundaries are scaled from the range's start, so the last one lands
    // exactly on start + newDuration.
    for (auto& segment : segments_) {
        const CMTime segmentStart = segment.timeMapping.target.start;
        const CMTime segmentEnd = targetEnd(segment);
        if (segmentStart < start || segmentEnd > end) continue;
        const CMTime newStart = AVCompositionScaleTime(CMTimeSubtract(segmentStart, start), newDuration, oldDuration);
        const CMTime newEnd = AVCompositionScaleTime(CMTimeSubtract(segmentEnd, start), newDuration, oldDuration);
        // Only the target duration changes; the source range stays, and that difference is the
        // speed change. Taking the difference of two scaled boundaries keeps rounding from adding
        // up over the segments. The start is left to tidyLocked, which also drops a segment whose
        // duration was rounded to zero.
        segment.timeMapping.target.duration = CMTimeSubtract(newEnd, newStart);
    }
    tidyLocked();
}

std::vector<AVCompositionTrackSegment> AVMutableCompositionTrack::compositionSegments() const {
    std::lock_guard lock(mutex_);
    return segments_;
}

std::vector<AVAssetTrackSegment> AVMutableCompositionTrack::segments() const {
    std::lock_guard lock(mutex_);
    // Copies just the base part of each segment, so the source asset and track are not in the
    // result. compositionSegments() keeps them.
    return {segments_.begin(), segments_.end()};
}

int AVMutableCompositionTrack::segmentIndexForTrackTime(CMTime time) const {
    std::lock_guard lock(mutex_);
    // The binary search relies on the ascending, contiguous starts that tidyLocked maintains.
    // Segment ends are exclusive: with segments 0-3 s and 3-8 s, time 3 s gives index 1, while 8 s
    // and negative times give -1.
    auto after = std::upper_bound(segments_.begin(), segments_.end(), time,
                                  [](CMTime t, const AVCompositionTrackSegment& s) {
                                      return t < s.timeMapping.target.start;
                                  });
    if (after == segments_.begin()) return -1;
    const auto index = int(after - segments_.begin()) - 1;
    return time < targetEnd(segments_[size_t(index)]) ? index : -1;
}

CMTimeRange AVMutableCompositionTrack::timeRange() const {
    std::lock_guard lock(mutex_);
    return CMTimeRangeMake(kCMTimeZero, endLocked());
}

CGSize AVMutableCompositionTrack::naturalSize() const {
    {
        // The lock is released before firstSourceTrack() is called, because that method takes the
        // same non-recursive mutex. naturalTimeScale() follows the same pattern.
        std::lock_guard lock(mutex_);
        if (naturalSizeSet_) return naturalSize_;
    }
    const auto source = firstSourceTrack();
    return source ? source->naturalSize() : CGSizeZero;
}

void AVMutableCompositionTrack::setNaturalSize(CGSize size) {
    std::lock_guard lock(mutex_);
    naturalSize_ = size;
    naturalSizeSet_ = true;
}

CGAffineTransform AVMutableCompositionTrack::preferredTransform() const {
    std::lock_guard lock(mutex_);
    return preferredTransform_;
}

void AVMutableCompositionTrack::setPreferredTransform(CGAffineTransform transform) {
    std::lock_guard lock(mutex_);
    preferredTransform_ = transform;
}

CMTimeScale AVMutableCompositionTrack::naturalTimeScale() const {
    {
        std::lock_guard lock(mutex_);
        if (naturalTimeScaleSet_) return naturalTimeScale_;
    }
    const auto source = firstSourceTrack();
    return source ? source->naturalTimeScale() : 600;
}

void AVMutableCompositionTrack::setNaturalTimeScale(CMTimeScale timescale) {
    std::lock_guard lock(mutex_);
    naturalTimeScale_ = timescale;
    naturalTimeScaleSet_ = true;
}

float AVMutableCompositionTrack::preferredVolume() const {
    std::lock_guard lock(mutex_);
    return preferredVolume_;
}

void AVMutableCompositionTrack::setPreferredVolume(float volume) {
    std::lock_guard lock(mutex_);
    preferredVolume_ = volume;
}

float AVMutableCompositionTrack::nominalFrameRate() const {
    const auto source = firstSourceTrack();
    return source ? source->nominalFrameRate() : 0;
}

float AVMutableCompositionTrack::estimatedDataRate() const {
    const auto source = firstSourceTrack();
    return source ? source->estimatedDataRate() : 0;
}

CMTime AVMutableCompositionTrack::minFrameDuration() const {
    const auto source = firstSourceTrack();
    return source ? source->minFrameDuration() : kCMTimeInvalid;
}

std::vector<CMFormatDescriptionRef> AVMutableCompositionTrack::formatDescriptions() const {
    std::vector<CMFormatDescriptionRef> descriptions;
    std::vector<const AVAssetTrack*> seen;
    // Iterates over a copy, so no lock is held while the source tracks are queried, and the copy
    // keeps those tracks alive. Several clips of one track query it once, and descriptions keep
    // the order of first appearance.
    for (const auto& segment : compositionSegments()) {
        if (!segment.sourceTrack || std::find(seen.begin(), seen.end(), segment.sourceTrack.get()) != seen.end()) {
            continue;
        }
        seen.push_back(segment.sourceTrack.get());
        for (const auto& description : segment.sourceTrack->formatDescriptions()) {
            if (std::find(descriptions.begin(), descriptions.end(), description) == descriptions.end()) {
                descriptions.push_back(description);
            }
        }
    }
    return descriptions;
}

// Skips empty segments, so a leading gap does not hide the source. The answer follows edits: once
// the first clip is removed, the next source supplies the derived properties. Null means that the
// track has no media.
AVAssetTrackPtr AVMutableCompositionTrack::firstSourceTrack() const {
    std::lock_guard lock(mutex_);
    for (const auto& segment : segments_) {
        if (segment.sourceTrack) return segment.sourceTrack;
    }
    return nullptr;
}

// The caller holds mutex_. The end of the last segment is the track's length only while the
// segments are contiguous, so read it before an edit starts moving them.
CMTime AVMutableCompositionTrack::endLocked() const {
    return segments_.empty() ? kCMTimeZero : targetEnd(segments_.back());
}

// The caller holds mutex_. A time on a boundary or outside the track changes nothing. Otherwise
// the time is strictly inside one segment, so both halves have a positive length and both
// optionals hold a value.
void AVMutableCompositionTrack::splitLocked(CMTime time) {
    for (size_t i = 0; i < segments_.size(); ++i) {
        const CMTimeRange target = segments_[i].timeMapping.target;
        if (time <= target.start || time >= CMTimeRangeGetEnd(target)) continue;
        const AVCompositionTrackSegment whole = segments_[i];
        auto first = clipped(whole, CMTimeRangeFromTimeToTime(target.start, time));
        auto second = clipped(whole, CMTimeRangeFromTimeToTime(time, CMTimeRangeGetEnd(target)));
        segments_[i] = *first;
        segments_.insert(segments_.begin() + std::ptrdiff_t(i) + 1, *second);
        return;
    }
}

// Restores the timeline's invariants after an edit: contiguous from zero, no segment without
// length, no two empty neighbours. Durations of 3 s media, 2 s empty, 1 s empty and 4 s media
// become 0-3 s, one empty 3-6 s and 6-10 s. The caller holds mutex_, and the order of the list
// decides the layout.
void AVMutableCompositionTrack::tidyLocked() {
    std::vector<AVCompositionTrackSegment> tidy;
    tidy.reserve(segments_.size());
    CMTime cursor = kCMTimeZero;
    for (auto& segment : segments_) {
        if (segment.timeMapping.target.duration.value <= 0) continue;
        if (segment.isEmpty() && !tidy.empty() && tidy.back().isEmpty()) {
            tidy.back().timeMapping.target.duration =
                CMTimeAdd(tidy.back().timeMapping.target.duration, segment.timeMapping.target.duration);
            cursor = targetEnd(tidy.back());
            continue;
        }
        segment.timeMapping.target.start = cursor;
        cursor = targetEnd(segment);
        tidy.push_back(std::move(segment));
    }
    segments_ = std::move(tidy);
    // Advanced after the new segments are in place and still under the lock. A reader that caches
    // segments should read revision() before copying them; in the other order it could file an old
    // copy under the new number.
    revision_.fetch_add(1);
}
