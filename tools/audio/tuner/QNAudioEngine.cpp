/*
 * Plays one audio file through an effect chain for live listening, and renders the same sound to a
 * new file without the device. A set-up call opens the file, makes new nodes, wires them to a new
 * engine and starts it; transport and effect calls then act on those live nodes. An atomic flag
 * links the transport calls with the completion handlers: it tells play whether the file must be
 * queued again or playback may resume. The offline render builds a second, private engine and
 * reads the stored values and the live units' mixes, so the live playback position is not touched.
 */
#include "tools/audio/tuner/QNAudioEngine.h"

#include <algorithm>
#include <cstdio>

#include "platform/audio/AVAudioEngine.h"
#include "platform/audio/AVAudioFile.h"
#include "platform/audio/AVAudioPlayerNode.h"
#include "platform/audio/AVAudioSession.h"
#include "platform/audio/AVAudioUnitEffects.h"

namespace {
// Upper limit for one offline block; the last block of a file is usually shorter.
constexpr AVAudioFrameCount kOfflineFrames = 8192;
constexpr float kPresetMix = 50;

// Callers get one general description for every failed render; the particular cause travels in the
// reason, which may be empty.
NSErrorPtr renderError(const std::string& reason) {
    return NSError::make("QNAudioEngine", 1, "The sound could not be rendered.", reason);
}
// Prefers the failure reason and falls back to the description, so an error without a reason still
// says something. A null error gives an empty string.
std::string reasonOf(const NSErrorPtr& error) {
    if (!error) return "";
    const std::string reason = error->localizedFailureReason();
    return reason.empty() ? error->localizedDescription() : reason;
}
}  // namespace

// Going through resetEffect also creates the distortion and reverb units, because the preset
// setters make a missing unit. The player and pitch nodes stay null until initNodes, so volume and
// pitch are merely stored here.
QNAudioEngine::QNAudioEngine() { resetEffect(); }

QNAudioEngine::~QNAudioEngine() { stopEngine(); }

bool QNAudioEngine::setupWithURLAndOutURL(const std::string& url, const std::string& outURL, NSErrorPtr* error) {
    outAudioURL_ = outURL;
    return setupWithURL(url, error);
}

// The order matters: initNodes reads audioURL_, attaching needs the nodes, and connecting needs
// both the engine and the opened file's format. It can be called again for another file, since
// initNodes first takes down the earlier engine. When the file cannot be opened, engine_ stays
// empty.
bool QNAudioEngine::setupWithURL(const std::string& url, NSErrorPtr* error) {
    audioURL_ = url;
    needsFileScheduled_ = true;
    initSession();
    if (!initNodes(error)) return false;
    createEngineAndAttachNodes();
    makeEngineConnections();
    return startEngine(error);
}

void QNAudioEngine::initSession() {
    NSErrorPtr error;
    // A refused category is logged and the set-up goes on; it does not make setupWithURL fail.
    if (!AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayback, &error))
        std::fprintf(stderr, "Error setting AVAudioSession category! %s\n", error ? error->localizedDescription().c_str() : "");
    AVAudioSession::sharedInstance().setActive(true);
}

bool QNAudioEngine::initNodes(NSErrorPtr* error) {
    // The old engine is stopped and released before its nodes are replaced, so it never runs on
    // while the members already point at new ones.
    stopEngine();
    engine_.reset();
    playerNode_ = std::make_shared<AVAudioPlayerNode>();
    pitchEffect_ = std::make_shared<AVAudioUnitTimePitch>();
    distortionEffect_ = std::make_shared<AVAudioUnitDistortion>();
    reverbEffect_ = std::make_shared<AVAudioUnitReverb>();
    // Runs after the new units exist so that they receive the defaults. Volume, pitch or presets
    // chosen before a set-up are therefore lost, and a caller has to set them again afterwards.
    resetEffect();
    audioFile_ = AVAudioFile::initForReading(audioURL_, error);
    return audioFile_ != nullptr;
}

void QNAudioEngine::createEngineAndAttachNodes() {
    engine_ = std::make_shared<AVAudioEngine>();
    engine_->attachNode(playerNode_);
    engine_->attachNode(pitchEffect_);
    engine_->attachNode(distortionEffect_);
    engine_->attachNode(reverbEffect_);
}

void QNAudioEngine::makeEngineConnections() {
    const AVAudioFormat format = audioFile_->processingFormat();
    engine_->connect(playerNode_, pitchEffect_, format);
    engine_->connect(pitchEffect_, distortionEffect_, format);
    engine_->connect(distortionEffect_, reverbEffect_, format);
    engine_->connect(reverbEffect_, engine_->mainMixerNode(), format);
}

bool QNAudioEngine::startEngine(NSErrorPtr* error) {
    if (!engine_) return false;
    if (engine_->isRunning()) return true;
    return engine_->startAndReturnError(error);
}

