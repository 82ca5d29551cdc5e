#pragma once
// Distortion filters: multi-pass filters that warp the frame inside a circle
// of `radius` (texture units) about (`centerX`, `centerY`), with a strength
// `scale`. All four are key-value coded doubles (initially 0.5 each).
//
// A frame draws the member's warp of the upright source (the source itself
// when it is stored upright, else drawn upright into the swap buffer) into
// the destination. A member with a warp function (all but the sphere) also
// draws between video-range NV12 frames (QNVideoRangeWarp). Frames run on the
// image-processing context; parameters may be set from any thread and take
// effect on the next frame.
#include <atomic>
#include <memory>

#include "engine/gl/KKGLBaseFilter.h"
#include "engine/gl/QNGLFbo.h"
#include "engine/gl/QNVideoRangeWarp.h"

class QNDistortBaseFilter : public KKGLBaseFilter, public QNVideoRangeDrawing {
public:
    QNDistortBaseFilter();
    ~QNDistortBaseFilter() override;

    double radius() const { return propertyValue("radius"); }
    void setRadius(double radius) { setValue("radius", radius); }
    double scale() const { return propertyValue("scale"); }
    void setScale(double scale) { setValue("scale", scale); }
    double centerX() const { return propertyValue("centerX"); }
    void setCenterX(double centerX) { setValue("centerX", centerX); }
    double centerY() const { return propertyValue("centerY"); }
    void setCenterY(double centerY) { setValue("centerY", centerY); }

    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    void render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    // Every measure is in texture units: the buffers just take the frame's size.
    bool drawsScaled() const override { return true; }

    bool drawsVideoRange() const override { return !warpFunction_.empty(); }
    bool drawVideoRangeAsBound(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

protected:
    // GLSL declaring the member's uniforms and `vec2 warp(vec2 uv)`: the
    // position in the upright frame that pixel uv shows.
    struct WarpFunction {
        std::string text;
    };
    explicit QNDistortBaseFilter(WarpFunction warp);
    // A member with its own shader; an empty one copies the frame.
    explicit QNDistortBaseFilter(std::string fragmentShaderString);
    void configInfo();
    void initPrograms() override;
    void initTextureBuffers() override;
    // The warp of the texture into the bound target, over its whole viewport.
    virtual void renderDistort(GLuint inputTexture);
    // The member's strength uniforms, with its program current.
    virtual void uploadStrength(const GLProgram& program);

private:
    // Centre, radius, aspect and strength.
    void uploadWarpUniforms(const GLProgram& program);

    std::string fragmentShaderString_;
    std::string warpFunction_;
    std::unique_ptr<QNVideoRangeWarp> videoRangeWarp_;
    std::shared_ptr<GLProgram> distortProgram_;
    std::unique_ptr<QNGLFbo> swapBuffer_;
};

class QNBulgeDistortFilter : public QNDistortBaseFilter {
public:
    QNBulgeDistortFilter();
};

class QNPinchDistortionFilter : public QNDistortBaseFilter {
public:
    QNPinchDistortionFilter();
};

// Everything outside the sphere is transparent black.
class QNSphereRefractionDistortFilter : public QNDistortBaseFilter {
public:
    QNSphereRefractionDistortFilter();

protected:
    void uploadStrength(const GLProgram& program) override;
};

class QNStretchDistortFilter : public QNDistortBaseFilter {
public:
    QNStretchDistortFilter();
};

// Ripples move with the wall clock from the first frame on.
class QNWaveDistortFilter : public QNDistortBaseFilter {
public:
    QNWaveDistortFilter();
    double startTime() const { return startTime_.load(); }
    void setStartTime(double secondsSince1970) { startTime_.store(secondsSince1970); }

protected:
    void uploadStrength(const GLProgram& program) override;

private:
    std::atomic<double> startTime_{0.0};
};

class QNSwirlDistortFilter : public QNDistortBaseFilter {
public:
    QNSwirlDistortFilter();

protected:
    void uploadStrength(const GLProgram& program) override;
};
