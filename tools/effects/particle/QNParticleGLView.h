#pragma once
// A view that draws one particle emitter on screen, on black, without video:
// each display steps the emitter by 1 / fps and draws it into the view's own
// framebuffer, whose colour renderbuffer takes its storage from the view's GL
// layer and is presented to it. Buffers are made at the first display and
// kept; a failed attempt is logged and retried at the next display.
// Main thread; draws on the shared image-processing context.
#include "platform/ui/UIView.h"
#include "tools/effects/particle/ParticleEmitter.h"

class CAEAGLLayer;

class QNParticleGLView : public UIView {
public:
    explicit QNParticleGLView(CGRect frame);
    ~QNParticleGLView() override;

    // A new on-screen emitter from the file, its source at the centre.
    void setupParticleWithFile(const std::string& path);
    bool initializeBuffers();
    void reset();
    void display();

    CGSize renderSize() const { return renderSize_; }
    double fps() const { return fps_; }
    const std::shared_ptr<ParticleEmitter>& particleEmitter() const { return particleEmitter_; }
    const std::shared_ptr<CAEAGLLayer>& glLayer() const { return glLayer_; }

private:
    CGSize renderSize_ = CGSizeZero;
    double fps_ = 30;
    std::shared_ptr<ParticleEmitter> particleEmitter_;
    std::shared_ptr<CAEAGLLayer> glLayer_;
    GLuint frameBufferHandle_ = 0;
    GLuint colorBufferHandle_ = 0;
    GLint width_ = 0;
    GLint height_ = 0;
};
