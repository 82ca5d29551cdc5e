/*
 * Spells four-character codes as text, and derives a track's default segment and audio format from
 * the virtual accessors, so a subclass that overrides those gets matching answers.
 */
#include "platform/media/AVAssetTrack.h"

std::string FourCCString(FourCharCode code) {
    std::string text(4, ' ');
    // The highest byte comes first: 0x61766331 gives "avc1".
    for (int i = 0; i < 4; ++i) text[size_t(i)] = char((code >> (24 - 8 * i)) & 0xff);
    return text;
}

std::vector<AVAssetTrackSegment> AVAssetTrack::segments() const {
    const CMTimeRange range = timeRange();
    // An invalid or empty range gives no segments, not an empty one.
    if (!CMTIMERANGE_IS_VALID(range) || CMTIMERANGE_IS_EMPTY(range)) return {};
    return {AVAssetTrackSegment{CMTimeMapping{range, range}}};
}

double AVAssetTrack::audioSampleRate() const {
    for (const auto& description : formatDescriptions())
        if (description && description->mediaType == AVMediaTypeAudio) return description->sampleRate;
    return 0;
}

int32_t AVAssetTrack::audioChannelCount() const {
    for (const auto& description : formatDescriptions())
        if (description && description->mediaType == AVMediaTypeAudio) return description->channelCount;
    return 0;
}
