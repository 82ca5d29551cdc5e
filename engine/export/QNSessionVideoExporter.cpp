#include "engine/export/QNSessionVideoExporter.h"

#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetExportSession.h"

void QNSessionVideoExporter::setupExport() {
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
    if (!exportSession_) return;
    auto session = exportSession_;
    std::weak_ptr<QNBaseVideoExporter> weakSelf = weak_from_this();
    session->exportAsynchronouslyWithCompletionHandler([weakSelf, session] {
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
            if (self->failExportCallback()) self->failExportCallback()(session->error());
            break;
        }
    });
    startProgressTimer([](QNBaseVideoExporter& exporter) {
        static_cast<QNSessionVideoExporter&>(exporter).updateProgress();
    });
}

void QNSessionVideoExporter::updateProgress() {
    if (!exportSession_) {
        stopTimer();
        return;
    }
    const auto status = exportSession_->status();
    if (status == AVAssetExportSessionStatus::Waiting || status == AVAssetExportSessionStatus::Exporting) {
        if (reportProgress_) reportProgress_(double(exportSession_->progress()));
    } else {
        stopTimer();
    }
}

void QNSessionVideoExporter::cancelExport() {
    stopTimer();
    if (exportSession_) exportSession_->cancelExport();
}
