/*
 * Reads a particle system from XML, simulates it on the CPU in a pool of fixed size and draws it
 * with OpenGL as textured quads. Loading fills the parameters, then the arrays and the vertex
 * buffer, then the shader. After that, updateWithDelta emits, ages and moves particles and writes
 * their corners into quads_, and renderParticles uploads and draws what the last update left
 * there. The simulation state is shared between threads under mutex_; helpers ending in Locked
 * expect the caller to hold it. Methods that need both the GL context and the mutex enter the
 * context first.
 */
#include "tools/effects/particle/ParticleEmitter.h"

#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLContext.h"
#include "engine/gl/QNGLFbo.h"
#include "platform/gl/GLProgram.h"
#include "platform/graphics/UIImage.h"
#include "platform/kit/Base64.h"
#include "platform/kit/Gzip.h"
#include "platform/kit/XMLElement.h"
#include "shell/app/QNResHandler.h"
#include "tools/effects/particle/ParticleXMLValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <tuple>

namespace {

// Pi / 180: the parameters give angles in degrees, while std::cos and std::sin take radians.
constexpr double kDegreesToRadians = 0.017453292519943295;

// inPosition is fed two floats per vertex; OpenGL fills in z = 0 and w = 1, which the matrix
// product needs.
const char* const kParticleVertexShader = R"(
attribute vec4 inPosition;
attribute vec4 inColor;
attribute vec2 inTexCoord;
uniform mat4 MPMatrix;
varying lowp vec4 varInColor;
varying mediump vec2 varTexCoord;
void main() {
    varInColor = inColor;
    varTexCoord = inTexCoord;
    gl_Position = MPMatrix * inPosition;
}
)";

// With u_opacityModifyRGB at 1 the colour is multiplied by its own alpha, to suit a premultiplied
// texture blended with GL_ONE. At u_alpha 1, a colour of (1, 0.5, 0) with alpha 0.5 becomes (0.5,
// 0.25, 0) with alpha 0.5.
const char* const kParticleFragmentShader = R"(
precision lowp float;
uniform sampler2D uniTexture;
uniform int u_opacityModifyRGB;
uniform float u_alpha;
varying lowp vec4 varInColor;
varying mediump vec2 varTexCoord;
void main() {
    vec4 colour = u_opacityModifyRGB == 1
        ? vec4(varInColor.rgb * varInColor.a * u_alpha, varInColor.a * u_alpha)
        : vec4(varInColor.rgb, varInColor.a * u_alpha);
    gl_FragColor = colour * texture2D(uniTexture, varTexCoord);
}
)";

// r uniform in [-1, 1) from the next value of random().
float randomMinus1To1() { return static_cast<float>(static_cast<double>(random()) / 1073741824.0 - 1.0); }

// Base 10 with variance 3 gives a value from 7 up to, but not including, 13. One random() value is
// used even when the variance is 0, so adding, removing or reordering calls changes the sequence a
// given seed produces.
float varied(float base, float variance) { return base + variance * randomMinus1To1(); }

// The source range reaches one value further than the destination's: 776 is accepted here and
// refused below.
bool validSourceFactor(int factor) { return factor == GL_ZERO || factor == GL_ONE || (factor >= 768 && factor <= 776); }
bool validDestinationFactor(int factor) {
    return factor == GL_ZERO || factor == GL_ONE || (factor >= 768 && factor <= 775);
}

// The size is checked before anything is read, so a file over the limit is never loaded into
// memory. A missing or unreadable file gives nullopt rather than an exception from file_size.
std::optional<std::string> readFileBytes(const std::filesystem::path& path, size_t limit) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > limit) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Turns a number from a document or a caller into a usable pool size: 100.7 gives 100, while 0.9,
// negative numbers, NaN and infinity give 0. The cap is applied while the value is still a double,
// because converting one too large for uint32_t is undefined.
uint32_t ParticleEmitter::poolSizeFromValue(double value) {
    if (!std::isfinite(value) || value <= 0) return 0;
    return static_cast<uint32_t>(std::min<double>(std::trunc(value), kMaxPoolSize));
}

