#include "platform/media/AVAssetTrack.h"

#include <cmath>

std::string FourCCString(FourCharCode code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[size_t(i)] = char((code >> (24 - 8 * i)) & 0xff);
    return text;
}

std::vector<AVAssetTrackSegment> AVAssetTrack::segments() const {
    const CMTimeRange range = timeRange();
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

// FFmpeg exports the QuickTime track header matrix unchanged: elements 0, 1, 3
// and 4 are the a, b, c, d of x' = a*x + c*y, y' = b*x + d*y, in 16.16 fixed
// point. We read them directly rather than through av_display_rotation_get,
// whose angle sign is the opposite of the command-line "rotate" tag and has
// changed between FFmpeg versions. Only quarter turns are kept, snapped to the
// exact values, and the translation is the one that keeps a w x h frame in the
// positive quadrant (the platform's: 90 -> (h, 0), 180 -> (w, h), 270 -> (0, w)).
CGAffineTransform AVPreferredTransformFromDisplayMatrix(const int32_t* displayMatrix, CGSize naturalSize) {
    if (!displayMatrix) return CGAffineTransformIdentity;
    auto unit = [](int32_t fixed) { return int(std::lround(double(fixed) / 65536.0)); };
    const int a = unit(displayMatrix[0]);
    const int b = unit(displayMatrix[1]);
    const int c = unit(displayMatrix[3]);
    const int d = unit(displayMatrix[4]);
    const CGFloat width = naturalSize.width;
    const CGFloat height = naturalSize.height;
    if (a == 0 && b == 1 && c == -1 && d == 0) return {0, 1, -1, 0, height, 0};
    if (a == -1 && b == 0 && c == 0 && d == -1) return {-1, 0, 0, -1, width, height};
    if (a == 0 && b == -1 && c == 1 && d == 0) return {0, -1, 1, 0, 0, width};
    return CGAffineTransformIdentity;
}
