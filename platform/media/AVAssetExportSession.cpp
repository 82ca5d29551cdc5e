/*
 * Exports an asset to a movie file by pumping sample buffers from a reader to a writer, with
 * sizes, codecs and rates taken from a preset. Starting an export stores the handler and runs the
 * work on a detached thread, which checks the input, builds one video and one audio path as
 * needed, and pumps both until they end. The mutex guards the handler, the error and the shared
 * reader and writer; status, progress and the cancel flag are used without it. An ending sets the
 * final status first and then calls complete(), which hands the handler to a global queue.
 */
#include "platform/media/AVAssetExportSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "platform/foundation/Dispatch.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVVideoComposition.h"

namespace {

NSErrorPtr exportError(long code, const std::string& reason) {
    // The description is the same for each error made here; the reason carries the detail. fail()
    // leaves an error with a reason unchanged.
    return NSError::make(AVFoundationErrorDomain, code, "The operation could not be completed", reason);
}

std::vector<AVAssetTrackPtr> tracksOfType(const std::shared_ptr<AVAsset>& asset, const std::string& type) {
    std::vector<AVAssetTrackPtr> tracks;
    // The asset must not be null; run() checks that before calling.
    for (const auto& track : asset->tracks()) {
        if (track && track->mediaType() == type) tracks.push_back(track);
    }
    return tracks;
}

// The render size scaled down to fit the preset's box, aspect kept.
CGSize fittedSize(CGSize size, const AVAssetExportPresetSettings& preset) {
    if (preset.maxWidth <= 0 || preset.maxHeight <= 0 || size.width <= 0 || size.height <= 0) return size;
    // The box is turned to match the picture. In a 1920x1080 box a 2160x3840 portrait gets
    // 1080x1920 and scale 0.5; without the turn the scale would be 0.28125 and the width 607.
    const bool portrait = size.height > size.width;
    const double boxWidth = portrait ? preset.maxHeight : preset.maxWidth;
    const double boxHeight = portrait ? preset.maxWidth : preset.maxHeight;
    // The 1.0 keeps a picture smaller than the box from being enlarged.
    const double scale = std::min({1.0, boxWidth / size.width, boxHeight / size.height});
    return CGSizeMake(std::floor(size.width * scale), std::floor(size.height * scale));
}

}  // namespace

std::shared_ptr<AVAssetExportSession> AVAssetExportSession::exportSessionWithAsset(std::shared_ptr<AVAsset> asset,
                                                                                   const std::string& presetName) {
    const AVAssetExportPresetSettings* preset = AVAssetExportPresetSettingsNamed(presetName);
    // An unknown preset name gives null. A null asset is accepted here and reported by run() as an
    // error.
    if (!preset) return nullptr;
    return std::make_shared<AVAssetExportSession>(std::move(asset), *preset);
}

std::vector<std::string> AVAssetExportSession::allExportPresets() {
    std::vector<std::string> names;
    for (const auto& preset : AVAssetExportPresetTable()) names.push_back(preset.name);
    return names;
}

// The default range has no finite end; run() turns it into the asset's real length.
AVAssetExportSession::AVAssetExportSession(std::shared_ptr<AVAsset> asset, const AVAssetExportPresetSettings& preset)
    : asset_(std::move(asset)), preset_(preset), timeRange_(CMTimeRangeMake(kCMTimeZero, kCMTimePositiveInfinity)) {}

AVAssetExportSession::~AVAssetExportSession() = default;

void AVAssetExportSession::setVideoComposition(const std::shared_ptr<const AVMutableVideoComposition>& composition) {
    // The session keeps its own copy, so later changes to the caller's object do not reach a
    // running export. Null goes back to the asset's own properties.
    videoComposition_ = composition ? composition->copy() : nullptr;
}

void AVAssetExportSession::setAudioMix(const std::shared_ptr<const AVMutableAudioMix>& audioMix) {
    audioMix_ = audioMix ? audioMix->copy() : nullptr;
}