void QNAudioEngine::stopEngine() {
    if (engine_ && engine_->isRunning()) engine_->stop();
}

// The flag is set last, after the old run has been stopped, so the next play queues the file from
// its beginning.
void QNAudioEngine::restartEngine() {
    stopEngine();
    startEngine(nullptr);
    needsFileScheduled_ = true;
}

// Completions can arrive after the engine is gone; the weak pointer then fails to lock and nothing
// happens. The object must be owned by a shared_ptr, otherwise weak_from_this is empty and no
// completion is ever noted.
std::function<void()> QNAudioEngine::finishHandler() {
    std::weak_ptr<QNAudioEngine> weak = weak_from_this();
    return [weak] {
        if (auto self = weak.lock()) self->didFinishPlay();
    };
}

void QNAudioEngine::scheduleAudioFile() {
    if (playerNode_ && audioFile_) playerNode_->scheduleFile(audioFile_, finishHandler());
}

void QNAudioEngine::didFinishPlay() { needsFileScheduled_ = true; }

void QNAudioEngine::play() {
    if (!playerNode_ || playerNode_->isPlaying()) return;
    // Testing and clearing in one atomic step means a completion that sets the flag from another
    // thread cannot be overwritten between the two. After a pause the flag is still false, so
    // nothing is queued and the player resumes where it was.
    if (needsFileScheduled_.exchange(false)) scheduleAudioFile();
    playerNode_->play();
}

void QNAudioEngine::pause() {
    if (playerNode_ && playerNode_->isPlaying()) playerNode_->pause();
}

void QNAudioEngine::stop() {
    if (playerNode_ && playerNode_->isPlaying()) {
        // Stopping the node drops what was queued, so the flag has to ask for a new schedule;
        // pause keeps the queue and leaves the flag alone.
        playerNode_->stop();
        needsFileScheduled_ = true;
    }
}

void QNAudioEngine::togglePlayer() {
    if (playerNode_ && playerNode_->isPlaying())
        pause();
    else
        play();
}

// Replaces the queue with the part of the file from the given time to its end, and resumes only if
// the player was running. At 44100 Hz, 2.5 seconds is frame 110250; a file of 441000 frames then
// has 330750 left to play. Negative times are taken as zero.
void QNAudioEngine::seek(double seconds) {
    if (!playerNode_ || !playerNode_->engine() || !audioFile_) return;
    const bool wasPlaying = playerNode_->isPlaying();
    if (wasPlaying) playerNode_->stop();
    playerNode_->reset();
    auto start = static_cast<AVAudioFramePosition>(audioFile_->processingFormat().sampleRate * seconds);
    if (start <= 0) start = 0;
    const AVAudioFramePosition length = audioFile_->length();
    if (start < length) {
        // The remaining segment counts as the scheduled run, so a later play must not add the
        // whole file behind it.
        needsFileScheduled_ = false;
        playerNode_->scheduleSegment(audioFile_, start, static_cast<AVAudioFrameCount>(length - start), finishHandler());
    }
    if (wasPlaying) playerNode_->play();
}

void QNAudioEngine::setVolume(double volume) {
    volume_ = volume;
    if (playerNode_) playerNode_->setVolume(static_cast<float>(volume));
}

void QNAudioEngine::setPitch(double cents) {
    pitch_ = cents;
    if (pitchEffect_) pitchEffect_->setPitch(static_cast<float>(cents));
}

void QNAudioEngine::setReverbWetDryMix(double percent) {
    reverbWetDryMix_ = percent;
    if (reverbEffect_) reverbEffect_->setWetDryMix(static_cast<float>(percent));
}

void QNAudioEngine::setDistortionWetDryMix(double percent) {
    distortionWetDryMix_ = percent;
    if (distortionEffect_) distortionEffect_->setWetDryMix(static_cast<float>(percent));
}

void QNAudioEngine::setDistortionPreset(long preset) {
    distortionPreset_ = preset;
    if (!distortionEffect_) distortionEffect_ = std::make_shared<AVAudioUnitDistortion>();
    distortionEffect_->setWetDryMix(kPresetMix);
    distortionEffect_->loadFactoryPreset(preset);
}

void QNAudioEngine::setReverbPreset(long preset) {
    reverbPreset_ = preset;
    if (!reverbEffect_) reverbEffect_ = std::make_shared<AVAudioUnitReverb>();
    reverbEffect_->setWetDryMix(kPresetMix);
    reverbEffect_->loadFactoryPreset(preset);
}

// The mixes must come last: each preset setter raises its unit's mix to 50, and the two zeros
// bring it back so that the sound is dry.
void QNAudioEngine::resetEffect() {
    setVolume(1);
    setPitch(0);
    setReverbPreset(-1);
    setDistortionPreset(-1);
    setReverbWetDryMix(0);
    setDistortionWetDryMix(0);
}

