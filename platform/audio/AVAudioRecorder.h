#pragma once
// Records a capture device (AudioCaptureDevice::makeDefault) into a sound
// file with the given settings (AVFormatIDKey, AVSampleRateKey,
// AVNumberOfChannelsKey, AVLinearPCMBitDepthKey: Apple Lossless in CAF or AAC
// in M4A, through AVAudioFile's writer).
//
// - record opens the device and the file and returns at once; false, with
//   error() saying why, when there is no device, it does not open or the file
//   cannot be made. The device's frames cross a ring to the recorder's writer
//   thread, which converts them to the file's rate and channels and writes
//   them; a ring that is full drops the block (lostBlocks).
// - The file is written under a hidden partial name in the target's folder and
//   replaces the target only when stop completes it: a failed recording leaves
//   an earlier file under the name as it was, and nothing else behind.
// - stop ends the recording on the calling thread and then sends
//   audioRecorderDidFinishRecording with whether the file is complete (false
//   for nothing captured, a write failure or a lost device). A failure while
//   recording (full disk, device lost) stops the recording from the main queue.
// - Metering: updateMeters takes the peak of the frames captured since the last
//   call; peakPowerForChannel gives it in dBFS (-160 for silence).
// Call from the main thread; the delegate is held weakly.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/media/AVOutputSettings.h"

class AVAudioFile;
class AVAudioRecorder;
class AudioCaptureDevice;

class AVAudioRecorderDelegate {
public:
    virtual ~AVAudioRecorderDelegate() = default;
    virtual void audioRecorderDidFinishRecording(AVAudioRecorder&, bool /*successfully*/) {}
};

class AVAudioRecorder : public std::enable_shared_from_this<AVAudioRecorder> {
public:
    // Empty with an error for settings it cannot write or a folder that does not exist.
    static std::shared_ptr<AVAudioRecorder> initWithURL(const std::string& path, const AVOutputSettings& settings,
                                                        NSErrorPtr* error);
    ~AVAudioRecorder();
    AVAudioRecorder(const AVAudioRecorder&) = delete;
    AVAudioRecorder& operator=(const AVAudioRecorder&) = delete;

    bool record();
    void stop();
    bool isRecording() const { return recording_.load(); }

    const std::string& url() const { return path_; }
    const AVOutputSettings& settings() const;
    // Why the last recording failed to start or to complete.
    NSErrorPtr error() const;
    // Seconds of sound captured by this recording.
    double currentTime() const;
    int64_t lostBlocks() const { return lostBlocks_.load(); }

    bool isMeteringEnabled() const { return meteringEnabled_; }
    void setMeteringEnabled(bool enabled) { meteringEnabled_ = enabled; }
    void updateMeters();
    float peakPowerForChannel(int channel) const;

    std::shared_ptr<AVAudioRecorderDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<AVAudioRecorderDelegate>& delegate) { delegate_ = delegate; }

private:
    AVAudioRecorder() = default;
    bool capture(const float* frames, int count);
    void writeLoop();
    void failWhileRecording(NSErrorPtr reason);
    void setError(NSErrorPtr error);
    bool finishFile();

    std::string path_;
    // Held by pointer so that this header needs only the settings' name.
    std::shared_ptr<const AVOutputSettings> settings_;
    int fileRate_ = 16000;
    int fileChannels_ = 1;
    std::weak_ptr<AVAudioRecorderDelegate> delegate_;
    bool meteringEnabled_ = false;

    std::atomic<bool> recording_{false};
    std::shared_ptr<AudioCaptureDevice> device_;
    int deviceRate_ = 0;
    int deviceChannels_ = 0;
    std::shared_ptr<AVAudioFile> file_;
    std::string stagingPath_;

    // The ring from the device thread to the writer thread: one producer, one consumer.
    std::vector<float> ring_;
    std::atomic<uint64_t> ringWritten_{0};
    std::atomic<uint64_t> ringRead_{0};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::atomic<bool> writerStopping_{false};
    std::thread writer_;

    std::atomic<int64_t> framesCaptured_{0};
    std::atomic<int64_t> lostBlocks_{0};
    std::atomic<float> peakSinceUpdate_{0.0f};
    float meteredPeak_ = 0.0f;
    std::atomic<bool> failed_{false};
    mutable std::mutex errorMutex_;
    NSErrorPtr error_;
};