NSErrorPtr AVAssetExportSession::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void AVAssetExportSession::exportAsynchronouslyWithCompletionHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        // This catches a second call only while a handler is stored. After a call with an empty
        // handler, the status exchange below is what stops a second run.
        if (completion_) return;  // already exporting
        completion_ = std::move(handler);
    }
    AVAssetExportSessionStatus expected = AVAssetExportSessionStatus::Unknown;
    // Only the call that moves the status out of Unknown starts a thread. Nothing here sets it
    // back, so a session runs at most once.
    if (!status_.compare_exchange_strong(expected, AVAssetExportSessionStatus::Waiting)) {
        // Cancelled (or run) before: the handler still hears how it ended.
        if (status_ == AVAssetExportSessionStatus::Cancelled) complete();
        return;
    }
    auto self = shared_from_this();
    // The thread is detached, so the captured pointer is what keeps the session alive until run()
    // returns. The session must therefore be owned by a shared_ptr.
    std::thread([self] { self->run(); }).detach();
}

void AVAssetExportSession::cancelExport() {
    // The flag is set before the lock is taken. run() reads it under the same lock when it
    // publishes the reader and writer, so either run() sees the cancel or the copies below are not
    // null.
    cancelled_ = true;
    std::shared_ptr<AVAssetReader> reader;
    std::shared_ptr<AVAssetWriter> writer;
    {
        std::lock_guard lock(mutex_);
        reader = reader_;
        writer = writer_;
    }
    // The calls are made on copies after the lock is released, so the mutex is not held while the
    // reader and writer stop.
    if (reader) reader->cancelReading();
    if (writer) writer->cancelWriting();
    // Only a session that has not started becomes Cancelled here. Once started, the export thread
    // or the writer's completion sets the final status and calls the handler.
    AVAssetExportSessionStatus expected = AVAssetExportSessionStatus::Unknown;
    status_.compare_exchange_strong(expected, AVAssetExportSessionStatus::Cancelled);
}

void AVAssetExportSession::fail(NSErrorPtr error) {
    if (!error) error = exportError(AVErrorExportFailed, "The movie could not be exported.");
    if (error->localizedFailureReason().empty()) {
        // Errors from below may name only what failed; that is the reason here.
        error = NSError::make(error->domain(), error->code(), "The operation could not be completed",
                              error->localizedDescription());
    }
    {
        std::lock_guard lock(mutex_);
        // The first error is kept. It is stored before the status changes, so whoever sees Failed
        // also finds the error.
        if (!error_) error_ = std::move(error);
    }
    // Stopping the reader or writer can itself surface as an error, so a failure after a cancel
    // ends as Cancelled.
    if (cancelled_) {
        status_ = AVAssetExportSessionStatus::Cancelled;
    } else {
        status_ = AVAssetExportSessionStatus::Failed;
    }
    complete();
}

void AVAssetExportSession::complete() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = std::move(completion_);
        // A moved-from std::function has no specified content, so it is cleared explicitly;
        // exportAsynchronouslyWithCompletionHandler tests it. Taking the handler out under the
        // lock means it is called at most once.
        completion_ = nullptr;
        reader_.reset();
        writer_.reset();
    }
    // The handler runs on a queue with the mutex released, so it may call back into the session,
    // for example to read error().
    if (handler) dispatch_async(dispatch_get_global_queue(), std::move(handler));
}

