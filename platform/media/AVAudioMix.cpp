/*
 * Makes parameter sets for tracks, deep-copies mixes and finds a track's volume by searching the
 * mix's sets in order.
 */
#include "platform/media/AVAudioMix.h"

#include "platform/media/AVAssetTrack.h"

std::shared_ptr<AVMutableAudioMixInputParameters> AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(
    const std::shared_ptr<AVAssetTrack>& track) {
    auto parameters = std::make_shared<AVMutableAudioMixInputParameters>();
    if (track) parameters->setTrackID(track->trackID());
    return parameters;
}

std::shared_ptr<AVMutableAudioMixInputParameters> AVMutableAudioMixInputParameters::audioMixInputParameters() {
    return std::make_shared<AVMutableAudioMixInputParameters>();
}

std::shared_ptr<AVMutableAudioMix> AVMutableAudioMix::copy() const {
    auto copied = std::make_shared<AVMutableAudioMix>(*this);
    // The copied vector still shares its parameter sets with this mix; replacing each one keeps
    // later volume changes here from reaching the copy.
    for (auto& parameters : copied->inputParameters_) {
        if (parameters) parameters = std::make_shared<AVMutableAudioMixInputParameters>(*parameters);
    }
    return copied;
}

std::shared_ptr<AVMutableAudioMixInputParameters> AVMutableAudioMix::inputParametersForTrackID(
    CMPersistentTrackID trackID) const {
    for (const auto& parameters : inputParameters_) {
        // Null entries, which setInputParameters does not filter out, are skipped.
        if (parameters && parameters->trackID() == trackID) return parameters;
    }
    return nullptr;
}

float AVMutableAudioMix::volumeForTrackID(CMPersistentTrackID trackID, CMTime time) const {
    const auto parameters = inputParametersForTrackID(trackID);
    // The fallback equals the starting value of volume_, so a missing set and an untouched one
    // give the same volume.
    return parameters ? parameters->volumeAtTime(time) : 1.0f;
}
