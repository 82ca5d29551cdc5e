/*
 * Re-encodes an asset by pulling decoded samples from a reader and appending them to a writer.
 * Setup builds the reader with its outputs, then the writer with its inputs; exportVideo checks
 * the source and hands all six to writerWithAssetReader, which starts both sides and installs the
 * pumps. Other queues meet the main thread in two places: ended_, an atomic flag whose first
 * setter decides how the export ends, and currTime_, which the video pump writes and the progress
 * timer reads under timeMutex_. configWithAsset must come before exportVideo.
 */
#include "engine/export/QNRWVideoExporter.h"

#include <cmath>
#include <cstdio>

#include "engine/media/PPVideoUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVAssetWriter.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVVideoComposition.h"

namespace {

// What the writer's AAC encoder spends on two channels when no rate is given.
constexpr double kDefaultAudioBitsPerSecond = 128000;

NSErrorPtr exportError(const std::string& reason) {
    return NSError::make(AVFoundationErrorDomain, AVErrorExportFailed, "The video could not be exported.", reason);
}

std::vector<AVAssetTrackPtr> tracksOfType(const std::shared_ptr<AVAsset>& asset, const std::string& type) {
    std::vector<AVAssetTrackPtr> tracks;
    if (!asset) return tracks;
    for (const auto& track : asset->tracks()) {
        if (track && track->mediaType() == type) tracks.push_back(track);
    }
    return tracks;
}

}  // namespace

void QNRWVideoExporter::setupExport() {
    // writerWithAssetReader prefers this error over the reader's and writer's own, so one left
    // from an earlier setup would hide the real cause.
    setupError_.reset();
    createAssetReader(asset_, videoComposition_, audioMix_);
    configurationAssetReaderWithOutPutURL(outFilePath_);
}

std::shared_ptr<AVAssetReader> QNRWVideoExporter::createAssetReader(
    const std::shared_ptr<AVAsset>& asset, const std::shared_ptr<AVMutableVideoComposition>& videoComposition,
    const std::shared_ptr<AVMutableAudioMix>& audioMix) {
    // Cleared first so that the early return below cannot leave the outputs of a previous reader
    // behind.
    videoTrackOutput_.reset();
    audioTrackOutput_.reset();
    assetReader_ = AVAssetReader::assetReaderWithAsset(asset, nullptr);
    if (!assetReader_) return nullptr;
    assetReader_->setTimeRange(CMTimeRangeMake(kCMTimeZero, asset->duration()));
    // The encoder's own layout: frames nothing draws on, and pictures only
    // placed and scaled, reach it without a trip through BGRA.
    const AVOutputSettings videoSettings = {{kCVPixelBufferPixelFormatTypeKey,
                                             kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange}};
    const auto videoTracks = tracksOfType(asset, AVMediaTypeVideo);
    // A composition can draw on several video tracks, so its output gets them all. Without one,
    // only the first video track is read and further ones are left out.
    if (videoComposition) {
        auto output = AVAssetReaderVideoCompositionOutput::assetReaderVideoCompositionOutputWithVideoTracks(
            videoTracks, videoSettings);
        output->setVideoComposition(videoComposition);
        output->setAlwaysCopiesSampleData(false);
        videoTrackOutput_ = output;
    } else if (!videoTracks.empty()) {
        videoTrackOutput_ =
            AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(videoTracks.front(), videoSettings);
    }
    if (videoTrackOutput_) assetReader_->addOutput(videoTrackOutput_);
    const auto audioTracks = tracksOfType(asset, AVMediaTypeAudio);
    if (!audioTracks.empty()) {
        // The audio tracks are mixed into this one output, which is why the writer needs a single
        // audio input.
        auto output = AVAssetReaderAudioMixOutput::assetReaderAudioMixOutputWithAudioTracks(audioTracks, nullptr);
        output->setAudioMix(audioMix);
        output->setAlwaysCopiesSampleData(false);
        audioTrackOutput_ = output;
        assetReader_->addOutput(output);
    }
    return assetReader_;
}

