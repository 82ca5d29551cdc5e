/*
 * Subtracts a clip's start from a time on the spliced line: for a clip from 2 s to 5 s, 3.5 s
 * gives 1.5 s.
 */
#include "tools/timeline/transitions/QNAssetSectionInfo.h"

CMTime QNAssetSectionInfo::getTimeInAsset(double seconds) const {
    const CMTime time = CMTimeMakeWithSeconds(seconds, endCMTime.timescale > 0 ? endCMTime.timescale : 600);
    if (time < beginCMTime || time > endCMTime) return kCMTimeInvalid;
    return CMTimeSubtract(time, beginCMTime);
}
