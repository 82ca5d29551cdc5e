/*
 * Decodes an audio file into interleaved float frames, or encodes such frames into a new file. The
 * factory used fixes the role: a file for reading holds decoder_, one for writing holds writer_
 * and input_, and the methods check these before working. Positions are counted in frames and
 * turned into media times with the sample rate as the timescale. A written file is created, given
 * its buffers in order and then closed; cancelling or dropping it before that abandons it.
 */
#include "platform/audio/AVAudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>

#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVAssetWriter.h"
#include "platform/media/AVAssetWriterInput.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AudioTrackDecoder.h"
#include "platform/media/CMSampleBuffer.h"

namespace {
NSErrorPtr fileError(const std::string& description, const std::string& reason) {
    return NSError::make(AVFoundationErrorDomain, AVErrorUnknown, description, reason);
}
// Takes the most specific text there is: the error's failure reason, then its description, and the
// fallback when there is no error object.
std::string reasonOf(const NSErrorPtr& error, const std::string& fallback) {
    if (!error) return fallback;
    const std::string reason = error->localizedFailureReason();
    return reason.empty() ? error->localizedDescription() : reason;
}
}  // namespace

const AVOutputSettings& AVAudioFile::fileFormatSettings() const { return *settings_; }

AVAudioFile::~AVAudioFile() {
    // A closed file is left alone, so dropping the object does not cancel a finished recording.
    if (writer_ && !closed_) cancel();
}

std::shared_ptr<AVAudioFile> AVAudioFile::initForReading(const std::string& path, NSErrorPtr* error) {
    auto fail = [&](const std::string& reason) -> std::shared_ptr<AVAudioFile> {
        if (error) *error = fileError("The sound could not be read.", reason);
        return nullptr;
    };
    // The user sees the file's name, not the folders it lies in.
    const std::string name = std::filesystem::path(path).filename().string();
    auto asset = AVURLAsset::URLAssetWithURL(path);
    const auto tracks = asset ? asset->tracksWithMediaType(AVMediaTypeAudio) : std::vector<AVAssetTrackPtr>{};
    if (tracks.empty()) return fail("The file " + name + " holds no sound.");
    const auto& track = tracks.front();
    const double rate = track->audioSampleRate();
    // A track with 6 channels is decoded as 2, and a reported count of 0 becomes 1.
    const int channels = std::clamp<int>(track->audioChannelCount(), 1, 2);
    if (rate <= 0) return fail("The sound of " + name + " has no sample rate.");
    NSErrorPtr openError;
    auto decoder = AudioTrackDecoder::open(*track, int(rate), channels, &openError);
    if (!decoder) return fail(reasonOf(openError, "The sound of " + name + " cannot be decoded."));
    std::shared_ptr<AVAudioFile> file(new AVAudioFile());
    file->path_ = path;
    file->format_ = {rate, uint32_t(channels)};
    // The bit rate follows from the channel count, 96000 for mono and 160000 for stereo; it is not
    // read from the file.
    file->settings_ = std::make_shared<const AVOutputSettings>(
        AVOutputSettings{{AVFormatIDKey, kAudioFormatMPEG4AAC},
                         {AVSampleRateKey, rate},
                         {AVNumberOfChannelsKey, channels},
                         {AVEncoderBitRateKey, channels == 1 ? 96000 : 160000}});
    const CMTime end = CMTimeRangeGetEnd(track->timeRange());
    // Measured from time 0 to the track's end, not as the track's own duration: a track from 0.5 s
    // to 2.5 s at 44100 gives 110250 frames. Rounding keeps a product just below a whole number
    // from losing a frame. With an invalid end the length is 0, and readIntoBuffer then delivers
    // nothing.
    file->length_ = CMTIME_IS_VALID(end) ? std::llround(CMTimeGetSeconds(end) * rate) : 0;
    file->decoder_ = std::move(decoder);
    return file;
}

bool AVAudioFile::readFrames(AVAudioFramePosition start, AVAudioFrameCount frames, float* out, NSErrorPtr* error) {
    const size_t channels = format_.channelCount;
    if (!decoder_) {
        if (error) *error = fileError("The sound could not be read.", "The file is not open for reading.");
        return false;
    }
    // With the rate as timescale, one tick is one frame, so no rounding enters the range: at
    // 44100, frame 22050 is exactly half a second.
    const int32_t scale = int32_t(format_.sampleRate);
    std::lock_guard<std::mutex> lock(readMutex_);
    NSErrorPtr readError;
    const auto samples = decoder_->readRange(CMTimeRangeMake(CMTimeMake(start, scale), CMTimeMake(frames, scale)), &readError);
    // No samples at all for a non-empty request counts as a failure, while a short result is
    // accepted and padded below.
    if (samples.empty() && frames > 0) {
        if (error) *error = fileError("The sound could not be read.", reasonOf(readError, "Decoding failed."));
        return false;
    }
    const size_t copied = std::min(samples.size(), size_t(frames) * channels);
    std::memcpy(out, samples.data(), copied * sizeof(float));
    // If a stereo request for 1000 frames, 2000 floats, yields 1500, the last 500 become zero.
    std::fill(out + copied, out + size_t(frames) * channels, 0.0f);
    return true;
}

// Delivers the smallest of what is left, what was asked and what the buffer holds: at position 900
// of 1000, a request for 512 gives 100 if the capacity allows. The end of the file is not an
// error: the result is true with a frame length of 0, so callers must look at the length to stop.
bool AVAudioFile::readIntoBuffer(AVAudioPCMBuffer& buffer, AVAudioFrameCount frames, NSErrorPtr* error) {
    const AVAudioFramePosition left = std::max<AVAudioFramePosition>(0, length_ - position_);
    const auto count = AVAudioFrameCount(std::min<AVAudioFramePosition>({left, frames, buffer.frameCapacity()}));
    // Emptied before the read, so a failure leaves no stale frames marked as valid; the position
    // does not move then either.
    buffer.setFrameLength(0);
    if (count == 0) return true;
    if (!readFrames(position_, count, buffer.floatData(), error)) return false;
    buffer.setFrameLength(count);
    position_ += count;
    return true;
}

