/*
 * Feeds a finished stereo mix through an asset writer to produce one M4A file. The writer is
 * opened, given a single audio input and started, then the mix goes in as time-stamped interleaved
 * chunks, and the call blocks until the file is finished. Each failure returns an error that
 * begins with the path, and nullptr means success.
 */
#include "resources/generator/SoundEncoding.h"

#include "platform/media/AVAssetWriter.h"
#include "platform/media/AVAssetWriterInput.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "resources/generator/GeneratorError.h"

#include <chrono>
#include <future>
#include <thread>

NSErrorPtr encodeM4A(const sound::Stereo& mix, const std::string& path) {
    NSErrorPtr error;
    auto writer = AVAssetWriter::assetWriterWithURL(path, AVFileTypeAppleM4A, &error);
    if (!writer) return generatorError(path + ": " + (error ? error->localizedDescription() : "no writer"));
    AVOutputSettings settings = {{AVFormatIDKey, kAudioFormatMPEG4AAC},
                                 {AVSampleRateKey, sound::kRate},
                                 {AVNumberOfChannelsKey, 2},
                                 {AVEncoderBitRateKey, 128000}};
    auto input = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeAudio, settings);
    if (!writer->canAddInput(input)) return generatorError(path + ": the writer takes no AAC input");
    writer->addInput(input);
    if (!writer->startWriting()) return generatorError(path + ": " + writer->error()->localizedDescription());
    // The session opens after startWriting and before the first append; its zero matches the first
    // chunk's time stamp.
    writer->startSessionAtSourceTime(kCMTimeZero);

    constexpr size_t kChunk = 4096;
    // The last chunk may be short: 10000 frames go out as 4096, 4096 and 1808. An empty mix
    // appends nothing.
    for (size_t start = 0; start < mix.frames(); start += kChunk) {
        const size_t count = std::min(kChunk, mix.frames() - start);
        std::vector<float> interleaved(count * 2);
        for (size_t i = 0; i < count; ++i) {
            interleaved[2 * i] = mix.left[start + i];
            interleaved[2 * i + 1] = mix.right[start + i];
        }
        while (!input->isReadyForMoreMediaData()) {
            // Without this check a failed writer that never becomes ready would keep the loop
            // spinning.
            if (writer->status() == AVAssetWriterStatus::Failed) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Time stamps count frames in units of 1/kRate, so chunks join exactly: the second starts
        // at 4096/44100 s.
        auto buffer = CMSampleBuffer::audioSampleBuffer(std::move(interleaved), sound::kRate, 2,
                                                        CMTimeMake(int64_t(start), sound::kRate));
        if (!input->appendSampleBuffer(buffer)) {
            NSErrorPtr writeError = writer->error();
            return generatorError(path + ": " + (writeError ? writeError->localizedDescription() : "the encoder refused audio"));
        }
    }
    input->markAsFinished();
    std::promise<void> finished;
    writer->finishWritingWithCompletionHandler([&finished] { finished.set_value(); });
    // The handler refers to a local promise, so this wait must come before returning and before
    // the status is read.
    finished.get_future().wait();
    if (writer->status() != AVAssetWriterStatus::Completed) {
        NSErrorPtr writeError = writer->error();
        return generatorError(path + ": " + (writeError ? writeError->localizedDescription() : "not written"));
    }
    return nullptr;
}
