#pragma once
// Draws a frame whose every pixel is the upright source sampled at a warped
// position, straight from a decoder's video-range NV12 frame into an
// encoder's, so an export of a distortion or a plain mirror moves 1.5 bytes
// a pixel through GL each way instead of 4, and converts no whole frame.
//
// The warp is GLSL text that declares its uniforms and
// `vec2 warp(vec2 uv)`, from upright texture units to upright texture units,
// as the filter's BGRA shader samples its frame. Luma is drawn four pixels to
// a fragment, chroma two pairs to a fragment, into RGBA targets read back
// into the destination's planes. Each chroma pair is read at its warped
// centre and the rows then weighed as the encoder weighs the BGRA it would
// have been given (weighChromaRowsAsEncoder): for an unwarped frame the very
// values, up to the rounding of that BGRA. Luma is the sampled luma passed
// through BGRA with its pair's chroma as read (passLumaThroughBGRA), since
// that route truncates and clips and its luma comes out about a level lower.
// A warp samples chroma between chroma texels where the BGRA route shows
// each on its 2 x 2 pixels: a warped frame differs from it by that little.
//
// One object per filter; draw runs in the caller's section of the
// image-processing context, which the object's GL objects belong to (freed
// there when it is released).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/CVOpenGLESTextureCache.h"
#include "platform/gl/GLES.h"
#include "platform/graphics/CGGeometry.h"

class GLProgram;

// A filter that can draw its bound frame straight between video-range NV12
// buffers (QNVideoRangeWarp), as its BGRA drawing would look once converted.
class QNVideoRangeDrawing {
public:
    virtual ~QNVideoRangeDrawing() = default;
    // Whether drawVideoRangeAsBound can draw the filter's present look.
    virtual bool drawsVideoRange() const = 0;
    // False, with nothing drawn, when it cannot: a look it has no warp for,
    // buffers of another format or size (the destination must be the bound
    // size, its width a multiple of 4), or a GL failure.
    virtual bool drawVideoRangeAsBound(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) = 0;
};

// A video-range NV12 frame of even width and height: what the straight routes take.
bool QNIsEvenVideoRangeFrame(const CVPixelBufferRef& buffer);

class QNVideoRangeWarp {
public:
    explicit QNVideoRangeWarp(std::string warpFunction);
    ~QNVideoRangeWarp();
    QNVideoRangeWarp(const QNVideoRangeWarp&) = delete;
    QNVideoRangeWarp& operator=(const QNVideoRangeWarp&) = delete;

    // Both buffers video-range NV12 of even sizes, the destination's width a
    // multiple of 4; `quad` turns the stored source upright as the filter's
    // quad does (eight floats for the corners -1,-1  1,-1  -1,1  1,1).
    // warpKeepsPixelCentres: the warp maps every pixel centre onto one (a
    // reflection across a boundary between pixels), so that with a quad that
    // only turns, luma is read texel for pixel, nearest (as cheap as the BGRA
    // route's copies). uploadUniforms sets the warp's uniforms with its
    // program current.
    bool draw(const CVPixelBufferRef& destination, const CVPixelBufferRef& source, const GLfloat* quad,
              const CVOpenGLESTextureCacheRef& textureCache, bool warpKeepsPixelCentres,
              const std::function<void(const GLProgram&)>& uploadUniforms);

    static bool takes(const CVPixelBufferRef& destination, const CVPixelBufferRef& source);

private:
    struct Target {
        GLuint texture = 0;
        GLuint framebuffer = 0;
        GLsizei width = 0, height = 0;
    };
    bool ensureTarget(Target& target, GLsizei width, GLsizei height);
    void releaseTarget(Target& target);
    std::shared_ptr<GLProgram> program(std::shared_ptr<GLProgram>& slot, const char* main);
    // One pass into `target`, read back into `plane` of the destination.
    bool drawPlane(const std::shared_ptr<GLProgram>& program, Target& target, GLuint sourcePlane, bool nearest,
                   const GLfloat* quad, CGSize frameSize, const CVPixelBufferRef& destination, size_t plane,
                   const std::function<void(const GLProgram&)>& uploadUniforms);

    std::string warpFunction_;
    std::shared_ptr<GLProgram> lumaProgram_;
    std::shared_ptr<GLProgram> chromaProgram_;
    Target luma_;
    Target chroma_;
    std::vector<uint8_t> readBack_;
};
