#pragma once
// An audio file, open for reading or for writing.
//
// - Reading: the file's first sound track is decoded (AudioTrackDecoder) to
//   the processing format: the track's own sample rate, mono or stereo (more
//   channels are mixed down to two). Frame 0 is the file's time 0, so a track
//   that starts late reads as silence first; length is the exact number of
//   frames the decoder gives for [0, end of the track). readIntoBuffer reads
//   from framePosition on and advances it; readFrames reads any range. Reads
//   are serialised by the file, so two threads may share it.
// - Writing: through AVAssetWriter's audio path as AAC in M4A with the given
//   settings (AVFormatIDKey, AVSampleRateKey, AVNumberOfChannelsKey,
//   AVEncoderBitRateKey), or as 16-bit Apple Lossless in CAF when
//   AVFormatIDKey is kAudioFormatAppleLossless; the file appears under its name only when close
//   succeeds, and a failed write or close (full disk, unwritable folder)
//   leaves no file under any name and says why. A writer that is dropped
//   without close is cancelled.
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio/AVAudioFormat.h"
#include "platform/audio/AVAudioPCMBuffer.h"
#include "platform/foundation/NSError.h"
#include "platform/media/AVOutputSettings.h"

class AudioTrackDecoder;
class AVAssetWriter;
class AVAssetWriterInput;

class AVAudioFile {
public:
    static std::shared_ptr<AVAudioFile> initForReading(const std::string& path, NSErrorPtr* error);
    // An existing file at path is refused.
    static std::shared_ptr<AVAudioFile> initForWriting(const std::string& path, const AVOutputSettings& settings,
                                                      NSErrorPtr* error);
    ~AVAudioFile();
    AVAudioFile(const AVAudioFile&) = delete;
    AVAudioFile& operator=(const AVAudioFile&) = delete;

    const std::string& url() const { return path_; }
    const AVAudioFormat& processingFormat() const { return format_; }
    // The settings the file was written with (reading: AAC at its own rate and channels).
    const AVOutputSettings& fileFormatSettings() const;
    AVAudioFramePosition length() const { return length_; }
    AVAudioFramePosition framePosition() const { return position_; }
    void setFramePosition(AVAudioFramePosition position) { position_ = position; }

    // Up to `frames` frames (less only at the end); false with an error when decoding fails.
    bool readIntoBuffer(AVAudioPCMBuffer& buffer, AVAudioFrameCount frames, NSErrorPtr* error);
    // Exactly `frames` interleaved frames from `start` into out (silence past the end).
    bool readFrames(AVAudioFramePosition start, AVAudioFrameCount frames, float* out, NSErrorPtr* error);

    bool writeFromBuffer(const AVAudioPCMBuffer& buffer, NSErrorPtr* error);
    // Finishes the written file; false with the reason when it could not be completed.
    bool close(NSErrorPtr* error);
    // Drops a file being written: nothing is left.
    void cancel();

private:
    AVAudioFile() = default;

    std::string path_;
    AVAudioFormat format_;
    // Held by pointer so that this header needs only the settings' name.
    std::shared_ptr<const AVOutputSettings> settings_;
    AVAudioFramePosition length_ = 0;
    AVAudioFramePosition position_ = 0;
    std::mutex readMutex_;
    std::unique_ptr<AudioTrackDecoder> decoder_;
    std::shared_ptr<AVAssetWriter> writer_;
    std::shared_ptr<AVAssetWriterInput> input_;
    AVAudioFramePosition written_ = 0;
    bool closed_ = false;
};
