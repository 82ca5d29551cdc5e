#pragma once
// Exports an asset (as a rule a composition) to a movie file: H.264 (libx264)
// and AAC, drawn through its video composition (its custom compositor or the
// built-in one; without one, the tracks as they would be shown upright) and
// mixed through its audio mix, over timeRange, with the preset's settings.
//
// - Decoding and composing (the reader's thread), encoding (the writer's
//   threads) and moving buffers between them (two pump threads) overlap.
// - status: Unknown -> Waiting (exportAsynchronously called) -> Exporting ->
//   Completed, Failed or Cancelled. progress (0 to 1) follows the time
//   written. The completion handler runs once, on a global queue.
// - The file appears under outputURL only when the export completed (see
//   AVAssetWriter). A target that exists already, an unwritable folder, a full
//   disk or file-size limit, or a source that cannot be read end in Failed with
//   an error whose failure reason the user can read.
// - cancelExport stops reading and writing at once, removes the partial file,
//   and the completion handler finds status Cancelled.
// - Properties are set before exportAsynchronouslyWithCompletionHandler.
// - A video composition's animationTool is drawn over each frame by the
//   renderer installed with AVVideoCompositionSetAnimationToolRenderer (see
//   AVAssetReaderOutput.h).
#include "platform/media/AVAudioMix.h"
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/media/AVAssetExportSessionPresets.h"
#include "platform/media/AVAssetWriter.h"
#include "platform/media/AVMetadataItem.h"
#include "platform/media/CMTime.h"

class AVAsset;
class AVAssetReader;
class AVMutableVideoComposition;
class AVMutableAudioMix;

enum class AVAssetExportSessionStatus { Unknown = 0, Waiting, Exporting, Completed, Failed, Cancelled };

class AVAssetExportSession : public std::enable_shared_from_this<AVAssetExportSession> {
public:
    // Empty for an unknown preset.
    static std::shared_ptr<AVAssetExportSession> exportSessionWithAsset(std::shared_ptr<AVAsset> asset,
                                                                        const std::string& presetName);
    static std::vector<std::string> allExportPresets();
    AVAssetExportSession(std::shared_ptr<AVAsset> asset, const AVAssetExportPresetSettings& preset);
    ~AVAssetExportSession();

    const std::shared_ptr<AVAsset>& asset() const { return asset_; }
    const std::string& presetName() const { return preset_.name; }
    const std::vector<AVFileType>& supportedFileTypes() const { return preset_.fileTypes; }

    const std::string& outputURL() const { return outputPath_; }
    void setOutputURL(std::string path) { outputPath_ = std::move(path); }
    const AVFileType& outputFileType() const { return fileType_; }
    void setOutputFileType(AVFileType fileType) { fileType_ = std::move(fileType); }
    // The whole asset unless set.
    CMTimeRange timeRange() const { return timeRange_; }
    void setTimeRange(CMTimeRange range) { timeRange_ = range; }
    const std::vector<AVMetadataItemPtr>& metadata() const { return metadata_; }
    void setMetadata(std::vector<AVMetadataItemPtr> items) { metadata_ = std::move(items); }
    bool shouldOptimizeForNetworkUse() const { return optimizeForNetworkUse_; }
    void setShouldOptimizeForNetworkUse(bool optimize) { optimizeForNetworkUse_ = optimize; }
    // The session keeps copies: what it renders is what it was handed.
    const std::shared_ptr<const AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    void setVideoComposition(const std::shared_ptr<const AVMutableVideoComposition>& composition);
    const std::shared_ptr<const AVMutableAudioMix>& audioMix() const { return audioMix_; }
    void setAudioMix(const std::shared_ptr<const AVMutableAudioMix>& audioMix);
    // How scaled sound is stretched: pitch kept (Spectral) unless Varispeed; a
    // track's value in the audio mix wins.
    const AVAudioTimePitchAlgorithm& audioTimePitchAlgorithm() const { return audioTimePitchAlgorithm_; }
    void setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithm algorithm) {
        audioTimePitchAlgorithm_ = std::move(algorithm);
    }

    float progress() const { return progress_.load(); }
    AVAssetExportSessionStatus status() const { return status_.load(); }
    NSErrorPtr error() const;

    void exportAsynchronouslyWithCompletionHandler(std::function<void()> handler);
    void cancelExport();

private:
    void run();
    void fail(NSErrorPtr error);
    void complete();

    std::shared_ptr<AVAsset> asset_;
    AVAssetExportPresetSettings preset_;
    std::string outputPath_;
    AVFileType fileType_;
    CMTimeRange timeRange_;
    std::vector<AVMetadataItemPtr> metadata_;
    bool optimizeForNetworkUse_ = false;
    std::shared_ptr<const AVMutableVideoComposition> videoComposition_;
    std::shared_ptr<const AVMutableAudioMix> audioMix_;
    AVAudioTimePitchAlgorithm audioTimePitchAlgorithm_ = AVAudioTimePitchAlgorithmSpectral;

    std::atomic<float> progress_{0};
    std::atomic<AVAssetExportSessionStatus> status_{AVAssetExportSessionStatus::Unknown};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    NSErrorPtr error_;
    std::function<void()> completion_;
    std::shared_ptr<AVAssetReader> reader_;
    std::shared_ptr<AVAssetWriter> writer_;
};

using AVAssetExportSessionPtr = std::shared_ptr<AVAssetExportSession>;
