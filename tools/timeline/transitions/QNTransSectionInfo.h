#pragma once
// The effect slot between clip i (`from`) and clip i+1 (`to`): the chosen
// effect (empty until one is picked) and the overlap in which it plays,
// [beginCMTimeOfTrans, beginCMTimeOfTrans + durationOfCMTime). A zero length
// is a cut. `sequnce` is its identity, the same number as its button's tag.
#include "tools/timeline/transitions/QNAssetSectionInfo.h"
#include "tools/timeline/transitions/QNTransInfo.h"

#include <memory>

class QNTransSectionInfo : public QNSectionInfo {
public:
    int64_t sequnce = 0;
    std::shared_ptr<QNAssetSectionInfo> from;
    std::shared_ptr<QNAssetSectionInfo> to;
    std::shared_ptr<QNTransInfo> transInfo;
    CMTime beginCMTimeOfTrans = kCMTimeZero;
    CMTime durationOfCMTime = kCMTimeZero;
};
