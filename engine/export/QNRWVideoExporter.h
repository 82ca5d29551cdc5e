#pragma once
// The re-encoding exporter: decodes the asset through an asset reader (its
// video composition and audio mix applied) and encodes it with an asset
// writer, so the codec, size and compression settings can be chosen. The
// sound is written as stereo AAC at the encoder's default rate, or at the
// source's own rate when that is lower.
//
// Two pumps, on the serial queues "Audio Queue" and "Video Queue", move every
// buffer from reader to writer while the writer's inputs take them; when both
// are done the writer finishes on a global queue and the success or failure
// block is called. Progress (every 0.5 s on the main run loop) is the time of
// the last video frame written over the asset's duration.
//
// Failures are always reported, once, through the failure block with a
// readable reason: no writer, reading or writing that cannot start, a reader
// or writer that fails mid-stream, finishing that fails. A cancel reports
// nothing; a cancel that lands while the finished file is being closed
// removes it. A failed writer's temporary file is gone before the failure
// block runs.
#include <atomic>
#include <memory>
#include <mutex>

#include "engine/export/QNBaseVideoExporter.h"
#include "platform/media/CMTime.h"

class AVAssetReader;
class AVAssetWriter;
class AVAssetWriterInput;
class AVAssetReaderOutput;

class QNRWVideoExporter : public QNBaseVideoExporter {
public:
    void setupExport() override;
    void exportVideo() override;
    void cancelExport() override;

    std::shared_ptr<AVAssetReader> createAssetReader(const std::shared_ptr<AVAsset>& asset,
                                                     const std::shared_ptr<AVMutableVideoComposition>& videoComposition,
                                                     const std::shared_ptr<AVMutableAudioMix>& audioMix);
    void configurationAssetReaderWithOutPutURL(const std::string& outputPath);
    AVOutputSettings configAudioInput();
    AVOutputSettings configVideoInput();
    // False (after reporting the failure) when reading or writing cannot start.
    bool writerWithAssetReader(const std::shared_ptr<AVAssetReader>& reader, const std::shared_ptr<AVAssetWriter>& writer,
                               const std::shared_ptr<AVAssetWriterInput>& audioInput,
                               const std::shared_ptr<AVAssetWriterInput>& videoInput,
                               const std::shared_ptr<AVAssetReaderOutput>& audioOutput,
                               const std::shared_ptr<AVAssetReaderOutput>& videoOutput);

    // The presentation time of the last video frame written.
    CMTime currTime() const;
    // That time over the asset's duration (0 without a duration).
    double progress() const override;

private:
    void updateProgress();
    // Reports the failure once (nothing after a cancel or a report).
    void reportFailure(NSErrorPtr error);
    // Stops everything and calls the failure block (the caller owns the end).
    void deliverFailure(NSErrorPtr error);

    std::shared_ptr<AVAssetReader> assetReader_;
    std::shared_ptr<AVAssetWriter> assetWriter_;
    std::shared_ptr<AVAssetWriterInput> audioTrackInput_;
    std::shared_ptr<AVAssetWriterInput> videoTrackInput_;
    std::shared_ptr<AVAssetReaderOutput> videoTrackOutput_;
    std::shared_ptr<AVAssetReaderOutput> audioTrackOutput_;
    NSErrorPtr setupError_;

    mutable std::mutex timeMutex_;
    CMTime currTime_ = kCMTimeZero;
    bool started_ = false;
    // Set once by whoever ends the export first: success, failure or cancel.
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
};
