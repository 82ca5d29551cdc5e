#pragma once
// A 2-D particle system read from an emitter file (".pex", an XML document):
// a fixed pool of particles, stepped by a time in seconds, drawn as one
// textured quad each in one indexed draw with its own program and blend
// functions, on screen or into an off-screen framebuffer object.
//
// - Units are those of frameSize, origin at the picture's bottom-left, y up,
//   in both drawing modes; off-screen mode flips the projection for targets
//   whose first row holds the top of the picture.
// - The pool holds at most kMaxPoolSize particles (16-bit indices): a file's
//   or a caller's larger count is cut to it, a negative or non-finite one
//   reads 0.
// - A file that cannot be read or parsed gives an empty emitter: inactive, no
//   pool, no program, no texture; stepping and drawing it do nothing.
// - Each new particle makes 23 draws of the C library's random(), in a fixed
//   order, so a seeded run (srandom) repeats its quads byte for byte.
// - Threads: the emitter's own mutex covers every step, draw, reset, pool
//   rebuild, texture change and parameter read or write, so panels on the
//   main thread may edit an emitter that a rendering queue draws. GL work
//   takes the image-processing context's section before the mutex, always in
//   that order. Destruction frees the pool, the vertex buffer and the
//   texture on that context, from any thread.
#include "platform/gl/GLES.h"
#include "platform/gl/GLKMath.h"
#include "platform/gl/GLKTextureLoader.h"
#include "platform/graphics/CGGeometry.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class GLProgram;
class QNGLFbo;
class UIImage;
struct XMLElement;

// The emitter's parameters, named as in the emitter file.
struct ParticleParameters {
    int emitterType = 0;  // 1 = radius mode, anything else gravity mode
    GLKVector2 sourcePosition{};
    GLKVector2 sourcePositionVariance{};
    float speed = 0, speedVariance = 0;
    float angle = 0, angleVariance = 0;
    GLKVector2 gravity{};
    float radialAcceleration = 0, radialAccelVariance = 0;
    float tangentialAcceleration = 0, tangentialAccelVariance = 0;
    float particleLifespan = 0, particleLifespanVariance = 0;
    GLKVector4 startColor{}, startColorVariance{};
    GLKVector4 finishColor{}, finishColorVariance{};
    float startParticleSize = 0, startParticleSizeVariance = 0;
    float finishParticleSize = 0, finishParticleSizeVariance = 0;
    uint32_t maxParticles = 0;
    float duration = 0;  // seconds of emission; -1 = without end
    int blendFuncSource = 0, blendFuncDestination = 0;
    float maxRadius = 0, maxRadiusVariance = 0;
    float minRadius = 0, minRadiusVariance = 0;
    float rotatePerSecond = 0, rotatePerSecondVariance = 0;
    float rotationStart = 0, rotationStartVariance = 0;
    float rotationEnd = 0, rotationEndVariance = 0;
};

struct Particle {
    GLKVector2 position{}, velocity{}, origin{};
    GLKVector4 colour{}, colourDelta{};
    float rotation = 0, rotationDelta = 0;
    float radialAccel = 0, tangentialAccel = 0;
    float radius = 0, radiusDelta = 0;
    float orbitAngle = 0, orbitSpeed = 0;
    float size = 0, sizeDelta = 0;
    float lifeLeft = 0;
};

// One vertex of the GL vertex buffer: 32 bytes.
struct ParticleVertex {
    GLKVector2 position;
    GLKVector2 texCoord;
    GLKVector4 colour;
};
struct ParticleQuad {
    ParticleVertex vertices[4];  // bottom-left, bottom-right, top-left, top-right
};
static_assert(sizeof(ParticleQuad) == 128);

// What one draw of the filled quads uses, copied at once under the
// emitter's mutex; the texture carries its texels (GLKTextureInfo::pixels).
struct ParticleDrawing {
    std::vector<ParticleQuad> quads;
    std::optional<GLKTextureInfo> texture;
    GLKMatrix4 projection = GLKMatrix4Identity;
    GLenum sourceFactor = GL_SRC_ALPHA, destinationFactor = GL_ONE_MINUS_SRC_ALPHA;
    bool opacityModifyRGB = false;
};

