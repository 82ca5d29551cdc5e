#pragma once
// A capture device fed from a sound file (decoded through FFmpeg at the
// file's own rate and channel count): the microphone of tests and of
// QUILLON_CAPTURE_FILE. Blocks of kFramesPerBlock frames go out on the
// device's thread, either at real-time pace (a dropped block is lost, as with
// a real device) or as fast as the capture block takes them (a refused block
// is offered again). Each block is decoded just before it goes out, so
// opening costs no decoding and memory does not grow with the file's length.
// After the file's last frame the device stays open and silent-free: it hands
// out nothing more. A file that stops decoding part way reports the device
// lost; failAfterFrames does the same at that point (tests).
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/AudioCaptureDevice.h"

class AVAudioFile;

class AudioFileCapture : public AudioCaptureDevice {
public:
    static constexpr int kFramesPerBlock = 512;
    enum class Pace { RealTime, AsFastAsPulled };

    // Empty with an error saying why when the file is missing, empty or holds
    // no sound that can be decoded.
    static std::shared_ptr<AudioFileCapture> open(const std::string& path, Pace pace, NSErrorPtr* error);
    ~AudioFileCapture() override;

    bool start(CaptureBlock capture, LostBlock lost, NSErrorPtr* error) override;
    void stop() override;
    int sampleRate() const override { return sampleRate_; }
    int channelCount() const override { return channels_; }

    void setFailAfterFrames(int64_t frames) { failAfterFrames_ = frames; }
    int64_t totalFrames() const { return totalFrames_; }
    // Frames decoded from the file so far: at most one block ahead of those handed out.
    int64_t framesRead() const { return read_.load(); }
    // Frames taken by the capture block so far, and blocks a real-time feed lost.
    int64_t framesDelivered() const { return delivered_.load(); }
    int64_t lostBlocks() const { return lost_.load(); }
    bool finished() const { return delivered_.load() + lostFrames_.load() >= totalFrames(); }

private:
    AudioFileCapture() = default;
    void run(CaptureBlock capture, LostBlock lost);

    std::shared_ptr<AVAudioFile> file_;
    int64_t totalFrames_ = 0;
    int sampleRate_ = 0;
    int channels_ = 0;
    Pace pace_ = Pace::RealTime;
    int64_t failAfterFrames_ = -1;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
    std::atomic<int64_t> delivered_{0};
    std::atomic<int64_t> lostFrames_{0};
    std::atomic<int64_t> lost_{0};
    std::atomic<int64_t> read_{0};
};
