#pragma once
// The light of an animated effect drawn at a fraction of the frame's size.
// Where the light costs far more per pixel than the rest of the frame and
// changes little from one pixel to the next, its shader runs once per
// divisor x divisor pixels; the filter's own program then adds the light,
// sampled bilinearly, to the source. The divisor is the largest one up to
// maxDivisor that leaves the layer at least minimumRows rows high (or the
// frame's own), so small frames, where the light's detail is finer per pixel,
// keep more of them; it need not be whole. A frame drawn small (inside
// QNBaseFilter::drawAtScale) may have a layer of more rows than its own, up to
// the minimum and its full-size frame's rows.
//
// The light program gets "layerScale" (frame pixels per layer pixel, per
// axis; the frame is the destination) and "layerSize" (its pixels), and
// writes the light to add, clamped to 0..1, as RGB; the filter's program gets
// "lightLayer" and "frameSize". A light may be drawn in two layers, the one
// read by the other's program (bindForLightProgram).
// The owning filter draws the layer from its renderInner, on its renderer
// context inside its section; the layer's GL objects are made there on first
// use and freed on that context when the layer goes. A light program that
// does not link leaves the layer black (the source shows unchanged).
#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/CGGeometry.h"
#include "platform/gl/GLES.h"

class EAGLContext;
class GLProgram;
class QNGLBaseFilter;

class QNAnimatedLightLayer {
public:
    QNAnimatedLightLayer(std::string lightFragmentShader, size_t maxDivisor, size_t minimumRows);
    ~QNAnimatedLightLayer();
    QNAnimatedLightLayer(const QNAnimatedLightLayer&) = delete;
    QNAnimatedLightLayer& operator=(const QNAnimatedLightLayer&) = delete;

    // With the filter's program current and its destination (of frameSize)
    // bound: draws the light (after setUniforms on the light program), then
    // makes the filter's framebuffer, viewport and program current again and
    // binds the layer on texture unit 2 as the filter's sampler "lightLayer".
    void draw(const QNGLBaseFilter& filter, CGSize frameSize,
              const std::function<void(const GLProgram&)>& setUniforms);
    // Inside another layer's setUniforms: binds this layer, as drawn last, on
    // texture unit textureUnit (3 or above) as that light program's sampler
    // `name`.
    void bindForLightProgram(const GLProgram& lightProgram, const char* name, GLuint textureUnit) const;

private:
    bool ensureTarget(size_t width, size_t height);
    void releaseTarget();

    std::string lightFragmentShader_;
    size_t maxDivisor_;
    size_t minimumRows_;
    bool programTried_ = false;
    std::shared_ptr<GLProgram> program_;
    std::shared_ptr<EAGLContext> context_;
    GLuint texture_ = 0;
    GLuint framebuffer_ = 0;
    size_t width_ = 0;
    size_t height_ = 0;
};