void AVAssetExportSession::run() {
    if (cancelled_) {
        status_ = AVAssetExportSessionStatus::Cancelled;
        complete();
        return;
    }
    if (!asset_) return fail(exportError(AVErrorExportFailed, "There is no movie to export."));
    if (outputPath_.empty()) return fail(exportError(AVErrorExportFailed, "No output file was chosen."));
    // Without a chosen type the preset's first one is used, so each preset must list at least one.
    AVFileType fileType = fileType_.empty() ? preset_.fileTypes.front() : fileType_;
    if (std::find(preset_.fileTypes.begin(), preset_.fileTypes.end(), fileType) == preset_.fileTypes.end()) {
        return fail(exportError(AVErrorExportFailed, "The preset cannot write this file type."));
    }

    NSErrorPtr loadError;
    asset_->tracks();  // loads the asset here, so its own reason is the one reported
    // The base AVAsset answers Loaded for any key, so for such assets the check for empty track
    // lists below is the one that finds nothing to export.
    if (asset_->statusOfValueForKey("tracks", &loadError) == AVKeyValueStatusFailed) {
        return fail(loadError ? loadError : exportError(AVErrorFileFormatNotRecognized, "The movie cannot be read."));
    }
    // A preset without video leaves this list empty even when the asset has pictures, and the
    // later steps then build the audio path alone.
    const auto videoTracks = preset_.hasVideo ? tracksOfType(asset_, AVMediaTypeVideo) : std::vector<AVAssetTrackPtr>{};
    const auto audioTracks = tracksOfType(asset_, AVMediaTypeAudio);
    if (videoTracks.empty() && audioTracks.empty()) {
        return fail(exportError(AVErrorNoSourceTrack, "The movie has no video or audio to export."));
    }

    NSErrorPtr error;
    auto reader = AVAssetReader::assetReaderWithAsset(asset_, &error);
    if (!reader) return fail(error);
    reader->setTimeRange(timeRange_);
    const CMTime duration = asset_->duration();
    CMTimeRange range = timeRange_;
    // An endless range starting at 2 s in a 10 s asset becomes 8 s long. The intersection below
    // then cuts a finite one: 5 s from 8 s leaves 2 s.
    if (!CMTIME_IS_NUMERIC(range.duration)) range.duration = CMTimeSubtract(duration, range.start);
    range = CMTimeRangeGetIntersection(range, CMTimeRangeMake(kCMTimeZero, duration));
    const double rangeSeconds = CMTIMERANGE_IS_VALID(range) ? CMTimeGetSeconds(range.duration) : 0;
    // Written as a negated comparison so that NaN is refused too. Past this point rangeSeconds can
    // be used as a divisor for the progress.
    if (!(rangeSeconds > 0)) return fail(exportError(AVErrorExportFailed, "The time range to export is empty."));

    auto writer = AVAssetWriter::assetWriterWithURL(outputPath_, fileType, &error);
    if (!writer) return fail(error);
    writer->setMetadata(metadata_);
    writer->setShouldOptimizeForNetworkUse(optimizeForNetworkUse_);

    std::shared_ptr<AVAssetReaderOutput> videoOutput;
    std::shared_ptr<AVAssetWriterInput> videoInput;
    if (!videoTracks.empty()) {
        // The composition derived from the asset supplies the render size and frame duration even
        // when the track output below does not draw with it.
        std::shared_ptr<const AVMutableVideoComposition> composition =
            videoComposition_ ? videoComposition_ : AVMutableVideoComposition::videoCompositionWithPropertiesOfAsset(asset_);
        // Without a custom compositor, in the encoder's own layout: decoded
        // frames nothing draws on reach it unconverted. A custom compositor's
        // BGRA frames are converted on the encoder's thread, off the thread
        // that feeds the compositor; frames it makes in the encoder's layout
        // itself pass unconverted.
        const AVOutputSettings format =
            composition->customVideoCompositorClass().empty()
                ? AVOutputSettings(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange)
                : AVOutputSettings::array({kCVPixelFormatType_32BGRA, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange});
        const CGSize renderSize = composition->renderSize();
        // The render size is floored first, so that comparing the result with the floored size
        // tells whether the box made it smaller.
        const CGSize size = fittedSize(CGSizeMake(std::floor(renderSize.width), std::floor(renderSize.height)), preset_);
        // Without a video composition, one upright track that needs no scaling
        // keeps its own frame times: a variable frame rate is not resampled
        // onto a grid, which would show some frames twice and drop others.
        const bool ownFrameTimes = !videoComposition_ && videoTracks.size() == 1 &&
                                   CGAffineTransformIsIdentity(videoTracks.front()->preferredTransform()) &&
                                   size.width == std::floor(renderSize.width) &&
                                   size.height == std::floor(renderSize.height);
        if (ownFrameTimes) {
            auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(
                videoTracks.front(), {{kCVPixelBufferPixelFormatTypeKey, format}});
            output->setAlwaysCopiesSampleData(false);
            videoOutput = output;
        } else {
            auto output = AVAssetReaderVideoCompositionOutput::assetReaderVideoCompositionOutputWithVideoTracks(
                videoTracks, {{kCVPixelBufferPixelFormatTypeKey, format}});
            output->setVideoComposition(composition);
            output->setAlwaysCopiesSampleData(false);
            videoOutput = output;
        }
        // The outputs and inputs are all added before startReading and startWriting are called.
        reader->addOutput(videoOutput);
        const CMTime frameDuration = composition->frameDuration();
        AVOutputSettings properties = {{AVVideoX264PresetKey, preset_.x264Preset},
                                       {AVVideoConstantRateFactorKey, preset_.constantRateFactor}};
        if (!preset_.profileLevel.empty()) properties[AVVideoProfileLevelKey] = preset_.profileLevel;
        // A frame duration of 1001/30000 s gives about 29.97. Zero or a non-numeric time is left
        // out, as it has no usable inverse.
        if (CMTIME_IS_NUMERIC(frameDuration) && frameDuration.value > 0) {
            properties[AVVideoExpectedSourceFrameRateKey] = 1.0 / CMTimeGetSeconds(frameDuration);
        }
        // A render size that fits the box is kept as drawn; the writer cuts an odd edge.
        const bool scaled = size.width != std::floor(renderSize.width) || size.height != std::floor(renderSize.height);
        AVOutputSettings settings = {{AVVideoCodecKey, AVVideoCodecTypeH264},
                                     {AVVideoWidthKey, scaled ? size.width : renderSize.width},
                                     {AVVideoHeightKey, scaled ? size.height : renderSize.height},
                                     {AVVideoCompressionPropertiesKey, properties}};
        videoInput = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeVideo, settings);
        writer->addInput(videoInput);
    }
    std::shared_ptr<AVAssetReaderOutput> audioOutput;
    std::shared_ptr<AVAssetWriterInput> audioInput;
    if (!audioTracks.empty()) {
        // The reader's PCM and the AAC encoder below get the same sample rate and channel count
        // from the preset, so the two sides agree on the layout.
        AVOutputSettings readSettings = {{AVFormatIDKey, kAudioFormatLinearPCM},
                                         {AVSampleRateKey, preset_.audioSampleRate},
                                         {AVNumberOfChannelsKey, preset_.audioChannelCount}};
        auto output = AVAssetReaderAudioMixOutput::assetReaderAudioMixOutputWithAudioTracks(audioTracks, readSettings);
        output->setAudioMix(audioMix_);
        output->setAudioTimePitchAlgorithm(audioTimePitchAlgorithm_);
        output->setAlwaysCopiesSampleData(false);
        audioOutput = output;
        reader->addOutput(output);
        AVOutputSettings settings = {{AVFormatIDKey, kAudioFormatMPEG4AAC},
                                     {AVSampleRateKey, preset_.audioSampleRate},
                                     {AVNumberOfChannelsKey, preset_.audioChannelCount},
                                     {AVEncoderBitRateKey, preset_.audioBitRate}};
        audioInput = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeAudio, settings);
        writer->addInput(audioInput);
    }

    // One reading of the cancel flag decides: a cancel that comes after it
    // finds the reader and writer here and stops them instead.
    bool cancelledBeforeStart = false;
    {
        std::lock_guard lock(mutex_);
        cancelledBeforeStart = cancelled_;
        if (cancelledBeforeStart) {
            status_ = AVAssetExportSessionStatus::Cancelled;
        } else {
            reader_ = reader;
            writer_ = writer;
        }
    }
    if (cancelledBeforeStart) {
        complete();
        return;
    }
    AVAssetExportSessionStatus waiting = AVAssetExportSessionStatus::Waiting;
    // An exchange rather than a plain store: the status becomes Exporting only if it is still
    // Waiting.
    status_.compare_exchange_strong(waiting, AVAssetExportSessionStatus::Exporting);
    if (!reader->startReading()) return fail(reader->error());
    // The reader is already running at this point, so it has to be stopped by hand before the
    // failure is reported.
    if (!writer->startWriting()) {
        reader->cancelReading();
        return fail(writer->error());
    }
    // Buffers carry times on the asset's timeline, so the session starts where the clipped range
    // does, not at zero.
    writer->startSessionAtSourceTime(range.start);

    // One pump per track: buffers go from the reader's output to the writer's
    // input as fast as the input takes them. The next buffer is taken only once
    // the input has room, so none waits here beside the ones queued (a whole
    // frame apiece).
    auto pump = [&](const std::shared_ptr<AVAssetReaderOutput>& output, const std::shared_ptr<AVAssetWriterInput>& input,
                    bool reportsProgress) {
        while (!cancelled_ && input->waitUntilReadyForMoreMediaData()) {
            CMSampleBufferRef sample = output->copyNextSampleBuffer();
            // Null ends the loop both at the end of the track and when the reader fails; the
            // status checks after the pumps tell the two apart.
            if (!sample) break;
            if (!input->appendSampleBuffer(sample)) break;
            if (reportsProgress) {
                const CMTime end = CMTimeAdd(sample->presentationTimeStamp(), sample->duration());
                // Progress follows the end of the buffer just handed over: with a range of 8 s
                // from 2 s, a buffer ending at 6 s gives 4 / 8 = 0.5.
                const double done = CMTimeGetSeconds(CMTimeSubtract(end, range.start)) / rangeSeconds;
                // The self-comparison is false only for NaN, which clamp would pass through to the
                // progress.
                if (done == done) progress_ = float(std::clamp(done, 0.0, 1.0));
            }
        }
        // Reached on each way out of the loop, cancel and failure included, so the writer is told
        // that this input gets no more buffers.
        input->markAsFinished();
    };
    std::thread audioPump;
    // Audio has its own thread while video runs on this one, so waiting for room in one input does
    // not stop the other. Audio reports progress only when there is no video, which leaves a
    // single pump writing it.
    if (audioOutput) audioPump = std::thread(pump, audioOutput, audioInput, !videoOutput);
    if (videoOutput) pump(videoOutput, videoInput, true);
    // The join must come before run() leaves, because the pump refers to locals of this function.
    if (audioPump.joinable()) audioPump.join();

    // Cancel is tested before the reader and writer statuses, so that a user's cancel is not
    // reported as a failure.
    if (cancelled_) {
        writer->cancelWriting();
        status_ = AVAssetExportSessionStatus::Cancelled;
        complete();
        return;
    }
    if (reader->status() == AVAssetReaderStatus::Failed) {
        // The unfinished output is given up before the reader's error is reported.
        writer->cancelWriting();
        return fail(reader->error());
    }
    if (writer->status() == AVAssetWriterStatus::Failed) {
        writer->cancelWriting();
        return fail(writer->error());
    }
    auto self = shared_from_this();
    // The file may be closed after run() has returned, so the callback owns both the session and
    // the writer. Its own writer pointer also outlasts the reset in complete().
    writer->finishWritingWithCompletionHandler([self, writer] {
        if (writer->status() == AVAssetWriterStatus::Completed && !self->cancelled_) {
            // Set outright, since the last buffer need not end exactly at the end of the range.
            self->progress_ = 1.0f;
            self->status_ = AVAssetExportSessionStatus::Completed;
            self->complete();
        } else if (self->cancelled_) {
            // Cancelled while the file was being closed: it must not stay.
            if (writer->status() == AVAssetWriterStatus::Completed) std::remove(self->outputPath_.c_str());
            self->status_ = AVAssetExportSessionStatus::Cancelled;
            self->complete();
        } else {
            self->fail(writer->error() ? writer->error()
                                       : exportError(AVErrorExportFailed, "The movie could not be written."));
        }
    });
}