void QNRWVideoExporter::configurationAssetReaderWithOutPutURL(const std::string& outputPath) {
    audioTrackInput_.reset();
    videoTrackInput_.reset();
    NSErrorPtr error;
    assetWriter_ = AVAssetWriter::assetWriterWithURL(outputPath, AVFileTypeQuickTimeMovie, &error);
    if (!assetWriter_) {
        std::fprintf(stderr, "AVAssetWriter Error:%s\n", error ? error->localizedFailureReason().c_str() : "");
        setupError_ = error;
        return;
    }
    // Created even for a silent asset; its pump then has no output to read and finishes the input
    // straight away.
    audioTrackInput_ = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeAudio, configAudioInput());
    videoTrackInput_ = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeVideo, configVideoInput());
    videoTrackInput_->setExpectsMediaDataInRealTime(true);
    if (assetWriter_->canAddInput(audioTrackInput_)) {
        assetWriter_->addInput(audioTrackInput_);
        if (assetWriter_->canAddInput(videoTrackInput_)) {
            assetWriter_->addInput(videoTrackInput_);
            // An asset writer takes metadata only before startWriting, so the list is gathered
            // here, once both inputs are accepted.
            assetWriter_->setMetadata(metadataToWrite());
        }
    }
}

AVOutputSettings QNRWVideoExporter::configAudioInput() {
    AVOutputSettings settings = {{AVFormatIDKey, kAudioFormatMPEG4AAC},
                                 {AVSampleRateKey, 44100},
                                 {AVNumberOfChannelsKey, 2},
                                 {AVChannelLayoutKey, AVChannelLayoutData(kAudioChannelLayoutTag_Stereo, 1)}};
    // The encoder's default rate would make a lean source's sound bigger
    // (a compressed copy larger than its source): never above the source's.
    double sourceBitsPerSecond = 0;
    // Rates are summed because the tracks end up in one mix: 48000 and 40000 give 88000, which is
    // then set as the bit rate. A sum of 0, or of 128000 and more, leaves the key out.
    for (const auto& track : tracksOfType(asset_, AVMediaTypeAudio)) sourceBitsPerSecond += track->estimatedDataRate();
    if (sourceBitsPerSecond > 0 && sourceBitsPerSecond < kDefaultAudioBitsPerSecond)
        settings[AVEncoderBitRateKey] = std::round(sourceBitsPerSecond);
    return settings;
}

AVOutputSettings QNRWVideoExporter::configVideoInput() {
    const CGSize size = videoComposition_ ? videoComposition_->renderSize() : PPVideoUtils::getSizeOfAsset(asset_);
    // The defaults are stored back in the members, so the getters later return what the writer was
    // given.
    if (!videoCodecType_) videoCodecType_ = AVVideoCodecTypeH264;
    if (videoCompressionProperties().is_null()) setVideoCompressionProperties(AVOutputSettings::object());
    return {{AVVideoCodecKey, *videoCodecType_},
            {AVVideoWidthKey, float(size.width)},
            {AVVideoHeightKey, float(size.height)},
            {AVVideoCompressionPropertiesKey, videoCompressionProperties()}};
}

CMTime QNRWVideoExporter::currTime() const {
    std::lock_guard lock(timeMutex_);
    return currTime_;
}

void QNRWVideoExporter::reportFailure(NSErrorPtr error) {
    // exchange returns the former value, so just the first caller goes on; a pump that fails after
    // the other one, or after a cancel, returns here.
    if (ended_->exchange(true)) return;
    deliverFailure(std::move(error));
}

