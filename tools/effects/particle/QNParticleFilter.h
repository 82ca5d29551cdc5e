#pragma once
// The Particle tool's filter: each frame drawn upright into an off-screen
// buffer, the emitter stepped by 1 / frameRate and its particles blended
// over, the result copied into the destination. The emitter's animation thus
// follows the number of frames drawn since its last reset, in preview and
// export alike, whatever their speed.
//
// The emitter is replaced on the main thread while a rendering queue may draw:
// a frame takes the emitter once and keeps it alive to its end, so a new
// template never frees the old one mid-draw. A filter without an emitter
// still draws the upright frame. Bind it with configByRotationMode first.
#include "engine/gl/KKGLBaseFilter.h"
#include "tools/effects/particle/ParticleEmitter.h"

#include <atomic>
#include <mutex>

class QNParticleFilter : public KKGLBaseFilter {
public:
    QNParticleFilter();

    // A new off-screen emitter from the file at the size, its source at the centre.
    void resetParticleEmitter(const std::string& path, CGSize renderSize);
    std::shared_ptr<ParticleEmitter> particleEmitter() const;
    void setParticleEmitter(std::shared_ptr<ParticleEmitter> emitter);

    float frameRate() const { return frameRate_.load(); }
    // Rates that are not finite and above 0 keep 30.
    void setFrameRate(float framesPerSecond);
    // Steps taken since the filter was made (frames drawn with an emitter).
    uint64_t stepCount() const { return stepCount_.load(); }

    void render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

protected:
    void initPrograms() override;
    void initTextureBuffers() override;

private:
    mutable std::mutex emitterMutex_;
    std::shared_ptr<ParticleEmitter> particleEmitter_;
    std::atomic<float> frameRate_{30};
    std::atomic<uint64_t> stepCount_{0};
    std::shared_ptr<QNGLFbo> tempBuffer_;
};