bool QNAudioEngine::exportEffectAudioToFile(const std::string& outURL, NSErrorPtr* error,
                                            const QNAudioRenderControl& control) {
    // Each failing exit goes through here, so a caller may pass no error pointer. Passing a null
    // reason clears the caller's error, which is how a cancel is told from a failure.
    auto fail = [&](NSErrorPtr reason) {
        if (error) *error = std::move(reason);
        return false;
    };
    auto engine = std::make_shared<AVAudioEngine>();
    auto player = std::make_shared<AVAudioPlayerNode>();
    auto pitch = std::make_shared<AVAudioUnitTimePitch>();
    auto distortion = std::make_shared<AVAudioUnitDistortion>();
    auto reverb = std::make_shared<AVAudioUnitReverb>();
    // The mixes come from the live units: a preset renders as it was heard.
    pitch->setPitch(static_cast<float>(pitch_));
    player->setVolume(static_cast<float>(volume_));
    distortion->setWetDryMix(distortionEffect_ ? distortionEffect_->wetDryMix() : static_cast<float>(distortionWetDryMix_));
    reverb->setWetDryMix(reverbEffect_ ? reverbEffect_->wetDryMix() : static_cast<float>(reverbWetDryMix_));
    distortion->loadFactoryPreset(distortionPreset_);
    reverb->loadFactoryPreset(reverbPreset_);

    NSErrorPtr openError;
    auto input = AVAudioFile::initForReading(audioURL_, &openError);
    if (!input) return fail(renderError(reasonOf(openError)));
    const AVAudioFormat format = input->processingFormat();
    auto output = AVAudioFile::initForWriting(outURL, input->fileFormatSettings(), &openError);
    if (!output) return fail(renderError(reasonOf(openError)));

    engine->attachNode(player);
    engine->attachNode(pitch);
    engine->attachNode(distortion);
    engine->attachNode(reverb);
    engine->connect(player, pitch, format);
    engine->connect(pitch, distortion, format);
    engine->connect(distortion, reverb, format);
    engine->connect(reverb, engine->mainMixerNode(), format);
    player->scheduleFile(input, nullptr);
    NSErrorPtr engineError;
    // Manual rendering has to be enabled before the engine starts, since the mode cannot be
    // changed while it runs.
    if (!engine->enableManualRenderingMode(AVAudioEngineManualRenderingMode::Offline, format, kOfflineFrames, &engineError) ||
        !engine->startAndReturnError(&engineError)) {
        output->cancel();
        return fail(renderError(reasonOf(engineError)));
    }
    // Loading a preset returns nothing, so the units are asked for errors here, before any frame
    // is written.
    for (const auto& unit : {distortion->lastError(), reverb->lastError()})
        if (unit) {
            output->cancel();
            return fail(renderError(reasonOf(unit)));
        }
    player->play();

    AVAudioPCMBuffer buffer(engine->manualRenderingFormat(), engine->manualRenderingMaximumFrameCount());
    const AVAudioFramePosition length = input->length();
    // The engine's sample time is the loop's counter. With 20000 frames and a buffer of 8192, the
    // blocks are 8192, 8192 and 3616 frames, and the reported progress is about 0.41, 0.82 and 1.
    // An input of no frames skips the loop and goes straight to closing.
    while (engine->manualRenderingSampleTime() < length) {
        if (control.cancel && control.cancel->load()) {
            output->cancel();
            engine->stop();
            return fail(nullptr);
        }
        // Kept so that a failed call can be checked for progress below.
        const AVAudioFramePosition before = engine->manualRenderingSampleTime();
        const auto frames = static_cast<AVAudioFrameCount>(
            std::min<AVAudioFramePosition>(buffer.frameCapacity(), length - before));
        NSErrorPtr callError;
        if (engine->renderOffline(frames, buffer, &callError) != AVAudioEngineManualRenderingStatus::Success) {
            std::fprintf(stderr, "Fail to renderOffline: %s\n", callError ? callError->localizedDescription().c_str() : "");
            // A call that made no progress would fail the same way for ever.
            if (engine->manualRenderingSampleTime() <= before) {
                output->cancel();
                engine->stop();
                return fail(renderError(reasonOf(callError)));
            }
            continue;
        }
        NSErrorPtr writeError;
        if (!output->writeFromBuffer(buffer, &writeError)) {
            output->cancel();
            engine->stop();
            return fail(renderError(reasonOf(writeError)));
        }
        if (control.progress) control.progress(double(engine->manualRenderingSampleTime()) / double(std::max<AVAudioFramePosition>(1, length)));
    }
    player->stop();
    engine->stop();
    NSErrorPtr closeError;
    // Closing can fail too, so success is reported only after it.
    if (!output->close(&closeError)) return fail(renderError(reasonOf(closeError)));
    return true;
}