// The pair is taken or replaced as a whole: one invalid factor discards the valid one too and
// gives ordinary alpha blending.
std::pair<GLenum, GLenum> ParticleEmitter::drawableBlendFunctions(int source, int destination) {
    if (validSourceFactor(source) && validDestinationFactor(destination))
        return {static_cast<GLenum>(source), static_cast<GLenum>(destination)};
    return {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
}

std::shared_ptr<ParticleEmitter> ParticleEmitter::initParticleEmitterWithFile(const std::filesystem::path& path,
                                                                              CGSize renderSize, bool isOffScreen) {
    return fromDocument(XMLElement::parseFile(path), renderSize, isOffScreen);
}

std::shared_ptr<ParticleEmitter> ParticleEmitter::initParticleEmitterWithText(std::string_view xml, CGSize renderSize,
                                                                              bool isOffScreen) {
    return fromDocument(XMLElement::parseText(xml), renderSize, isOffScreen);
}

std::shared_ptr<ParticleEmitter> ParticleEmitter::fromDocument(const std::optional<XMLElement>& document,
                                                               CGSize renderSize, bool isOffScreen) {
    std::shared_ptr<ParticleEmitter> emitter(new ParticleEmitter());
    // A document that could not be parsed still yields an emitter, not null. loaded_ is not set on
    // it, so updating, drawing and replacing the texture or the pool return early.
    if (!document) return emitter;
    // Context first, then mutex_, as in renderParticles and updateMaxParticles; keep this order,
    // so that two threads cannot each hold what the other is waiting for.
    auto section = QNGLContext::useImageProcessingContext();
    std::lock_guard<std::mutex> lock(emitter->mutex_);
    emitter->loaded_ = true;
    // Parsing comes first because setupArrays sizes the pool from maxParticles.
    emitter->parseParticleConfig(*document);
    emitter->setupArrays();
    emitter->setupShaders();
    emitter->frameSize_ = renderSize;
    // A size of zero or less counts as 1 in the projection, which divides by width and height;
    // frameSize_ keeps the size as given.
    const float width = renderSize.width > 0 ? static_cast<float>(renderSize.width) : 1.0f;
    const float height = renderSize.height > 0 ? static_cast<float>(renderSize.height) : 1.0f;
    // Maps (0, 0) to the lower left corner and (width, height) to the upper right, so particle
    // positions are in units of the render size with y pointing up.
    GLKMatrix4 projection = GLKMatrix4MakeOrtho(0, width, 0, height, 1, -1);
    // Half a turn about the x axis, applied after the projection, negates y and so flips the
    // picture vertically: the bottom edge moves from clip y -1 to +1.
    if (isOffScreen) projection = GLKMatrix4Multiply(GLKMatrix4MakeXRotation(static_cast<float>(M_PI)), projection);
    emitter->projectionMatrix_ = projection;
    return emitter;
}

ParticleEmitter::~ParticleEmitter() {
    if (!verticesID_ && !texture_) return;
    auto section = QNGLContext::useImageProcessingContext();
    // Deleting GL names needs the context current, so without it nothing is deleted.
    if (!section.isCurrent()) return;
    if (verticesID_) glDeleteBuffers(1, &verticesID_);
    if (texture_) glDeleteTextures(1, &texture_->name);
}

void ParticleEmitter::parseParticleConfig(const XMLElement& config) {
    ParticleParameters& p = parameters_;
    auto f = [&](std::string_view name) { return floatValueFromChildElementNamed(name, config); };
    auto i = [&](std::string_view name) { return static_cast<int>(intValueFromChildElementNamed(name, config)); };
    auto v2 = [&](std::string_view name) { return glkVector2FromChildElementNamed(name, config); };
    auto v4 = [&](std::string_view name) { return glkVector4FromChildElementNamed(name, config); };
    p.emitterType = i("emitterType");
    p.sourcePosition = v2("sourcePosition");
    p.sourcePositionVariance = v2("sourcePositionVariance");
    p.speed = f("speed");
    p.speedVariance = f("speedVariance");
    p.angle = f("angle");
    p.angleVariance = f("angleVariance");
    p.gravity = v2("gravity");
    p.radialAcceleration = f("radialAcceleration");
    p.radialAccelVariance = f("radialAccelVariance");
    p.tangentialAcceleration = f("tangentialAcceleration");
    p.tangentialAccelVariance = f("tangentialAccelVariance");
    p.particleLifespan = f("particleLifeSpan");
    p.particleLifespanVariance = f("particleLifespanVariance");
    p.startColor = v4("startColor");
    p.startColorVariance = v4("startColorVariance");
    p.finishColor = v4("finishColor");
    p.finishColorVariance = v4("finishColorVariance");
    p.startParticleSize = f("startParticleSize");
    p.startParticleSizeVariance = f("startParticleSizeVariance");
    p.finishParticleSize = f("finishParticleSize");
    p.finishParticleSizeVariance = f("finishParticleSizeVariance");
    // The cap is applied on reading, so the emission rate below and the arrays in setupArrays work
    // from the same limited size.
    p.maxParticles = poolSizeFromValue(f("maxParticles"));
    p.duration = f("duration");
    p.blendFuncSource = i("blendFuncSource");
    p.blendFuncDestination = i("blendFuncDestination");
    p.maxRadius = f("maxRadius");
    p.maxRadiusVariance = f("maxRadiusVariance");
    p.minRadius = f("minRadius");
    p.minRadiusVariance = f("minRadiusVariance");
    p.rotatePerSecond = f("rotatePerSecond");
    p.rotatePerSecondVariance = f("rotatePerSecondVariance");
    p.rotationStart = f("rotationStart");
    p.rotationStartVariance = f("rotationStartVariance");
    p.rotationEnd = f("rotationEnd");
    p.rotationEndVariance = f("rotationEndVariance");
    // A life of 0 would make the rate infinite; such a system emits nothing.
    emissionRate_ = p.particleLifespan > 0 ? static_cast<float>(p.maxParticles) / p.particleLifespan : 0;
    emitCounter_ = 0;

    const XMLElement* texture = config.childNamed("texture");
    // A system without a texture element skips loadTextureBytes, so its blend factors stay as
    // read.
    if (!texture) return;
    const std::string* data = texture->attribute("data");
    // Embedded data wins over a file name; the name is looked at only when the data attribute is
    // missing or empty.
    if (data && !data->empty()) {
        // The data is base64 around a compressed image file. A failure in either step passes on an
        // empty string, so loadTextureBytes still settles the blending and prints the reason.
        const auto compressed = base64Decode(*data);
        const auto inflated = compressed ? inflateGzipOrZlib(*compressed, kMaxTextureFileBytes) : std::nullopt;
        loadTextureBytes(inflated ? std::string(inflated->begin(), inflated->end()) : std::string(), "embedded data");
        return;
    }
    const std::string* name = texture->attribute("name");
    std::optional<std::string> bytes;
    if (name && !name->empty()) {
        // Only a file of the shipped folder: the name's last part, never a path.
        const auto file = std::filesystem::path(QNResHandler::getParticleResDir()) / "imgs" /
                          std::filesystem::path(*name).filename();
        bytes = readFileBytes(file, kMaxTextureFileBytes);
    }
    loadTextureBytes(bytes.value_or(std::string()), name ? "\"" + *name + "\"" : "no name");
}

// Decodes the image, settles how its alpha takes part in blending, then replaces the texture.
// Empty bytes count as an image that could not be read. Callers hold mutex_ and are already inside
// a section on the context.
void ParticleEmitter::loadTextureBytes(const std::string& bytes, const std::string& origin) {
    const UIImagePtr image = bytes.empty() ? nullptr : UIImage::imageWithData(bytes);
    const bool alpha = image && image->CGImage() && image->CGImage()->hasAlpha();
    opacityModifyRGB_ = false;
    // This pair expects colours already multiplied by alpha. An image with alpha is premultiplied
    // on loading and the shader is told to do the same to the particle colour; without alpha, or
    // without an image, the pair is changed to one that multiplies by source alpha while blending.
    if (parameters_.blendFuncSource == GL_ONE && parameters_.blendFuncDestination == GL_ONE_MINUS_SRC_ALPHA) {
        if (alpha) {
            opacityModifyRGB_ = true;
        } else {
            parameters_.blendFuncSource = GL_SRC_ALPHA;
            parameters_.blendFuncDestination = GL_ONE_MINUS_SRC_ALPHA;
        }
    }
    std::optional<GLKTextureInfo> made;
    NSErrorPtr error;
    if (image) {
        auto section = QNGLContext::useImageProcessingContext();
        // Clears errors left by earlier GL calls, since GLKTextureLoader can fail on an error it
        // did not cause.
        while (glGetError() != GL_NO_ERROR) {
        }
        // With the image's origin at the bottom left, texture coordinate (0, 0) belongs to a
        // quad's lower left corner, as setupArrays lays it out.
        made = GLKTextureLoader::textureWithContentsOfData(
            bytes, {.originBottomLeft = true, .applyPremultiplication = alpha, .keepPixels = true},
                                                           &error);
    }
    if (!made)
        std::fprintf(stderr, "ParticleEmitter: no texture from %s: %s\n", origin.c_str(),
                     error ? error->localizedDescription().c_str() : "the image could not be read");
    // The old texture is deleted even if the new one failed; texture_ then becomes empty and
    // drawLocked binds texture 0.
    if (texture_) {
        auto section = QNGLContext::useImageProcessingContext();
        glDeleteTextures(1, &texture_->name);
    }
    texture_ = made;
}

// Sizes the pool to maxParticles and starts the system again with no live particles. It creates
// and deletes GL buffers, so it must run inside a section on the context.
void ParticleEmitter::setupArrays() {
    const uint32_t count = parameters_.maxParticles;
    particles_.assign(count, Particle{});
    quads_.assign(count, ParticleQuad{});
    // Lower left, lower right, upper left, upper right: the order in which updateWithDelta writes
    // the positions. Texture coordinates are set only here, because an update changes just
    // position and colour.
    static const GLKVector2 corners[4] = {{{0, 0}}, {{1, 0}}, {{0, 1}}, {{1, 1}}};
    for (auto& quad : quads_)
        for (int k = 0; k < 4; ++k) quad.vertices[k].texCoord = corners[k];
    indices_.resize(size_t(count) * 6);
    for (uint32_t i = 0; i < count; ++i) {
        // Two triangles share the diagonal of each quad: quad 1 has base 4 and indices 4, 5, 6 and
        // 5, 7, 6. A sixteen-bit index ends at 65535, enough for 16384 quads; a larger pool would
        // wrap round to the first vertices.
        const GLushort base = static_cast<GLushort>(i * 4);
        GLushort* at = &indices_[size_t(i) * 6];
        at[0] = base;
        at[1] = base + 1;
        at[2] = base + 2;
        at[3] = base + 1;
        at[4] = base + 3;
        at[5] = base + 2;
    }
    if (verticesID_) glDeleteBuffers(1, &verticesID_);
    // An empty pool leaves this at 0, which drawLocked takes as nothing to draw.
    verticesID_ = 0;
    if (count > 0) {
        glGenBuffers(1, &verticesID_);
        glBindBuffer(GL_ARRAY_BUFFER, verticesID_);
        // Reserves room for the full pool once; drawLocked then overwrites only the filled part.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(ParticleQuad) * count), quads_.data(),
                     GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    active_ = true;
    particleCount_ = 0;
    particleIndex_ = 0;
    elapsedTime_ = 0;
}

void ParticleEmitter::setupShaders() {
    const auto& context = QNGLContext::sharedImageProcessingContext();
    auto program = context->programForVertexShaderString(kParticleVertexShader, kParticleFragmentShader);
    if (!program) return;
    // The context may hand back a program that is already linked. Attributes are added only to a
    // new one, and before linking, because their locations are fixed by the link.
    if (!program->initialized()) {
        program->addAttribute("inPosition");
        program->addAttribute("inColor");
        program->addAttribute("inTexCoord");
        if (!program->link()) {
            PPOpenGLHandler::printProgramLog(*program);
            return;
        }
    }
    // Set only after a successful link, so a failure leaves it as it was; while it is null,
    // drawLocked skips drawing.
    particleShader_ = program;
    inPositionAttrib_ = program->attributeIndex("inPosition");
    inColorAttrib_ = program->attributeIndex("inColor");
    inTexCoordAttrib_ = program->attributeIndex("inTexCoord");
    MPMtxUniform_ = program->uniformIndex("MPMatrix");
    u_opacityModifyRGB_ = program->uniformIndex("u_opacityModifyRGB");
    u_alpha_ = program->uniformIndex("u_alpha");
    uniTexture_ = program->uniformIndex("uniTexture");
}

// Live particles fill the pool from the front without gaps, so slot particleCount_ is the first
// free one. A full pool gives false and changes nothing.
bool ParticleEmitter::addParticle() {
    if (particleCount_ >= static_cast<int>(parameters_.maxParticles)) return false;
    initParticle(particles_[static_cast<size_t>(particleCount_)]);
    ++particleCount_;
    return true;
}

// Draws a particle's starting values and the change per second that carries each to its end value.
// The fields for both kinds of motion are filled, whichever emitterType is in use.
void ParticleEmitter::initParticle(Particle& particle) {
    const ParticleParameters& p = parameters_;
    particle.position.x = varied(p.sourcePosition.x, p.sourcePositionVariance.x);
    particle.position.y = varied(p.sourcePosition.y, p.sourcePositionVariance.y);
    // The source without its variance: accelerations in updateWithDelta point away from or around
    // this point, not the varied birth position.
    particle.origin = p.sourcePosition;
    const float angle = static_cast<float>(varied(p.angle, p.angleVariance) * kDegreesToRadians);
    const float speed = varied(p.speed, p.speedVariance);
    particle.velocity = GLKVector2Make(std::cos(angle) * speed, std::sin(angle) * speed);
    // The variance can push a life below zero; such a particle counts as born dead.
    particle.lifeLeft = std::max(varied(p.particleLifespan, p.particleLifespanVariance), 0.0f);
    // A particle born dead dies in this step; its deltas stay finite.
    const float life = particle.lifeLeft;
    // Size 10 at birth and 30 at the end of a 4-second life gives 5 per second.
    auto perSecond = [life](float change) { return life > 0 ? change / life : 0.0f; };
    const float startRadius = varied(p.maxRadius, p.maxRadiusVariance);
    const float endRadius = varied(p.minRadius, p.minRadiusVariance);
    particle.radius = startRadius;
    // The orbit goes from maxRadius at birth to minRadius at death, so the delta is negative when
    // a particle spirals inwards.
    particle.radiusDelta = perSecond(endRadius - startRadius);
    // A separate draw from the one for the velocity, so the two angles of a particle generally
    // differ.
    particle.orbitAngle = static_cast<float>(varied(p.angle, p.angleVariance) * kDegreesToRadians);
    particle.orbitSpeed = static_cast<float>(varied(p.rotatePerSecond, p.rotatePerSecondVariance) * kDegreesToRadians);
    particle.radialAccel = varied(p.radialAcceleration, p.radialAccelVariance);
    particle.tangentialAccel = varied(p.tangentialAcceleration, p.tangentialAccelVariance);
    const float startSize = varied(p.startParticleSize, p.startParticleSizeVariance);
    const float endSize = varied(p.finishParticleSize, p.finishParticleSizeVariance);
    particle.size = std::max(startSize, 0.0f);
    particle.sizeDelta = perSecond(endSize - startSize);
    GLKVector4 start, end;
    for (int c = 0; c < 4; ++c) start.v[c] = varied(p.startColor.v[c], p.startColorVariance.v[c]);
    for (int c = 0; c < 4; ++c) end.v[c] = varied(p.finishColor.v[c], p.finishColorVariance.v[c]);
    particle.colour = start;
    for (int c = 0; c < 4; ++c) particle.colourDelta.v[c] = perSecond(end.v[c] - start.v[c]);
    const float startRotation = varied(p.rotationStart, p.rotationStartVariance);
    const float endRotation = varied(p.rotationEnd, p.rotationEndVariance);
    particle.rotation = startRotation;
    particle.rotationDelta = perSecond(endRotation - startRotation);
}

// Ends emission only: particles already alive stay in the pool and live out their time in later
// updates. The caller holds mutex_.
void ParticleEmitter::stopLocked() {
    active_ = false;
    emitCounter_ = 0;
    elapsedTime_ = 0;
}

// Advances the system by d seconds: emits first, then ages, moves and writes out each live
// particle. Particles born in this step are therefore aged by the full d as well.
void ParticleEmitter::updateWithDelta(float d) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!loaded_) return;
    const ParticleParameters& p = parameters_;
    if (active_ && emissionRate_ != 0) {
        // While the pool is full the counter stands still, so no backlog builds up to burst out
        // when slots come free.
        if (particleCount_ < static_cast<int>(p.maxParticles)) {
            // Despite its name this is the time between two births. A pool of 100 with a life of 2
            // seconds emits 50 per second, so it is 0.02; a step of 0.05 from an empty counter
            // emits two particles and carries 0.01 over.
            const float rate = 1.0f / emissionRate_;
            emitCounter_ += d;
            while (emitCounter_ > rate) {
                addParticle();
                emitCounter_ -= rate;
                if (particleCount_ >= static_cast<int>(p.maxParticles)) break;
            }
        }
        elapsedTime_ += d;
        // A duration of -1 means emission without end.
        if (p.duration != -1 && elapsedTime_ > p.duration) stopLocked();
    }
    particleIndex_ = 0;
    int i = 0;
    while (i < particleCount_) {
        Particle& particle = particles_[static_cast<size_t>(i)];
        particle.lifeLeft -= d;
        // Written as a negation so that a NaN life also counts as dead and cannot keep a slot for
        // ever.
        if (!(particle.lifeLeft > 0)) {
            // The last live particle moves into the gap, which keeps the live ones together at the
            // cost of their order. The index stays put, so the moved particle gets its own update
            // in this step.
            if (i != particleCount_ - 1) particle = particles_[static_cast<size_t>(particleCount_ - 1)];
            --particleCount_;
            continue;
        }
        // Type 1 circles the source and reads sourcePosition afresh, so moving the source carries
        // its live particles along. In the other branch each particle keeps the origin it was born
        // with.
        if (p.emitterType == 1) {
            particle.orbitAngle += particle.orbitSpeed * d;
            particle.radius += particle.radiusDelta * d;
            particle.position.x = p.sourcePosition.x - std::cos(particle.orbitAngle) * particle.radius;
            particle.position.y = p.sourcePosition.y - std::sin(particle.orbitAngle) * particle.radius;
        } else {
            GLKVector2 offset = {{particle.position.x - particle.origin.x, particle.position.y - particle.origin.y}};
            const float length = std::sqrt(offset.x * offset.x + offset.y * offset.y);
            // A particle exactly on its origin has no outward direction; a zero vector avoids
            // dividing by zero and leaves only gravity to act on it.
            GLKVector2 n = length > 0 ? GLKVector2{{offset.x / length, offset.y / length}} : GLKVector2{{0, 0}};
            const GLKVector2 radial = {{n.x * particle.radialAccel, n.y * particle.radialAccel}};
            // The outward direction turned a quarter counter-clockwise: (1, 0) becomes (0, 1).
            const GLKVector2 tangential = {{-n.y * particle.tangentialAccel, n.x * particle.tangentialAccel}};
            particle.velocity.x += (radial.x + tangential.x + p.gravity.x) * d;
            particle.velocity.y += (radial.y + tangential.y + p.gravity.y) * d;
            // Uses the velocity just updated, so acceleration already affects the position in the
            // same step.
            offset.x += particle.velocity.x * d;
            offset.y += particle.velocity.y * d;
            particle.position.x = offset.x + particle.origin.x;
            particle.position.y = offset.y + particle.origin.y;
        }
        for (int c = 0; c < 4; ++c) particle.colour.v[c] += particle.colourDelta.v[c] * d;
        // A shrinking particle stops at size 0; a negative size would turn its quad inside out.
        particle.size = std::max(particle.size + particle.sizeDelta * d, 0.0f);
        particle.rotation += particle.rotationDelta * d;

        // Quads are packed in the order of the live particles, so the first particleIndex_ of them
        // are the ones to draw.
        ParticleQuad& quad = quads_[static_cast<size_t>(particleIndex_)];
        const float h = particle.size / 2;
        static const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        const bool turned = particle.rotation != 0;
        const float rho = static_cast<float>(particle.rotation * kDegreesToRadians);
        const float cosine = turned ? std::cos(rho) : 1, sine = turned ? std::sin(rho) : 0;
        for (int k = 0; k < 4; ++k) {
            const float dx = corners[k][0] * h, dy = corners[k][1] * h;
            // Each corner is turned about the particle's centre. At size 10 and rotation 90, the
            // lower right offset (5, -5) becomes (5, 5).
            quad.vertices[k].position.x = particle.position.x + (turned ? dx * cosine - dy * sine : dx);
            quad.vertices[k].position.y = particle.position.y + (turned ? dx * sine + dy * cosine : dy);
            quad.vertices[k].colour = particle.colour;
        }
        ++particleIndex_;
        ++i;
    }
}

