#pragma once
// The Particle tool's filter: each frame drawn upright into an off-screen
// buffer, the emitter stepped by 1 / frameRate and its particles blended
// over, the result copied into the destination. The emitter's animation thus
// follows the number of frames drawn since its last reset, in preview and
// export alike, whatever their speed.
//
// An upright frame of the bound size is copied on the CPU with its particles
// blended over it there, band by band on the cores (ParticleSprites), where
// the emitter's drawing has a processor route; otherwise only the box its
// particles cover goes through GL (uploaded, drawn over, read back): a frame
// costs what its particles cover, not whole-frame passes. Any other frame
// (turned, scaled) is drawn whole through the off-screen buffer.
//
// The emitter is replaced on the main thread while a rendering queue may draw:
// a frame takes the emitter once and keeps it alive to its end, so a new
// template never frees the old one mid-draw. A filter without an emitter
// still draws the upright frame. Bind it with configByRotationMode first.
#include "engine/gl/KKGLBaseFilter.h"
#include "tools/effects/particle/ParticleEmitter.h"

#include <atomic>
#include <cstdint>
#include <vector>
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
    // The frame as a copy of the source with the particles drawn over;
    // false, having drawn nothing, where the frame does not allow it.
    bool drawOverCopy(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                      const std::shared_ptr<ParticleEmitter>& emitter);

    mutable std::mutex emitterMutex_;
    std::shared_ptr<ParticleEmitter> particleEmitter_;
    std::atomic<float> frameRate_{30};
    std::atomic<uint64_t> stepCount_{0};
    std::shared_ptr<QNGLFbo> tempBuffer_;
    std::vector<uint8_t> boxPixels_;  // the box's rows on their way to and from GL
};
