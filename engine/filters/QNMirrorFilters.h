#pragma once
// Mirror filters: multi-pass filters that replace one side of the frame, cut
// at `boundaryVal` (texture units), by a reflection of the other side passed
// through the member's effect. `mirrorLocation` picks the side: 0 rows above
// the cut, 1 rows below, 2 columns left, 3 columns right; any other value
// flips the whole frame vertically. Both are key-value coded (initially 2
// and 0.5) and take effect on the next frame. A member without an effect
// also draws between video-range NV12 frames: whole pixels of an upright
// frame on the CPU (QNReflectVideoRange), anything else through
// QNVideoRangeWarp.
#include <atomic>
#include <memory>

#include "engine/gl/KKGLBaseFilter.h"
#include "engine/gl/QNGLFbo.h"
#include "engine/gl/QNVideoRangeWarp.h"

struct QNMirrorRegion {
    GLfloat positions[8];
    GLfloat textureCoordinates[8];
};

class QNMirrorBaseFilter : public KKGLBaseFilter, public QNVideoRangeDrawing {
public:
    QNMirrorBaseFilter();
    ~QNMirrorBaseFilter() override;

    int64_t mirrorLocation() const { return static_cast<int64_t>(propertyValue("mirrorLocation")); }
    void setMirrorLocation(int64_t location) { setValue("mirrorLocation", static_cast<double>(location)); }
    double boundaryVal() const { return propertyValue("boundaryVal"); }
    void setBoundaryVal(double boundary) { setValue("boundaryVal", boundary); }
    // The band and its source coordinates for the current values.
    QNMirrorRegion updateMirrorRegion() const;

    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    void render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    // Every measure is in texture units: the buffers just take the frame's size.
    bool drawsScaled() const override { return true; }

    bool drawsVideoRange() const override { return effectFragmentShaderString_.empty(); }
    bool drawVideoRangeAsBound(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

protected:
    // A member with its own effect pass; an empty shader copies the band.
    explicit QNMirrorBaseFilter(std::string effectFragmentShaderString);
    void configInfo();
    void initPrograms() override;
    void initTextureBuffers() override;
    // The band of the upright frame's texture, alone, into the object.
    void renderMirror(GLuint input, QNGLFbo& output);
    // The effect over the band's pixels of the output; the rest keeps whatever it held.
    virtual void renderMirrorFX(QNGLFbo& input, QNGLFbo& output);
    // The upright frame with the effect's band blended over it, into the destination.
    void blendMirrorFX(GLuint upright, QNGLFbo& effect, const CVOpenGLESTextureRef& destination);
    // The member's uniforms and extra textures, with its program current.
    virtual void uploadEffectUniforms(const GLProgram&) {}

private:
    // A frame-sized texture drawn over the positions, sampled nearest where
    // each pixel falls on one texel's centre (the same pixels, far cheaper).
    void drawFrameTexture(GLuint texture, const GLfloat* positions, const GLfloat* coordinates, bool texelForPixel);
    bool bandIsTexelForPixel() const;
    // The band's region read from the same place of a frame-sized texture.
    QNMirrorRegion bandInPlace() const;
    // The frame whole, then the band texture over the region blended over it.
    void drawFrameAndBand(GLuint frame, GLuint band, const QNMirrorRegion& region, bool bandTexelForPixel);

    std::string effectFragmentShaderString_;
    std::shared_ptr<GLProgram> effectProgram_;
    std::unique_ptr<QNGLFbo> swapBuffer_;
    std::unique_ptr<QNGLFbo> mirrorBuffer_;
    std::unique_ptr<QNGLFbo> effectBuffer_;
    std::unique_ptr<QNVideoRangeWarp> videoRangeWarp_;
};

class QNCommonMirrorFilter : public QNMirrorBaseFilter {
public:
    QNCommonMirrorFilter();
};

class QNBrightMirrorFilter : public QNMirrorBaseFilter {
public:
    QNBrightMirrorFilter();

protected:
    void uploadEffectUniforms(const GLProgram& program) override;
};

class QNFrostedMirrorFilter : public QNMirrorBaseFilter {
public:
    QNFrostedMirrorFilter();

protected:
    void uploadEffectUniforms(const GLProgram& program) override;
};

// The band ripples through the bundle's "noise.png", moving with the wall
// clock from the first frame on.
class QNWaterMirrorFilter : public QNMirrorBaseFilter {
public:
    QNWaterMirrorFilter();
    ~QNWaterMirrorFilter() override;
    double startTime() const { return startTime_.load(); }
    void setStartTime(double secondsSince1970) { startTime_.store(secondsSince1970); }
    void clearImageTexture();

protected:
    void uploadEffectUniforms(const GLProgram& program) override;

private:
    CVPixelBufferRef image2_;
    CVOpenGLESTextureRef imageTexture_;
    std::atomic<double> startTime_{0.0};
};

class QNSepiaMirrorFilter : public QNMirrorBaseFilter {
public:
    QNSepiaMirrorFilter();

protected:
    void uploadEffectUniforms(const GLProgram& program) override;
};

class QNInvertColorFilter : public QNMirrorBaseFilter {
public:
    QNInvertColorFilter();
};
