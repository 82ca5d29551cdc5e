#pragma once
// The Dub tool's voice recorder: records the microphone into a file as 16-bit
// Apple Lossless, 16 kHz mono, in CAF, and plays a file back, switching the
// shared audio session between play-and-record and playback.
//
// Recording and playing exclude each other: each start stops the other. A
// second recordPushed while recording is ignored and leaves the running
// recording and its file alone. recordPushed says whether a recording runs;
// when none could start, error() says why. The recorder replaces the file at
// the path only when the recording completes (AVAudioRecorder). Reports go to
// the delegate only for the methods it answers (respondsTo). Main thread; the
// delegate is held weakly.
#include <memory>
#include <string>

#include "platform/audio/AVAudioRecorder.h"
#include "platform/foundation/NSError.h"

class AVAudioPlayer;

enum class KKRecorderDelegateMethod { PeriodicTimeObserver, RecorderDidFinishRecording };

class KKRecorderDelegate {
public:
    virtual ~KKRecorderDelegate() = default;
    // Both methods are optional: a delegate names those it answers.
    virtual bool respondsTo(KKRecorderDelegateMethod) const { return false; }
    // The peak of channel 0 as a linear amplitude (1 = full scale) and the metering interval.
    virtual void periodicTimeObserver(AVAudioRecorder&, float /*powerVal*/, float /*interval*/) {}
    virtual void recorderDidFinishRecording(AVAudioRecorder&, bool /*successfully*/) {}
};

class KKAudioRecorder : public AVAudioRecorderDelegate, public std::enable_shared_from_this<KKAudioRecorder> {
public:
    static std::shared_ptr<KKAudioRecorder> create() { return std::shared_ptr<KKAudioRecorder>(new KKAudioRecorder()); }
    ~KKAudioRecorder() override;

    bool recordPushed(const std::string& path);
    void stopPushed();
    void playPushed(const std::string& path);
    void stopAll();
    void detectVoice();

    void audioRecorderDidFinishRecording(AVAudioRecorder& recorder, bool successfully) override;

    bool isRecording() const;
    bool isPlaying() const;
    // Why the last recording did not start or did not complete.
    NSErrorPtr error() const;

    const std::shared_ptr<AVAudioRecorder>& recorder() const { return recorder_; }
    const std::shared_ptr<AVAudioPlayer>& player() const { return player_; }
    float timeInterval() const { return timeInterval_; }
    const std::string& recordedFilePath() const { return recordedFilePath_; }
    std::shared_ptr<KKRecorderDelegate> recorderDelegate() const { return recorderDelegate_.lock(); }
    void setRecorderDelegate(const std::shared_ptr<KKRecorderDelegate>& delegate) { recorderDelegate_ = delegate; }

    // The recorder's settings.
    static AVOutputSettings recordSettings();

private:
    KKAudioRecorder() = default;

    std::shared_ptr<AVAudioRecorder> recorder_;
    std::shared_ptr<AVAudioPlayer> player_;
    float timeInterval_ = 0;
    std::string recordedFilePath_;
    std::weak_ptr<KKRecorderDelegate> recorderDelegate_;
    NSErrorPtr startError_;
};