// Draws into whichever framebuffer is bound at the time; the overload below activates the given
// one first.
void ParticleEmitter::renderParticles() {
    auto section = QNGLContext::useImageProcessingContext();
    if (!section.isCurrent()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    drawLocked();
}

void ParticleEmitter::renderParticles(QNGLFbo& framebuffer) {
    auto section = QNGLContext::useImageProcessingContext();
    if (!section.isCurrent()) return;
    framebuffer.activateFramebuffer();
    std::lock_guard<std::mutex> lock(mutex_);
    drawLocked();
}

// Uploads and draws the quads of the last update. The caller holds mutex_ and has the context
// current.
void ParticleEmitter::drawLocked() {
    if (!loaded_ || !particleShader_ || !verticesID_ || particleIndex_ <= 0) return;
    QNGLContext::setActiveShaderProgram(particleShader_);
    glEnable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_ ? texture_->name : 0);
    // With no element buffer bound, glDrawElements reads indices_ from client memory; a bound one
    // would make that pointer count as an offset into the buffer.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Must stay bound until the attribute pointers below are set, since their offsets refer to the
    // buffer bound at that moment.
    glBindBuffer(GL_ARRAY_BUFFER, verticesID_);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(sizeof(ParticleQuad) * size_t(particleIndex_)),
                    quads_.data());
    const GLsizei stride = sizeof(ParticleVertex);
    glEnableVertexAttribArray(inPositionAttrib_);
    glEnableVertexAttribArray(inColorAttrib_);
    glEnableVertexAttribArray(inTexCoordAttrib_);
    glVertexAttribPointer(inPositionAttrib_, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(ParticleVertex, position)));
    glVertexAttribPointer(inTexCoordAttrib_, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(ParticleVertex, texCoord)));
    glVertexAttribPointer(inColorAttrib_, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(ParticleVertex, colour)));
    // The factors are checked at each draw because editParameters can put any number into them.
    const auto [source, destination] =
        drawableBlendFunctions(parameters_.blendFuncSource, parameters_.blendFuncDestination);
    glBlendFunc(source, destination);
    glUniform1i(uniTexture_, 0);
    glUniform1i(u_opacityModifyRGB_, opacityModifyRGB_ ? 1 : 0);
    glUniformMatrix4fv(MPMtxUniform_, 1, GL_FALSE, projectionMatrix_.m);
    glUniform1f(u_alpha_, 1.0f);
    // Six indices a quad, so 10 particles draw 60; quads beyond particleIndex_ may hold corners of
    // dead particles.
    glDrawElements(GL_TRIANGLES, particleIndex_ * 6, GL_UNSIGNED_SHORT, indices_.data());
    // Unbinds the buffer and turns the attributes and blending off again, so later drawing on this
    // context does not inherit them.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableVertexAttribArray(inPositionAttrib_);
    glDisableVertexAttribArray(inColorAttrib_);
    glDisableVertexAttribArray(inTexCoordAttrib_);
    glDisable(GL_BLEND);
}

