/*
 * Wraps one AVAudioRecorder and one AVAudioPlayer, made anew for each start. A start stops the
 * other side, sets the shared session's category, and only then creates its object. The end of a
 * recording comes back through audioRecorderDidFinishRecording and is passed on to the delegate,
 * except after stopAll, which ends things silently. Metering has no timer here: detectVoice
 * measures once per call.
 */
#include "tools/audio/dub/KKAudioRecorder.h"

#include <cmath>

#include "platform/audio/AVAudioPlayer.h"
#include "platform/audio/AVAudioSession.h"
#include "platform/media/AVAssetWriterSettings.h"

KKAudioRecorder::~KKAudioRecorder() { stopAll(); }

AVOutputSettings KKAudioRecorder::recordSettings() {
    return {{AVFormatIDKey, kAudioFormatAppleLossless}, {AVSampleRateKey, 16000.0},
            {AVNumberOfChannelsKey, 1},                  {AVLinearPCMBitDepthKey, 16},
            {AVLinearPCMIsBigEndianKey, false},           {AVLinearPCMIsFloatKey, false}};
}

bool KKAudioRecorder::isRecording() const { return recorder_ && recorder_->isRecording(); }

bool KKAudioRecorder::isPlaying() const { return player_ && player_->isPlaying(); }

NSErrorPtr KKAudioRecorder::error() const {
    // A recorder that could not be created leaves recorder_ null, so its reason survives only in
    // startError_. recordPushed clears that at each new attempt, or an old failure would hide a
    // later one.
    if (startError_) return startError_;
    return recorder_ ? recorder_->error() : nullptr;
}

bool KKAudioRecorder::recordPushed(const std::string& path) {
    if (isRecording()) return true;
    if (isPlaying()) player_->stop();
    AVAudioSession& session = AVAudioSession::sharedInstance();
    session.setCategory(AVAudioSessionCategoryPlayAndRecord);
    session.setActive(true);
    recordedFilePath_ = path;
    startError_ = nullptr;
    recorder_ = AVAudioRecorder::initWithURL(path, recordSettings(), &startError_);
    if (!recorder_) return false;
    // shared_from_this needs an owning shared_ptr, which the private constructor and create()
    // guarantee.
    recorder_->setDelegate(std::static_pointer_cast<AVAudioRecorderDelegate>(shared_from_this()));
    // Without metering enabled, detectVoice would have no levels to read.
    recorder_->setMeteringEnabled(true);
    const bool started = recorder_->record();
    timeInterval_ = 0.05f;
    return started;
}

void KKAudioRecorder::stopPushed() {
    // Both are stopped before the category changes, so the session does not lose its recording
    // category under a running recorder.
    if (isRecording()) recorder_->stop();
    if (isPlaying()) player_->stop();
    AVAudioSession& session = AVAudioSession::sharedInstance();
    session.setCategory(AVAudioSessionCategoryPlayback);
    session.setActive(true);
}

void KKAudioRecorder::playPushed(const std::string& path) {
    if (isRecording()) recorder_->stop();
    if (isPlaying()) player_->stop();
    AVAudioSession& session = AVAudioSession::sharedInstance();
    session.setCategory(AVAudioSessionCategoryPlayback);
    session.setActive(true);
    player_ = AVAudioPlayer::initWithContentsOfURL(path, nullptr);
    if (player_) player_->play();
}

void KKAudioRecorder::stopAll() {
    // Dropped first: stopping it reports to a wrapper that is going away.
    if (auto recorder = std::move(recorder_)) {
        recorder->setDelegate(nullptr);
        recorder->stop();
    }
    if (auto player = std::move(player_)) player->stop();
}

void KKAudioRecorder::detectVoice() {
    if (!recorder_) return;
    recorder_->updateMeters();
    // The peak is in decibels, and 10^(0.05 * peak) turns it into an amplitude: 0 dB gives 1, -20
    // dB gives 0.1, -40 dB gives 0.01.
    const float peak = recorder_->peakPowerForChannel(0);
    auto delegate = recorderDelegate_.lock();
    if (delegate && delegate->respondsTo(KKRecorderDelegateMethod::PeriodicTimeObserver))
        delegate->periodicTimeObserver(*recorder_, std::pow(10.0f, 0.05f * peak), timeInterval_);
}

void KKAudioRecorder::audioRecorderDidFinishRecording(AVAudioRecorder& recorder, bool successfully) {
    auto delegate = recorderDelegate_.lock();
    if (delegate && delegate->respondsTo(KKRecorderDelegateMethod::RecorderDidFinishRecording))
        delegate->recorderDidFinishRecording(recorder, successfully);
}