class ParticleEmitter {
public:
    static constexpr uint32_t kMaxPoolSize = 16384;
    // Bytes an embedded texture may inflate to.
    static constexpr size_t kMaxTextureFileBytes = 16u << 20;

    static std::shared_ptr<ParticleEmitter> initParticleEmitterWithFile(const std::filesystem::path& path,
                                                                        CGSize renderSize, bool isOffScreen = false);
    // The same from the document's text (tests, templates in memory).
    static std::shared_ptr<ParticleEmitter> initParticleEmitterWithText(std::string_view xml, CGSize renderSize,
                                                                        bool isOffScreen = false);
    ~ParticleEmitter();
    ParticleEmitter(const ParticleEmitter&) = delete;
    ParticleEmitter& operator=(const ParticleEmitter&) = delete;

    void updateWithDelta(float seconds);
    // Draws into the bound framebuffer; the other form activates the object first.
    void renderParticles();
    void renderParticles(QNGLFbo& framebuffer);
    void reset();
    void stopParticleEmitter();
    void updateMaxParticles(double maxParticles);
    // Nothing for no image.
    void updateTexureImage(const std::shared_ptr<const UIImage>& image);

    // A copy of the parameters, and a change made under the mutex (the pool
    // size stays: it changes only through updateMaxParticles).
    ParticleParameters parameters() const;
    void editParameters(const std::function<void(ParticleParameters&)>& change);
    void setSourcePosition(GLKVector2 position);

    // The pool size a file or caller value gives: cut towards zero into [0, kMaxPoolSize].
    static uint32_t poolSizeFromValue(double value);
    // The blend factors the draw uses: the stored pair, or (GL_SRC_ALPHA,
    // GL_ONE_MINUS_SRC_ALPHA) when GL ES 2 refuses either factor in its place.
    static std::pair<GLenum, GLenum> drawableBlendFunctions(int source, int destination);

    bool isLoaded() const { return loaded_; }
    bool active() const;
    void setActive(bool active);
    int particleCount() const;
    int particleIndex() const;
    float emissionRate() const;
    float emitCounter() const;
    float elapsedTime() const;
    bool opacityModifyRGB() const;
    std::optional<GLKTextureInfo> texture() const;
    CGSize frameSize() const;
    void setFrameSize(CGSize size);
    GLKMatrix4 projectionMatrix() const { return projectionMatrix_; }
    // The quads the last step filled (particleIndex of them).
    std::vector<ParticleQuad> filledQuads() const;
    // The rectangle those quads cover, in the emitter's units; empty for none.
    std::optional<CGRect> filledBounds() const;
    // Everything the next draw of those quads uses.
    ParticleDrawing drawing() const;
    std::vector<Particle> liveParticles() const;

private:
    ParticleEmitter() = default;
    static std::shared_ptr<ParticleEmitter> fromDocument(const std::optional<XMLElement>& document, CGSize renderSize,
                                                         bool isOffScreen);
    void parseParticleConfig(const XMLElement& config);
    void loadTextureBytes(const std::string& bytes, const std::string& origin);
    void setupArrays();
    void setupShaders();
    bool addParticle();
    void initParticle(Particle& particle);
    void stopLocked();
    void drawLocked();

    mutable std::mutex mutex_;
    bool loaded_ = false;
    ParticleParameters parameters_;
    float emissionRate_ = 0;
    float emitCounter_ = 0;
    float elapsedTime_ = 0;
    bool active_ = false;
    int particleCount_ = 0;
    int particleIndex_ = 0;
    std::optional<GLKTextureInfo> texture_;
    bool opacityModifyRGB_ = false;
    CGSize frameSize_ = CGSizeZero;
    GLKMatrix4 projectionMatrix_ = GLKMatrix4Identity;
    std::vector<Particle> particles_;
    std::vector<ParticleQuad> quads_;
    std::vector<GLushort> indices_;
    GLuint verticesID_ = 0;
    std::shared_ptr<GLProgram> particleShader_;
    GLuint inPositionAttrib_ = 0, inColorAttrib_ = 0, inTexCoordAttrib_ = 0;
    GLint MPMtxUniform_ = -1, u_opacityModifyRGB_ = -1, u_alpha_ = -1, uniTexture_ = -1;
};