void ParticleEmitter::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = true;
    elapsedTime_ = 0;
    // The pool is emptied outright rather than left to die in the next step:
    // a full pool would then hold back that step's emission, and a restart
    // would depend on what ran before it.
    for (int i = 0; i < particleCount_; ++i) particles_[static_cast<size_t>(i)].lifeLeft = 0;
    particleCount_ = 0;
    particleIndex_ = 0;
    emitCounter_ = 0;
    // Worked out again because editParameters and updateMaxParticles can change the life or the
    // pool size without touching the rate.
    emissionRate_ = parameters_.particleLifespan > 0
                        ? static_cast<float>(parameters_.maxParticles) / parameters_.particleLifespan
                        : 0;
}

void ParticleEmitter::stopParticleEmitter() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopLocked();
}

// Rebuilds the pool and the vertex buffer, so live particles are dropped and the system becomes
// active again.
void ParticleEmitter::updateMaxParticles(double maxParticles) {
    auto section = QNGLContext::useImageProcessingContext();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!loaded_) return;
    parameters_.maxParticles = poolSizeFromValue(maxParticles);
    setupArrays();
}

void ParticleEmitter::updateTexureImage(const std::shared_ptr<const UIImage>& image) {
    if (!image) return;
    // The image is encoded before the lock is taken, so an update or a draw need not wait for it.
    // As PNG bytes it then takes the same path as a texture read from a document.
    const std::string png = UIImagePNGRepresentation(image);
    auto section = QNGLContext::useImageProcessingContext();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!loaded_) return;
    loadTextureBytes(png, "an image");
}

