#pragma once
// The Tuner's sound: one audio file played live, or rendered offline, through
// a fixed chain: player node -> time-pitch -> distortion -> reverb -> main
// mixer, each connection in the file's processing format.
//
// - Live: setupWithURL opens the file, builds and starts the engine (the
//   device pulls it on its own thread); play, pause, stop and seek follow the
//   tool's player. `needsFileScheduled` says the next play must first
//   schedule the whole file; completions of scheduled runs set it from the
//   decoder thread, holding the engine weakly.
// - The four value setters store the value and set it on the live unit at
//   once; a preset setter sets the unit's own mix to 50 before it loads the
//   preset, leaving distortionWetDryMix / reverbWetDryMix as they were.
// - Offline: exportEffectAudioToFile renders audioURL through new instances of
//   the same units, with the live units' settings, in blocks of at most 8192
//   frames on the caller's thread (any thread but the device's), into an M4A
//   of the source's rate and channels. The file appears only when complete; a
//   render that fails without progress, a failed write, or `cancel` ends it
//   with no file and (but for a cancel) the reason.
// Main thread, except the offline render.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/NSError.h"

class AVAudioEngine;
class AVAudioFile;
class AVAudioPlayerNode;
class AVAudioUnitDistortion;
class AVAudioUnitReverb;
class AVAudioUnitTimePitch;

// How a caller follows and stops an offline render.
struct QNAudioRenderControl {
    // Set from any thread to stop the render; nothing is left.
    const std::atomic<bool>* cancel = nullptr;
    // Called on the render thread with the fraction done.
    std::function<void(double)> progress;
};

class QNAudioEngine : public std::enable_shared_from_this<QNAudioEngine> {
public:
    QNAudioEngine();
    ~QNAudioEngine();

    // False with the reason when the file cannot be read or the engine not started.
    bool setupWithURL(const std::string& url, NSErrorPtr* error = nullptr);
    bool setupWithURLAndOutURL(const std::string& url, const std::string& outURL, NSErrorPtr* error = nullptr);

    void play();
    void pause();
    void stop();
    void togglePlayer();
    void seek(double seconds);
    void restartEngine();

    double volume() const { return volume_; }
    void setVolume(double volume);
    double pitch() const { return pitch_; }
    void setPitch(double cents);
    double reverbWetDryMix() const { return reverbWetDryMix_; }
    void setReverbWetDryMix(double percent);
    double distortionWetDryMix() const { return distortionWetDryMix_; }
    void setDistortionWetDryMix(double percent);
    long reverbPreset() const { return reverbPreset_; }
    void setReverbPreset(long preset);
    long distortionPreset() const { return distortionPreset_; }
    void setDistortionPreset(long preset);
    void resetEffect();

    const std::string& audioURL() const { return audioURL_; }
    const std::string& outAudioURL() const { return outAudioURL_; }
    bool needsFileScheduled() const { return needsFileScheduled_.load(); }

    // False with the reason (none when cancelled) when no complete file was written.
    bool exportEffectAudioToFile(const std::string& outURL, NSErrorPtr* error = nullptr, const QNAudioRenderControl& control = QNAudioRenderControl());

    // The live parts (tests).
    const std::shared_ptr<AVAudioEngine>& engine() const { return engine_; }
    const std::shared_ptr<AVAudioPlayerNode>& playerNode() const { return playerNode_; }
    const std::shared_ptr<AVAudioUnitDistortion>& distortionEffect() const { return distortionEffect_; }
    const std::shared_ptr<AVAudioUnitReverb>& reverbEffect() const { return reverbEffect_; }
    const std::shared_ptr<AVAudioUnitTimePitch>& pitchEffect() const { return pitchEffect_; }
    const std::shared_ptr<AVAudioFile>& audioFile() const { return audioFile_; }

private:
    void initSession();
    bool initNodes(NSErrorPtr* error);
    void createEngineAndAttachNodes();
    void makeEngineConnections();
    bool startEngine(NSErrorPtr* error);
    void stopEngine();
    void scheduleAudioFile();
    void didFinishPlay();
    std::function<void()> finishHandler();

    std::shared_ptr<AVAudioFile> audioFile_;
    std::shared_ptr<AVAudioEngine> engine_;
    std::shared_ptr<AVAudioUnitTimePitch> pitchEffect_;
    std::shared_ptr<AVAudioUnitDistortion> distortionEffect_;
    std::shared_ptr<AVAudioUnitReverb> reverbEffect_;
    std::shared_ptr<AVAudioPlayerNode> playerNode_;
    std::atomic<bool> needsFileScheduled_{true};
    double volume_ = 1;
    double pitch_ = 0;
    double reverbWetDryMix_ = 0;
    double distortionWetDryMix_ = 0;
    long reverbPreset_ = -1;
    long distortionPreset_ = -1;
    std::string audioURL_;
    std::string outAudioURL_;
};
