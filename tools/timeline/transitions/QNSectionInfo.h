#pragma once
// The records of a splice: QNSectionInfo is the empty base of a clip
// (QNAssetSectionInfo) and of the effect slot between two neighbouring clips
// (QNTransSectionInfo). Made and changed on the main thread by the splice
// screens; a composition's instructions hold copies taken when it is built,
// so the rendering queues never read a record the main thread is changing.
class QNSectionInfo {
public:
    virtual ~QNSectionInfo() = default;
};