std::shared_ptr<AVAudioFile> AVAudioFile::initForWriting(const std::string& path, const AVOutputSettings& settings,
                                                         NSErrorPtr* error) {
    const double rate = settings.value(AVSampleRateKey, 44100.0);
    const int channels = std::clamp(settings.value(AVNumberOfChannelsKey, 2), 1, 2);
    // The codec decides the container as well: Apple Lossless goes into CAF, anything else is
    // written as AAC in M4A.
    const bool lossless = AudioFormatID(settings.value(AVFormatIDKey, double(kAudioFormatMPEG4AAC))) == kAudioFormatAppleLossless;
    NSErrorPtr writerError;
    auto writer = AVAssetWriter::assetWriterWithURL(path, lossless ? AVFileTypeCoreAudioFormat : AVFileTypeAppleM4A,
                                                    &writerError);
    // Once a writer exists, a failure in the steps below also cancels it, so no half-started file
    // is left open. It must be called before writer is moved into the file object.
    auto fail = [&](const std::string& reason) -> std::shared_ptr<AVAudioFile> {
        if (writer) writer->cancelWriting();
        if (error) *error = fileError("The sound could not be written.", reason);
        return nullptr;
    };
    if (!writer) return fail(reasonOf(writerError, "No writer for " + std::filesystem::path(path).filename().string() + "."));
    // The settings are rebuilt from the known keys, so the clamped channel count is used and other
    // keys from the caller are dropped.
    AVOutputSettings inputSettings = {{AVFormatIDKey, kAudioFormatMPEG4AAC},
                                      {AVSampleRateKey, rate},
                                      {AVNumberOfChannelsKey, channels},
                                      {AVEncoderBitRateKey, settings.value(AVEncoderBitRateKey, 128000)}};
    if (lossless)
        inputSettings = {{AVFormatIDKey, kAudioFormatAppleLossless},
                         {AVSampleRateKey, rate},
                         {AVNumberOfChannelsKey, channels},
                         {AVLinearPCMBitDepthKey, 16}};
    auto input = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeAudio, inputSettings);
    if (!writer->canAddInput(input)) return fail("The writer takes no sound input.");
    writer->addInput(input);
    if (!writer->startWriting()) return fail(reasonOf(writer->error(), "The file could not be started."));
    // The session starts at zero to match the first buffer, whose time comes from written_ = 0.
    writer->startSessionAtSourceTime(kCMTimeZero);
    std::shared_ptr<AVAudioFile> file(new AVAudioFile());
    file->path_ = path;
    file->format_ = {rate, uint32_t(channels)};
    file->settings_ = std::make_shared<const AVOutputSettings>(inputSettings);
    file->writer_ = std::move(writer);
    file->input_ = std::move(input);
    return file;
}

bool AVAudioFile::writeFromBuffer(const AVAudioPCMBuffer& buffer, NSErrorPtr* error) {
    auto fail = [&](const std::string& reason) {
        if (error) *error = fileError("The sound could not be written.", reason);
        return false;
    };
    if (!writer_ || closed_) return fail("The file is not open for writing.");
    if (buffer.frameLength() == 0) return true;
    if (buffer.format().channelCount != format_.channelCount) return fail("The buffer's channels differ from the file's.");
    // The append itself waits while the encoder's queue is full.
    const size_t count = size_t(buffer.frameLength()) * format_.channelCount;
    // The samples are copied because the sample buffer takes over the vector, which leaves the
    // caller's buffer free for reuse.
    std::vector<float> samples(buffer.floatData(), buffer.floatData() + count);
    // The time stamp is the number of frames already written, so buffers join without gaps: after
    // 1024 frames at 44100, the next starts at 1024/44100 s.
    auto sample = CMSampleBuffer::audioSampleBuffer(std::move(samples), int(format_.sampleRate), int(format_.channelCount),
                                                    CMTimeMake(written_, int32_t(format_.sampleRate)));
    if (!input_->appendSampleBuffer(sample)) return fail(reasonOf(writer_->error(), "The encoder refused the sound."));
    // The counts advance after a successful append, so a refused buffer does not shift the time of
    // a later one.
    written_ += buffer.frameLength();
    length_ = written_;
    return true;
}

bool AVAudioFile::close(NSErrorPtr* error) {
    // True here means there is nothing left to finish: the file is for reading, or was closed or
    // cancelled before, whatever an earlier close returned.
    if (!writer_ || closed_) return true;
    // Set before finishing, so that neither further writes nor the destructor's cancel can touch
    // the writer from here on.
    closed_ = true;
    input_->markAsFinished();
    // The writer reports completion through a handler; waiting on the promise makes this call
    // block until then, and keeps the local promise in scope for the handler's reference.
    std::promise<void> finished;
    writer_->finishWritingWithCompletionHandler([&finished] { finished.set_value(); });
    finished.get_future().wait();
    if (writer_->status() == AVAssetWriterStatus::Completed) return true;
    if (error) *error = fileError("The sound could not be written.", reasonOf(writer_->error(), "The file was not completed."));
    // A failed removal is ignored, so the caller gets the writer's reason and not one from the
    // cleanup.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    return false;
}

// Has no effect after close, so a completed file stays in place.
void AVAudioFile::cancel() {
    if (!writer_ || closed_) return;
    closed_ = true;
    writer_->cancelWriting();
}
