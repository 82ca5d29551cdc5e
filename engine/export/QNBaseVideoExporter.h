#pragma once
// What every exporter shares: the asset and its video composition and audio
// mix, the output path, the metadata to write, the re-encoding settings, the
// progress timer and the three blocks.
//
// - configWithAsset stores its four values and then calls setupExport, so the
//   metadata lists and encoder settings must be set before it.
// - exportVideo and cancelExport run on the main thread; the progress timer
//   lives on the main run loop (reportProgress is called there every 0.5 s).
// - successExportCallback and failExportCallback are called once per export,
//   from a media queue; a cancelled export calls neither. Every failure
//   carries an error with a failure reason the user can read. A source that
//   is no movie (unreadable, sound only, a still picture) fails at once.
// - The timer slot is locked: completion handlers stop it from media queues.
// - Exporters are held by std::shared_ptr (their handlers keep weak ones).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVOutputSettings.h"
#include "platform/media/AVMetadataItem.h"

class AVAsset;
class AVMutableVideoComposition;
class AVMutableAudioMix;

class QNBaseVideoExporter : public std::enable_shared_from_this<QNBaseVideoExporter> {
public:
    using SuccessBlock = std::function<void()>;
    using FailBlock = std::function<void(NSErrorPtr)>;
    using ProgressBlock = std::function<void(double)>;

    QNBaseVideoExporter() = default;
    virtual ~QNBaseVideoExporter();

    void configWithAsset(std::shared_ptr<AVAsset> asset, std::shared_ptr<AVMutableVideoComposition> videoComposition,
                         std::shared_ptr<AVMutableAudioMix> audioMix, std::string outFilePath);
    virtual void setupExport() {}
    virtual void exportVideo() {}
    virtual void cancelExport() {}
    // The share of the export written so far (0 before it starts, or unknown).
    virtual double progress() const { return 0; }

    // The app's items merged over oldMetadata.
    std::vector<AVMetadataItemPtr> setupMetadataItems();
    void stopTimer();

    const std::shared_ptr<AVAsset>& asset() const { return asset_; }
    void setAsset(std::shared_ptr<AVAsset> asset) { asset_ = std::move(asset); }
    const std::string& outFilePath() const { return outFilePath_; }
    void setOutFilePath(std::string path) { outFilePath_ = std::move(path); }
    const std::shared_ptr<AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    void setVideoComposition(std::shared_ptr<AVMutableVideoComposition> composition) {
        videoComposition_ = std::move(composition);
    }
    const std::shared_ptr<AVMutableAudioMix>& audioMix() const { return audioMix_; }
    void setAudioMix(std::shared_ptr<AVMutableAudioMix> audioMix) { audioMix_ = std::move(audioMix); }
    const std::optional<std::vector<AVMetadataItemPtr>>& oldMetadata() const { return oldMetadata_; }
    void setOldMetadata(std::optional<std::vector<AVMetadataItemPtr>> items) { oldMetadata_ = std::move(items); }
    const std::optional<std::vector<AVMetadataItemPtr>>& myMetadata() const { return myMetadata_; }
    void setMyMetadata(std::optional<std::vector<AVMetadataItemPtr>> items) { myMetadata_ = std::move(items); }
    const std::optional<std::string>& videoCodecType() const { return videoCodecType_; }
    void setVideoCodecType(std::optional<std::string> codec) { videoCodecType_ = std::move(codec); }
    // Null means nil.
    const AVOutputSettings& videoCompressionProperties() const;
    void setVideoCompressionProperties(AVOutputSettings properties);
    std::shared_ptr<NSTimer> progressTimer() const;
    void setProgressTimer(std::shared_ptr<NSTimer> timer);

    const SuccessBlock& successExportCallback() const { return successExportCallback_; }
    void setSuccessExportCallback(SuccessBlock block) { successExportCallback_ = std::move(block); }
    const FailBlock& failExportCallback() const { return failExportCallback_; }
    void setFailExportCallback(FailBlock block) { failExportCallback_ = std::move(block); }
    const ProgressBlock& reportProgress() const { return reportProgress_; }
    void setReportProgress(ProgressBlock block) { reportProgress_ = std::move(block); }

    // The software text: "Quillon 1.0", or "Name(Quillon) 1.0" under another app name.
    static std::string softwareText();

    // Why the asset cannot be exported as a movie, or empty: the loader's own
    // reason for a file it could not read, "The file has no picture." for
    // sound only, and a still picture (a movie of one frame is no movie).
    NSErrorPtr sourceProblem() const;
    // A tool that cuts sound as well as movies (Trim) lets sound only through:
    // the result is then sound only.
    void setAcceptsSoundOnly(bool accepts) { acceptsSoundOnly_ = accepts; }
    bool acceptsSoundOnly() const { return acceptsSoundOnly_; }
    // The error as the failure block receives it: with a failure reason.
    static NSErrorPtr withFailureReason(NSErrorPtr error);

protected:
    // myMetadata when set, otherwise setupMetadataItems().
    std::vector<AVMetadataItemPtr> metadataToWrite();
    // A repeating 0.5 s timer on the main run loop calling tick while this exporter lives.
    void startProgressTimer(std::function<void(QNBaseVideoExporter&)> tick);

    std::shared_ptr<AVAsset> asset_;
    std::string outFilePath_;
    std::shared_ptr<AVMutableVideoComposition> videoComposition_;
    std::shared_ptr<AVMutableAudioMix> audioMix_;
    std::optional<std::vector<AVMetadataItemPtr>> oldMetadata_;
    std::optional<std::vector<AVMetadataItemPtr>> myMetadata_;
    std::optional<std::string> videoCodecType_;
    // Held by pointer so that this header needs only the settings' name.
    std::shared_ptr<const AVOutputSettings> videoCompressionProperties_;
    SuccessBlock successExportCallback_;
    FailBlock failExportCallback_;
    ProgressBlock reportProgress_;

private:
    bool acceptsSoundOnly_ = false;
    mutable std::mutex timerMutex_;
    std::shared_ptr<NSTimer> progressTimer_;
};
