#pragma once
// The exporter every tool uses unless it installs another: the platform's
// export session at the highest-quality preset, into a QuickTime movie with
// the header at the front, the metadata of QNBaseVideoExporter.
//
// Progress is reported every 0.5 s while the session waits or exports; the
// timer stops when the export completes, fails or is cancelled. A cancel is
// silent at any moment; one that lands after the session finished the file
// but before the success block ran removes the file.
#include <atomic>
#include <memory>

#include "engine/export/QNBaseVideoExporter.h"

class AVAssetExportSession;

class QNSessionVideoExporter : public QNBaseVideoExporter {
public:
    void setupExport() override;
    void exportVideo() override;
    void cancelExport() override;

    const std::shared_ptr<AVAssetExportSession>& exportSession() const { return exportSession_; }
    double progress() const override;

private:
    void updateProgress();

    std::shared_ptr<AVAssetExportSession> exportSession_;
    // Set once by whoever ends the export first: the session's end or a cancel.
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
};