void QNRWVideoExporter::deliverFailure(NSErrorPtr error) {
    // ended_ is not tested here, so the caller must have claimed it already. The queued block
    // takes its own copy of the callback and so does not need the exporter to stay alive.
    stopTimer();
    if (assetReader_) assetReader_->cancelReading();
    if (assetWriter_) assetWriter_->cancelWriting();
    error = withFailureReason(std::move(error));
    auto callback = failExportCallback_;
    dispatch_async(dispatch_get_global_queue(), [callback, error] {
        if (callback) callback(error);
    });
}

bool QNRWVideoExporter::writerWithAssetReader(const std::shared_ptr<AVAssetReader>& reader,
                                              const std::shared_ptr<AVAssetWriter>& writer,
                                              const std::shared_ptr<AVAssetWriterInput>& audioInput,
                                              const std::shared_ptr<AVAssetWriterInput>& videoInput,
                                              const std::shared_ptr<AVAssetReaderOutput>& audioOutput,
                                              const std::shared_ptr<AVAssetReaderOutput>& videoOutput) {
    auto audioQueue = dispatch_queue_create("Audio Queue");
    auto videoQueue = dispatch_queue_create("Video Queue");
    auto group = dispatch_group_create();

    const bool readerStarted = reader && reader->startReading();
    const bool writerStarted = readerStarted && writer && audioInput && videoInput && writer->startWriting();
    if (!readerStarted || !writerStarted) {
        std::fprintf(stderr, "can not read or write!\n");
        // The earliest cause wins: no writer at setup, then the reader, then the writer, then a
        // missing video output. If none applies, the error stays null and withFailureReason
        // supplies a general one.
        NSErrorPtr error = setupError_;
        if (!error && reader && reader->error()) error = reader->error();
        if (!error && writer && writer->error()) error = writer->error();
        if (!error && !videoOutput) error = exportError("The movie has no video to export.");
        if (reader) reader->cancelReading();
        reportFailure(error);
        return false;
    }
    // Matches the reader's time range, which also starts at zero, so sample times are not shifted.
    // The session must be opened after startWriting and before the first append.
    writer->startSessionAtSourceTime(kCMTimeZero);

    // The blocks hold the exporter weakly, so a running export does not keep it alive; ended is a
    // shared pointer, so they can still read the flag after the exporter is gone.
    std::weak_ptr<QNBaseVideoExporter> weakSelf = weak_from_this();
    auto ended = ended_;
    // One pump per input; it runs whenever its input can take more data. It
    // ends by its own output's end (never by the reader's status, which turns
    // Completed as soon as the other output ends), so an input without an
    // output, or one whose pump first runs after the other finished, still
    // finishes its input and leaves the group.
    auto makePump = [weakSelf, reader, writer, group, ended](std::shared_ptr<AVAssetWriterInput> input,
                                                             std::shared_ptr<AVAssetReaderOutput> output,
                                                             bool video) {
        // Kept behind a pointer because the block may be copied, and the copies must agree that
        // this pump has left: leaving a dispatch group more often than entering it is an error.
        auto left = std::make_shared<bool>(false);
        return [weakSelf, reader, writer, group, ended, input, output, video, left] {
            if (*left || ended->load()) return;
            while (input->isReadyForMoreMediaData()) {
                CMSampleBufferRef sample = output ? output->copyNextSampleBuffer() : nullptr;
                if (!sample) {
                    // No sample means either the end of the data or a stopped reader, and the
                    // status tells them apart. Taking a failed read for the end would finish the
                    // input and close a truncated file as a success.
                    const auto status = reader->status();
                    if (status == AVAssetReaderStatus::Failed || status == AVAssetReaderStatus::Cancelled) break;
                    input->markAsFinished();
                    *left = true;
                    dispatch_group_leave(group);
                    return;
                }
                if (!input->appendSampleBuffer(sample)) break;
                if (video) {
                    if (auto self = std::static_pointer_cast<QNRWVideoExporter>(weakSelf.lock())) {
                        std::lock_guard lock(self->timeMutex_);
                        self->currTime_ = sample->presentationTimeStamp();
                    }
                }
            }
            // Reading or writing stopped under the pump: a failure is reported
            // (once), a cancel is not.
            if (ended->load()) return;
            // Also reached when the input is merely full: neither side has failed then, so the
            // pump returns and waits to be called again.
            auto self = std::static_pointer_cast<QNRWVideoExporter>(weakSelf.lock());
            if (!self) return;
            if (reader->status() == AVAssetReaderStatus::Failed) {
                self->reportFailure(reader->error());
            } else if (writer->status() == AVAssetWriterStatus::Failed) {
                self->reportFailure(writer->error());
            }
        };
    };

    // Each enter precedes its request, since the pump may start at once on its queue and leave.
    // Both precede the notify below, which would fire immediately on an empty group.
    dispatch_group_enter(group);
    audioInput->requestMediaDataWhenReadyOnQueue(audioQueue, makePump(audioInput, audioOutput, false));
    dispatch_group_enter(group);
    videoInput->requestMediaDataWhenReadyOnQueue(videoQueue, makePump(videoInput, videoOutput, true));

    const std::string outputPath = writer->outputURL();
    // A pump stopped by a failure does not leave the group, so this block runs only after both
    // inputs were finished. A cancel may still have come in since, hence the test of the flag.
    dispatch_group_notify(group, dispatch_get_global_queue(), [weakSelf, writer, ended, outputPath] {
        if (ended->load()) return;
        writer->finishWritingWithCompletionHandler([weakSelf, writer, ended, outputPath] {
            const bool completed = writer->status() == AVAssetWriterStatus::Completed;
            if (ended->exchange(true)) {
                // Cancelled while the file was being closed: it must not stay.
                if (completed) std::remove(outputPath.c_str());
                return;
            }
            auto self = std::static_pointer_cast<QNRWVideoExporter>(weakSelf.lock());
            if (!self) return;
            if (completed) {
                self->stopTimer();
                if (self->successExportCallback()) self->successExportCallback()();
            } else {
                // reportFailure would return without doing anything here, because the exchange
                // above has already set ended_.
                self->deliverFailure(writer->error());
            }
        });
    });
    return true;
}

