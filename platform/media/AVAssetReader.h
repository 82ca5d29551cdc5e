#pragma once
// Reads decoded samples of an asset: frames of its video tracks (one track, or
// composed through a video composition) and audio of its tracks (one track,
// or mixed through an audio mix), over the reader's time range.
//
// - Outputs are added before startReading. Video outputs decode on a thread of
//   their own a frame ahead of copyNextSampleBuffer, so decoding overlaps
//   whatever the caller does with the frames (encoding, as a rule). Their
//   decoders run two threads each: enough to keep ahead of an encoder, and
//   each thread more would keep another picture resident.
// - copyNextSampleBuffer blocks until the next buffer is ready; it returns
//   empty at the end, after cancelReading, and when reading failed.
// - status: Reading after a successful start; Completed once every output has
//   returned its end; Failed (with error) when a source cannot be decoded or a
//   frame cannot be composed; Cancelled after cancelReading.
// - A reader is read once. Outputs may be read from different threads, each
//   output from one thread at a time.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/media/AVAssetReaderOutput.h"
#include "platform/media/CMTime.h"

class AVAsset;

enum class AVAssetReaderStatus { Unknown = 0, Reading, Completed, Failed, Cancelled };

class AVAssetReader : public std::enable_shared_from_this<AVAssetReader> {
public:
    // Empty, with an error, for a missing asset.
    static std::shared_ptr<AVAssetReader> assetReaderWithAsset(std::shared_ptr<AVAsset> asset, NSErrorPtr* error);
    explicit AVAssetReader(std::shared_ptr<AVAsset> asset);
    ~AVAssetReader();

    const std::shared_ptr<AVAsset>& asset() const { return asset_; }
    // The whole asset unless set (before startReading).
    CMTimeRange timeRange() const { return timeRange_; }
    void setTimeRange(CMTimeRange timeRange) { timeRange_ = timeRange; }

    bool canAddOutput(const AVAssetReaderOutputPtr& output) const;
    void addOutput(const AVAssetReaderOutputPtr& output);
    const std::vector<AVAssetReaderOutputPtr>& outputs() const { return outputs_; }

    bool startReading();
    void cancelReading();
    AVAssetReaderStatus status() const { return status_.load(); }
    NSErrorPtr error() const;

    // Called by outputs.
    void outputFailed(NSErrorPtr error);
    void outputEnded();

private:
    std::shared_ptr<AVAsset> asset_;
    CMTimeRange timeRange_;
    std::vector<AVAssetReaderOutputPtr> outputs_;
    std::atomic<AVAssetReaderStatus> status_{AVAssetReaderStatus::Unknown};
    std::atomic<int> endedOutputs_{0};
    mutable std::mutex errorMutex_;
    NSErrorPtr error_;
};

using AVAssetReaderPtr = std::shared_ptr<AVAssetReader>;
