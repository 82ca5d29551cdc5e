#pragma once
// Instructions of a video composition: what to draw during a time range.
//
// AVVideoCompositionInstructionProtocol is what every compositor receives with a
// frame request; custom compositors subclass it with their own fields (the
// engine's instructions do) and keep its defaults: no post-processing, no
// tweening, no required tracks, no pass-through track. The built-in
// compositor's AVMutableVideoCompositionInstruction adds a background colour
// and layer instructions, the first one on top; it requires the tracks of its
// layers and allows post-processing (the Core Animation tool).
// Instructions are built on one thread and then read by renderers; not locked:
// a composition handed to a player or export holds copies (see copy()).
#include <memory>
#include <typeinfo>
#include <vector>

#include "platform/media/AVVideoCompositionLayerInstruction.h"
#include "platform/media/CMTime.h"

class AVVideoCompositionInstructionProtocol {
public:
    virtual ~AVVideoCompositionInstructionProtocol() = default;

    // An instruction equal to this one that later changes to this one do not
    // reach, for the composition a player or export takes. Empty for a class
    // that does not override it: its instructions never change once handed
    // over, so the composition shares them.
    virtual std::shared_ptr<AVVideoCompositionInstructionProtocol> copy() const {
        if (typeid(*this) != typeid(AVVideoCompositionInstructionProtocol)) return nullptr;
        return std::make_shared<AVVideoCompositionInstructionProtocol>(*this);
    }

    virtual CMTimeRange timeRange() const { return timeRange_; }
    virtual void setTimeRange(CMTimeRange timeRange) { timeRange_ = timeRange; }
    virtual bool enablePostProcessing() const { return enablePostProcessing_; }
    virtual void setEnablePostProcessing(bool enable) { enablePostProcessing_ = enable; }
    virtual bool containsTweening() const { return containsTweening_; }
    virtual void setContainsTweening(bool tweening) { containsTweening_ = tweening; }
    // The tracks whose frames the compositor needs for this instruction.
    virtual std::vector<CMPersistentTrackID> requiredSourceTrackIDs() const { return requiredSourceTrackIDs_; }
    virtual void setRequiredSourceTrackIDs(std::vector<CMPersistentTrackID> trackIDs) {
        requiredSourceTrackIDs_ = std::move(trackIDs);
    }
    // A track whose frames pass through unchanged, or kCMPersistentTrackID_Invalid.
    virtual CMPersistentTrackID passthroughTrackID() const { return passthroughTrackID_; }
    virtual void setPassthroughTrackID(CMPersistentTrackID trackID) { passthroughTrackID_ = trackID; }

protected:
    CMTimeRange timeRange_ = kCMTimeRangeZero;
    bool enablePostProcessing_ = false;
    bool containsTweening_ = false;
    std::vector<CMPersistentTrackID> requiredSourceTrackIDs_;
    CMPersistentTrackID passthroughTrackID_ = kCMPersistentTrackID_Invalid;
};

using AVVideoCompositionInstructionPtr = std::shared_ptr<AVVideoCompositionInstructionProtocol>;

// Opaque RGBA components in 0..1.
struct AVVideoCompositionColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

class AVMutableVideoCompositionInstruction : public AVVideoCompositionInstructionProtocol {
public:
    static std::shared_ptr<AVMutableVideoCompositionInstruction> videoCompositionInstruction() {
        return std::make_shared<AVMutableVideoCompositionInstruction>();
    }
    AVMutableVideoCompositionInstruction() {
        enablePostProcessing_ = true;
        containsTweening_ = true;
    }
    // With copies of its layer instructions.
    std::shared_ptr<AVVideoCompositionInstructionProtocol> copy() const override {
        auto copied = std::make_shared<AVMutableVideoCompositionInstruction>(*this);
        for (auto& layer : copied->layerInstructions_) {
            if (layer) layer = std::make_shared<AVMutableVideoCompositionLayerInstruction>(*layer);
        }
        return copied;
    }

    // Opaque black unless set.
    const AVVideoCompositionColor& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(AVVideoCompositionColor color) { backgroundColor_ = color; }

    const std::vector<std::shared_ptr<AVMutableVideoCompositionLayerInstruction>>& layerInstructions() const {
        return layerInstructions_;
    }
    void setLayerInstructions(std::vector<std::shared_ptr<AVMutableVideoCompositionLayerInstruction>> layers) {
        layerInstructions_ = std::move(layers);
    }

    // The layers' tracks, in layer order, unless set explicitly.
    std::vector<CMPersistentTrackID> requiredSourceTrackIDs() const override {
        if (!requiredSourceTrackIDs_.empty()) return requiredSourceTrackIDs_;
        std::vector<CMPersistentTrackID> trackIDs;
        for (const auto& layer : layerInstructions_) {
            if (layer) trackIDs.push_back(layer->trackID());
        }
        return trackIDs;
    }

private:
    AVVideoCompositionColor backgroundColor_;
    std::vector<std::shared_ptr<AVMutableVideoCompositionLayerInstruction>> layerInstructions_;
};