ParticleParameters ParticleEmitter::parameters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return parameters_;
}

// The callback runs with mutex_ held, and the mutex is not recursive: calling a locking method of
// this emitter from it would deadlock.
void ParticleEmitter::editParameters(const std::function<void(ParticleParameters&)>& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t pool = parameters_.maxParticles;
    change(parameters_);
    // The arrays and the buffer are sized for the old pool, so a changed maxParticles is undone
    // here; updateMaxParticles is the way to change it.
    parameters_.maxParticles = pool;
}

void ParticleEmitter::setSourcePosition(GLKVector2 position) {
    editParameters([&](ParticleParameters& p) { p.sourcePosition = position; });
}

bool ParticleEmitter::active() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}
void ParticleEmitter::setActive(bool active) {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = active;
}
int ParticleEmitter::particleCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return particleCount_;
}
int ParticleEmitter::particleIndex() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return particleIndex_;
}
float ParticleEmitter::emissionRate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return emissionRate_;
}
float ParticleEmitter::emitCounter() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return emitCounter_;
}
float ParticleEmitter::elapsedTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return elapsedTime_;
}
bool ParticleEmitter::opacityModifyRGB() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return opacityModifyRGB_;
}
// The copy carries only the GL name; the emitter still owns the texture and deletes it when
// another is loaded.
std::optional<GLKTextureInfo> ParticleEmitter::texture() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texture_;
}
CGSize ParticleEmitter::frameSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frameSize_;
}
// Stores the size only; the projection stays as it was built on loading.
void ParticleEmitter::setFrameSize(CGSize size) {
    std::lock_guard<std::mutex> lock(mutex_);
    frameSize_ = size;
}
std::vector<ParticleQuad> ParticleEmitter::filledQuads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<ParticleQuad>(quads_.begin(), quads_.begin() + particleIndex_);
}
// The smallest upright rectangle around the quads of the last update, or nullopt when there are
// none.
std::optional<CGRect> ParticleEmitter::filledBounds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (particleIndex_ <= 0) return std::nullopt;
    float left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
    for (int i = 0; i < particleIndex_; ++i) {
        for (const ParticleVertex& vertex : quads_[static_cast<size_t>(i)].vertices) {
            left = std::min(left, vertex.position.x), right = std::max(right, vertex.position.x);
            bottom = std::min(bottom, vertex.position.y), top = std::max(top, vertex.position.y);
        }
    }
    // Infinite bounds give no rectangle. They come from an infinite corner, or from corners that
    // are all NaN: comparisons with NaN are false, so the starting infinities remain.
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(bottom) || !std::isfinite(top))
        return std::nullopt;
    return CGRectMake(left, bottom, right - left, top - bottom);
}

// Copies what a draw needs under a single lock, so quads, texture and blending belong to the same
// moment. The factors go through drawableBlendFunctions, as they do in drawLocked.
ParticleDrawing ParticleEmitter::drawing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    ParticleDrawing drawing;
    // What drawLocked would leave undrawn has no quads.
    if (loaded_ && particleShader_ && verticesID_ && particleIndex_ > 0)
        drawing.quads.assign(quads_.begin(), quads_.begin() + particleIndex_);
    drawing.texture = texture_;
    drawing.projection = projectionMatrix_;
    std::tie(drawing.sourceFactor, drawing.destinationFactor) =
        drawableBlendFunctions(parameters_.blendFuncSource, parameters_.blendFuncDestination);
    drawing.opacityModifyRGB = opacityModifyRGB_;
    return drawing;
}

std::vector<Particle> ParticleEmitter::liveParticles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<Particle>(particles_.begin(), particles_.begin() + particleCount_);
}
