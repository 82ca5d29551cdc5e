#pragma once
// Audio mix: per-track volume (steps and linear ramps) applied when a
// composition's audio tracks are mixed for playback or export.
//
// An input parameter set names its track by id. Its volume is 1 before the
// first change, holds each set value until the next change, moves linearly
// through a ramp and holds the ramp's end value after it. A track without a
// parameter set plays at volume 1. audioTimePitchAlgorithm is kept for the
// player and the export, which decide how scaled audio is stretched.
//
// Mixes are built on one thread and not locked; a player item, an export
// session and a reader's output take a copy() of the mix they are handed.
#include <memory>
#include <string>
#include <vector>

#include "platform/media/AVCompositionRampTimeline.h"
#include "platform/media/CMTime.h"

class AVAssetTrack;

using AVAudioTimePitchAlgorithm = std::string;
inline const AVAudioTimePitchAlgorithm AVAudioTimePitchAlgorithmLowQualityZeroLatency = "LowQualityZeroLatency";
inline const AVAudioTimePitchAlgorithm AVAudioTimePitchAlgorithmTimeDomain = "TimeDomain";
inline const AVAudioTimePitchAlgorithm AVAudioTimePitchAlgorithmSpectral = "Spectral";
inline const AVAudioTimePitchAlgorithm AVAudioTimePitchAlgorithmVarispeed = "Varispeed";

class AVMutableAudioMixInputParameters {
public:
    // Parameters for the track's id (an empty track gives id 0, which matches nothing).
    static std::shared_ptr<AVMutableAudioMixInputParameters> audioMixInputParametersWithTrack(
        const std::shared_ptr<AVAssetTrack>& track);
    static std::shared_ptr<AVMutableAudioMixInputParameters> audioMixInputParameters();

    CMPersistentTrackID trackID() const { return trackID_; }
    void setTrackID(CMPersistentTrackID trackID) { trackID_ = trackID; }

    // Empty means the reader's default.
    const AVAudioTimePitchAlgorithm& audioTimePitchAlgorithm() const { return audioTimePitchAlgorithm_; }
    void setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithm algorithm) {
        audioTimePitchAlgorithm_ = std::move(algorithm);
    }

    void setVolume(float volume, CMTime atTime) { volume_.setValue(volume, atTime); }
    void setVolumeRampFromStartVolume(float startVolume, float endVolume, CMTimeRange timeRange) {
        volume_.setRamp(startVolume, endVolume, timeRange);
    }

    float volumeAtTime(CMTime time) const { return volume_.valueAtTime(time); }
    float volumeAtSeconds(double seconds) const { return volume_.valueAtSeconds(seconds); }
    // The steps and ramps in time order.
    const std::vector<AVCompositionRampTimeline<float>::Change>& volumeChanges() const {
        return volume_.changes();
    }

private:
    CMPersistentTrackID trackID_ = kCMPersistentTrackID_Invalid;
    AVAudioTimePitchAlgorithm audioTimePitchAlgorithm_;
    AVCompositionRampTimeline<float> volume_{1.0f};
};

class AVMutableAudioMix {
public:
    static std::shared_ptr<AVMutableAudioMix> audioMix() { return std::make_shared<AVMutableAudioMix>(); }
    // A mix equal to this one with copies of its parameter sets.
    std::shared_ptr<AVMutableAudioMix> copy() const;

    const std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>>& inputParameters() const {
        return inputParameters_;
    }
    void setInputParameters(std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>> parameters) {
        inputParameters_ = std::move(parameters);
    }

    // The first parameter set for the track, or empty.
    std::shared_ptr<AVMutableAudioMixInputParameters> inputParametersForTrackID(CMPersistentTrackID trackID) const;
    // The track's volume at a time: 1 without a parameter set.
    float volumeForTrackID(CMPersistentTrackID trackID, CMTime time) const;

private:
    std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>> inputParameters_;
};

using AVAudioMix = AVMutableAudioMix;
using AVAudioMixInputParameters = AVMutableAudioMixInputParameters;
