/*
 * Runs an export through the platform's export session and reports progress, success or failure
 * through the base exporter's callbacks. setupExport builds the session with a fresh ended flag,
 * so it has to run before each exportVideo, which does nothing without a session or once the flag
 * is set. The completion handler and cancelExport race to set that flag, and only a handler that
 * sets it first goes on to the callbacks.
 */
#include "engine/export/QNSessionVideoExporter.h"

#include <cstdio>

#include "platform/foundation/Dispatch.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetExportSession.h"

void QNSessionVideoExporter::setupExport() {
    // A tool keeps its exporter from one export to the next: each export ends on
    // its own flag, so a cancelled one never blocks the next.
    ended_ = std::make_shared<std::atomic<bool>>(false);
    exportSession_ = AVAssetExportSession::exportSessionWithAsset(asset_, AVAssetExportPresetHighestQuality);
    exportSession_->setTimeRange(CMTimeRangeMake(kCMTimeZero, asset_ ? asset_->duration() : kCMTimeZero));
    if (videoComposition_) exportSession_->setVideoComposition(videoComposition_);
    if (audioMix_) exportSession_->setAudioMix(audioMix_);
    exportSession_->setOutputURL(outFilePath_);
    exportSession_->setOutputFileType(AVFileTypeQuickTimeMovie);
    exportSession_->setShouldOptimizeForNetworkUse(true);
    exportSession_->setMetadata(metadataToWrite());
}

void QNSessionVideoExporter::exportVideo() {
    if (!exportSession_ || ended_->load()) return;
    // Local copies tie the handler to this export: a later setupExport replaces both members, but
    // not what the handler holds.
    auto session = exportSession_;
    auto ended = ended_;
    // The timer starts first: an export that ends at once stops it.
    startProgressTimer([](QNBaseVideoExporter& exporter) {
        static_cast<QNSessionVideoExporter&>(exporter).updateProgress();
    });
    // The session's handler must not keep the exporter alive; if the exporter is gone by the end,
    // no callback runs.
    std::weak_ptr<QNBaseVideoExporter> weakSelf = weak_from_this();
    if (auto problem = sourceProblem()) {
        ended->store(true);
        stopTimer();
        auto callback = failExportCallback_;
        // The failure arrives on a global queue, never from inside exportVideo, and the block
        // holds a copy of the callback instead of the exporter.
        dispatch_async(dispatch_get_global_queue(), [callback, problem] {
            if (callback) callback(problem);
        });
        return;
    }
    session->exportAsynchronouslyWithCompletionHandler([weakSelf, session, ended] {
        // exchange returns the earlier value, so true means that a cancel came first.
        if (ended->exchange(true)) {
            // Cancelled after the session had finished the file: it must not stay.
            if (session->status() == AVAssetExportSessionStatus::Completed) {
                std::remove(session->outputURL().c_str());
            }
            return;
        }
        auto self = weakSelf.lock();
        if (!self) return;
        self->stopTimer();
        switch (session->status()) {
        case AVAssetExportSessionStatus::Completed:
            if (self->successExportCallback()) self->successExportCallback()();
            break;
        case AVAssetExportSessionStatus::Cancelled:
            break;
        default:
            if (self->failExportCallback()) self->failExportCallback()(withFailureReason(session->error()));
            break;
        }
    });
}

double QNSessionVideoExporter::progress() const {
    return exportSession_ ? double(exportSession_->progress()) : 0;
}

void QNSessionVideoExporter::updateProgress() {
    if (!exportSession_) {
        stopTimer();
        return;
    }
    const auto status = exportSession_->status();
    if (status == AVAssetExportSessionStatus::Waiting || status == AVAssetExportSessionStatus::Exporting) {
        if (reportProgress_) reportProgress_(progress());
    } else {
        stopTimer();
    }
}

void QNSessionVideoExporter::cancelExport() {
    // The flag is set before the session is told to cancel, so a completion handler that runs at
    // once already finds it set and stays silent.
    ended_->exchange(true);
    stopTimer();
    if (exportSession_) exportSession_->cancelExport();
}