void QNRWVideoExporter::exportVideo() {
    // An exporter runs once; a cancel before the start leaves nothing to run.
    if (started_ || ended_->load()) return;
    started_ = true;
    {
        std::lock_guard lock(timeMutex_);
        currTime_ = kCMTimeZero;
    }
    // The timer starts first: an export that ends at once stops it.
    startProgressTimer([](QNBaseVideoExporter& exporter) { static_cast<QNRWVideoExporter&>(exporter).updateProgress(); });
    // Checked before the reader starts, so that a source that is no movie is reported with its
    // specific reason.
    if (auto problem = sourceProblem()) {
        reportFailure(problem);
        return;
    }
    writerWithAssetReader(assetReader_, assetWriter_, audioTrackInput_, videoTrackInput_, audioTrackOutput_,
                          videoTrackOutput_);
}

double QNRWVideoExporter::progress() const {
    const double duration = asset_ ? CMTimeGetSeconds(asset_->duration()) : 0;
    // With a 60 s asset and the last frame at 15 s this gives 0.25; the test for a positive
    // duration avoids a division by zero.
    return duration > 0 ? CMTimeGetSeconds(currTime()) / duration : 0;
}

void QNRWVideoExporter::updateProgress() {
    const double progress = this->progress();
    // A frame time past the duration ends the reports without passing the value on, so the block
    // sees at most 1.
    if (progress > 1) {
        stopTimer();
        return;
    }
    if (reportProgress_) reportProgress_(progress);
}

void QNRWVideoExporter::cancelExport() {
    stopTimer();
    // Set before the cancels below: a pump whose read or append then stops finds the flag and
    // returns without reporting a failure.
    ended_->exchange(true);
    if (assetReader_) assetReader_->cancelReading();
    if (assetWriter_) assetWriter_->cancelWriting();
}
