/*
 * Draws a star-shaped glare over a video frame through a chain of GL passes between the filter's
 * own framebuffers. initPrograms and initTextureBuffers have to succeed first, or render reports a
 * failed draw. render shrinks the source to a quarter, extracts the highlights into
 * composeBuffers[0], and grows both the star streaks and the bloom pyramid from that one texture.
 * Bloom, streaks and the last afterglow are then weighted into a half-size glare, which feeds the
 * next afterglow and is laid over the source. Several buffers are reused within a frame, so the
 * passes depend on their order.
 */
#include "tools/effects/glare/QNFlareFilter.h"

#include "engine/filters/QNMultiPassSupport.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLContext.h"
#include "engine/gl/QNGLFbo.h"
#include "platform/gl/GLProgram.h"
#include "tools/effects/glare/QNFlareShader.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {
// Added to the blurred brightness around a pixel to form a second bar it must pass. At a threshold
// of 0.85 this bar takes over once the surroundings exceed about 0.41. Above about 0.56 the bar
// passes 1 and nothing there can glow, so the middle of a large white area stays plain while its
// edges and small lights flare.
constexpr float kHLVig = 0.438388f;
// Gain of the highlights: the extraction shader gives 15 for a channel at 1 and 7.5 for one
// halfway between its threshold and 1.
constexpr float kScalar = 15;
constexpr float kAfterglowLength = 0.3f;

// Needs the GL context current, and leaves this framebuffer active, so a pass that follows has to
// activate its own.
void clearToTransparent(QNGLFbo& framebuffer) {
    framebuffer.activateFramebuffer();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The highest threshold the highlights are measured against. A channel never
// exceeds 1, so at a threshold of 1 nothing would glow, not even pure white;
// the top of the range keeps the brightest pixels of a decoded frame glowing
// instead: white comes back from a lossy video as 242 to 255, darkest at the
// corners of a white shape, where its star starts.
constexpr float kBrightestThreshold = 0.94f;
// One value a pyramid level; the blur radius is 3 divided by it, cut to a whole number: 7, 12, 19
// and 29 texels. As the levels also halve in size, the last blur spreads far wider on screen than
// the first.
constexpr float kSharpness[4] = {0.42f, 0.25f, 0.15f, 0.10f};
// Each pass samples at 0 to 3 strides, so with a factor of 4 between passes each one continues
// where the reach of the last ended. Together they reach 3 + 12 + 48 = 63 steps along the streak.
// The distances in starStreakCoeff are built on these same strides.
constexpr float kStrides[3] = {1, 4, 16};
const char* const kSamplers[4] = {"inputImageTexture", "inputImageTexture2", "inputImageTexture3",
                                  "inputImageTexture4"};
}  // namespace

// The programs are shared with the process-wide store in QNFlareShader, so dropping this struct
// releases only the filter's hold on them.
struct QNFlareFilter::Programs {
    std::shared_ptr<GLProgram> downSample, extractHL, starStreak, mergeTwoTex, mergeBlurGlares, composeGlare,
        afLength, toneMappingPass;
    // One a pyramid level, for its rows and its columns.
    std::array<std::shared_ptr<GLProgram>, 4> blur;

    // A program that could not be built or linked is a null pointer here.
    bool complete() const {
        for (const auto* program : {&downSample, &extractHL, &starStreak, &mergeTwoTex, &mergeBlurGlares,
                                    &composeGlare, &afLength, &toneMappingPass})
            if (!*program) return false;
        return std::all_of(blur.begin(), blur.end(), [](const auto& program) { return program != nullptr; });
    }
};

// All the framebuffers of one frame size. The pyramid arrays hold one a level, the streak arrays
// one a possible streak, and the A and B sets let a pass read one texture while it draws into
// another, since GL leaves sampling the texture being drawn undefined. Only highLightBuffers carry
// their content over to the next frame.
struct QNFlareFilter::Buffers {
    std::array<std::unique_ptr<QNGLFbo>, 4> composeBuffers, blurBuffersA, blurBuffersB;
    std::array<std::unique_ptr<QNGLFbo>, 9> streakBuffersA, streakBuffersB;
    std::array<std::unique_ptr<QNGLFbo>, 2> highLightBuffers;
    std::unique_ptr<QNGLFbo> softFocusBuffer, streakFinalBuffer, glareBuffer;

    bool complete() const {
        auto whole = [](const auto& list) {
            return std::all_of(list.begin(), list.end(), [](const auto& fbo) { return fbo && !fbo->missingFramebuffer(); });
        };
        return whole(composeBuffers) && whole(blurBuffersA) && whole(blurBuffersB) && whole(streakBuffersA) &&
               whole(streakBuffersB) && whole(highLightBuffers) && softFocusBuffer && streakFinalBuffer && glareBuffer &&
               !softFocusBuffer->missingFramebuffer() && !streakFinalBuffer->missingFramebuffer() &&
               !glareBuffer->missingFramebuffer();
    }
};

QNFlareFilter::QNFlareFilter() {
    // Builds the coefficient table now, so the first frame does not have to.
    QNFlareShader::starStreakCoeff();
}

QNFlareFilter::~QNFlareFilter() {
    // The GL context before the filter's own lock, as everywhere: the other
    // order could deadlock against a frame being set up on another thread.
    auto section = QNGLContext::useImageProcessingContext();
    std::lock_guard guard(lock_);
    buffers_.reset();
    programs_.reset();
}

// The upper bound of 9 is the number of streak buffers and of angles; a larger count would index
// past both.
void QNFlareFilter::setStreakCount(int count) { streakCount_.store(std::clamp(count, 1, 9)); }
void QNFlareFilter::setStreakRotateRate(int degreesPerFrame) { streakRotateRate_.store(std::clamp(degreesPerFrame, 0, 20)); }
void QNFlareFilter::setStreakIntensity(int intensity) { streakIntensity_.store(std::clamp(intensity, 0, 20)); }
void QNFlareFilter::setSpotIntensity(int intensity) { spotIntensity_.store(std::clamp(intensity, 0, 30)); }
void QNFlareFilter::setHlThreshold(float threshold) {
    // Written as a comparison so that NaN falls to 0.7 as well. A stored NaN would never equal
    // itself, and render would then take the settings as changed and clear the afterglow at each
    // frame.
    hlThreshold_.store(threshold >= 0.7f ? std::min(threshold, 1.0f) : 0.7f);
}
void QNFlareFilter::setHlGrayScale(bool grayScale) { hlGrayScale_.store(grayScale); }

float QNFlareFilter::startAngle() const {
    // render holds this mutex for the whole frame, so a call waits for the frame to end. The mutex
    // is not recursive: code running inside render must read startAngle_ directly.
    std::lock_guard guard(lock_);
    return startAngle_;
}

// Level 0 is a quarter of the frame and each further level halves it, rounding down. A 1920 x 1080
// frame gives 480 x 270, 240 x 135, 120 x 67 and 60 x 33.
CGSize QNFlareFilter::levelSize(CGSize frame, int level) {
    const int q = std::max(1, static_cast<int>(frame.width * 0.25));
    const int r = std::max(1, static_cast<int>(frame.height * 0.25));
    return CGSizeMake(std::max(1, q >> level), std::max(1, r >> level));
}

std::array<float, 2> QNFlareFilter::stepSizeForAngle(float angleDegrees, CGSize frame) {
    const float radians = angleDegrees * static_cast<float>(M_PI) / 180.0f;
    const float width = std::max(1.0f, static_cast<float>(frame.width) * 0.25f);
    const float height = std::max(1.0f, static_cast<float>(frame.height) * 0.25f);
    return {std::cos(radians) * 0.9f / width, std::sin(radians) * 0.9f / height};
}

// Spreads the streaks evenly over the full circle: from 45 with a count of 4 come 45, 135, 225 and
// 315. Entries past the count stay 0, and angles may pass 360, which the sine and cosine take as
// they are.
std::array<float, 9> QNFlareFilter::streakAngles(float startAngle, int count) {
    std::array<float, 9> angles{};
    const int n = std::clamp(count, 1, 9);
    for (int i = 0; i < n; ++i)
        angles[static_cast<size_t>(i)] = startAngle + static_cast<float>(i) * (360.0f / static_cast<float>(n));
    return angles;
}

void QNFlareFilter::initPrograms() {
    auto section = QNGLContext::useImageProcessingContext();
    setCommonProgram(setupCommonProgram());
    auto programs = std::make_unique<Programs>();
    programs->downSample = QNFlareShader::getProgramByType(QNFlareProgramDownSample);
    programs->extractHL = QNFlareShader::getProgramByType(QNFlareProgramExtractHL);
    programs->starStreak = QNFlareShader::getProgramByType(QNFlareProgramStarStreak);
    programs->mergeTwoTex = QNFlareShader::getProgramByType(QNFlareProgramMergeTwoTex);
    programs->mergeBlurGlares = QNFlareShader::getProgramByType(QNFlareProgramMergeBlurGlares);
    programs->composeGlare = QNFlareShader::getProgramByType(QNFlareProgramComposeGlare);
    programs->afLength = QNFlareShader::getProgramByType(QNFlareProgramAFLength);
    programs->toneMappingPass = QNFlareShader::getProgramByType(QNFlareProgramToneMapping);
    for (size_t level = 0; level < 4; ++level)
        programs->blur[level] = QNFlareShader::getBlurProgram(QNFlareShader::genBlurCode(kSharpness[level]));
    // Built outside the lock and swapped in under it, so a render sees either the old set or the
    // new one. The context section is taken first, in the same order as in render.
    std::lock_guard guard(lock_);
    programs_ = std::move(programs);
}

void QNFlareFilter::initTextureBuffers() {
    auto section = QNGLContext::useImageProcessingContext();
    const CGSize frame = inputTextureSize();
    const CGSize quarter = levelSize(frame, 0);
    auto buffers = std::make_unique<Buffers>();
    for (size_t level = 0; level < 4; ++level) {
        const CGSize size = levelSize(frame, static_cast<int>(level));
        buffers->composeBuffers[level] = std::make_unique<QNGLFbo>(size);
        buffers->blurBuffersA[level] = std::make_unique<QNGLFbo>(size);
        buffers->blurBuffersB[level] = std::make_unique<QNGLFbo>(size);
    }
    for (size_t i = 0; i < 9; ++i) {
        buffers->streakBuffersA[i] = std::make_unique<QNGLFbo>(quarter);
        buffers->streakBuffersB[i] = std::make_unique<QNGLFbo>(quarter);
    }
    // A new filter starts with no afterglow.
    for (auto& afterglow : buffers->highLightBuffers) {
        // Cleared because the first frame reads an afterglow before one has been drawn. Both are
        // cleared, so it does not matter which one m_AFToggle_ points to. The other buffers are
        // drawn in each frame before they are read.
        afterglow = std::make_unique<QNGLFbo>(quarter);
        clearToTransparent(*afterglow);
    }
    buffers->softFocusBuffer = std::make_unique<QNGLFbo>(quarter);
    buffers->streakFinalBuffer = std::make_unique<QNGLFbo>(quarter);
    buffers->glareBuffer = std::make_unique<QNGLFbo>(
        CGSizeMake(std::max(1.0, std::floor(frame.width / 2)), std::max(1.0, std::floor(frame.height / 2))));
    std::lock_guard guard(lock_);
    buffers_ = std::move(buffers);
}

// Binds the textures to units 0, 1 and so on in list order, at most four, and draws the whole quad
// unrotated, which suits the filter's own upright buffers. Uniforms other than the samplers must
// be set beforehand with the program active, because glUniform writes to the current program.
void QNFlareFilter::pass(const std::shared_ptr<GLProgram>& program, QNGLFbo& destination,
                         std::initializer_list<GLuint> textures) {
    destination.activateFramebuffer();
    QNGLContext::setActiveShaderProgram(program);
    GLuint unit = 0;
    for (const GLuint texture : textures) {
        PPOpenGLHandler::bindTexture(texture, unit);
        glUniform1i(program->uniformIndex(kSamplers[unit]), static_cast<GLint>(unit));
        // The generated blur shaders call their one sampler TexSampler.
        if (unit == 0) glUniform1i(program->uniformIndex("TexSampler"), 0);
        ++unit;
    }
    multipass::drawQuad(*program, PPOpenGLHandler::positionQuad(),
                        PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone));
}

// One half of a separable blur: the step is one texel along a single axis and zero along the
// other. The texture must have the size of the level, or the step would no longer be one of its
// texels.
void QNFlareFilter::blurPass(size_t level, bool rows, QNGLFbo& destination, GLuint texture, CGSize frame) {
    const auto& program = programs_->blur[level];
    const CGSize size = levelSize(frame, static_cast<int>(level));
    destination.activateFramebuffer();
    QNGLContext::setActiveShaderProgram(program);
    glUniform2f(program->uniformIndex("texelStep"), rows ? 1.0f / static_cast<float>(size.width) : 0.0f,
                rows ? 0.0f : 1.0f / static_cast<float>(size.height));
    pass(program, destination, {texture});
}

void QNFlareFilter::genStarStreaks(const Settings& settings, CGSize frame) {
    Buffers& b = *buffers_;
    const auto& program = programs_->starStreak;
    const auto& coefficients = QNFlareShader::starStreakCoeff();
    // Turned before use, so the first frame at a rate of 5 draws from 50 and not 45. The remainder
    // keeps the angle below 360: 345 at a rate of 20 becomes 5.
    startAngle_ = std::fmod(startAngle_ + static_cast<float>(settings.rotateRate), 360.0f);
    const auto angles = streakAngles(startAngle_, settings.streakCount);
    const char* const names[4] = {"colorCoeff", "colorCoeff2", "colorCoeff3", "colorCoeff4"};
    for (size_t i = 0; i < static_cast<size_t>(settings.streakCount); ++i) {
        const auto step = stepSizeForAngle(angles[i], frame);
        // The passes go from the highlights to A, to B and back to A, so the finished streak lies
        // in streakBuffersA[i]. composeBuffers[0] is only read here, as each streak starts from
        // it.
        QNGLFbo* route[4] = {b.composeBuffers[0].get(), b.streakBuffersA[i].get(), b.streakBuffersB[i].get(),
                             b.streakBuffersA[i].get()};
        for (size_t p = 0; p < 3; ++p) {
            route[p + 1]->activateFramebuffer();
            QNGLContext::setActiveShaderProgram(program);
            glUniform2f(program->uniformIndex("stepSize"), step[0], step[1]);
            glUniform1f(program->uniformIndex("Stride"), kStrides[p]);
            for (size_t k = 0; k < 4; ++k) glUniform4fv(program->uniformIndex(names[k]), 1, coefficients[p * 4 + k].data());
            pass(program, *route[p + 1], {route[p]->texture()});
        }
    }
    mergeStreaks(settings.streakCount);
}

// Joins the streaks by the brighter value into streakFinalBuffer, swapping between it and
// streakBuffersA[0], which is free once the first merge has read it. With 5 streaks, 0 and 1 go to
// final, 2 to spare, 3 to final and 4 to spare, and a copy brings the result back to final.
void QNFlareFilter::mergeStreaks(int count) {
    Buffers& b = *buffers_;
    const auto& merge = programs_->mergeTwoTex;
    QNGLFbo& final = *b.streakFinalBuffer;
    QNGLFbo& spare = *b.streakBuffersA[0];
    if (count <= 1) {
        // The brighter of a texture and itself is the texture, so this is a plain copy.
        pass(merge, final, {spare.texture(), spare.texture()});
        return;
    }
    pass(merge, final, {b.streakBuffersA[0]->texture(), b.streakBuffersA[1]->texture()});
    bool lastInSpare = false;
    for (size_t i = 2; i < static_cast<size_t>(count); ++i) {
        const GLuint streak = b.streakBuffersA[i]->texture();
        if (i % 2 == 0) {
            pass(merge, spare, {streak, final.texture()});
            lastInSpare = true;
        } else {
            pass(merge, final, {streak, spare.texture()});
            lastInSpare = false;
        }
    }
    // Needed for odd counts from 3 up, whose last merge landed in the spare buffer.
    if (lastInSpare) pass(commonProgram(), final, {spare.texture()});
}

void QNFlareFilter::render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    auto section = QNGLContext::useImageProcessingContext();
    std::lock_guard guard(lock_);
    const CGSize frame = inputTextureSize();
    // Checked before anything is drawn or changed. The destination has to match the size the
    // buffers were made for.
    if (!section.isCurrent() || !destination || !source || !programs_ || !programs_->complete() || !commonProgram() ||
        !buffers_ || !buffers_->complete() || CVPixelBufferGetWidth(destination) != static_cast<size_t>(frame.width) ||
        CVPixelBufferGetHeight(destination) != static_cast<size_t>(frame.height)) {
        reportDrawFailure();
        return;
    }
    const Settings settings{streakCount_.load(),     streakRotateRate_.load(), streakIntensity_.load(),
                            spotIntensity_.load(),   hlThreshold_.load(),      hlGrayScale_.load()};
    CVOpenGLESTextureRef sourceTexture = PPOpenGLHandler::textureForPixelBuffer(source, textureCache());
    CVOpenGLESTextureRef destinationTexture = PPOpenGLHandler::renderTargetForPixelBuffer(destination, textureCache());
    // A frame that fails here leaves the last settings, the streak angle and the afterglow toggle
    // untouched, so the next good frame carries on from the last one drawn.
    if (!sourceTexture || !destinationTexture) {
        reportDrawFailure();
        return;
    }
    const Programs& p = *programs_;
    Buffers& b = *buffers_;
    if (lastSettings_ && *lastSettings_ != settings) {
        for (auto& afterglow : b.highLightBuffers) clearToTransparent(*afterglow);
    }
    lastSettings_ = settings;
    const GLuint sourceName = CVOpenGLESTextureGetName(sourceTexture);

    // Down-sampled upright: the brightest of four source texels.
    b.blurBuffersA[0]->activateFramebuffer();
    // Drawn without pass because the source may need turning: quadTextureData supplies the
    // coordinates that do so, and all later buffers are upright.
    QNGLContext::setActiveShaderProgram(p.downSample);
    glUniform2f(p.downSample->uniformIndex("twoTexelSize"), 2.0f / static_cast<float>(std::max(1.0, frame.width)),
                2.0f / static_cast<float>(std::max(1.0, frame.height)));
    PPOpenGLHandler::bindTexture(sourceName, 0);
    glUniform1i(p.downSample->uniformIndex("inputImageTexture"), 0);
    multipass::drawQuad(*p.downSample, PPOpenGLHandler::positionQuad(), quadTextureData());

    // Soft focus, then the highlights against it.
    blurPass(0, true, *b.blurBuffersB[0], b.blurBuffersA[0]->texture(), frame);
    blurPass(0, false, *b.softFocusBuffer, b.blurBuffersB[0]->texture(), frame);
    b.composeBuffers[0]->activateFramebuffer();
    QNGLContext::setActiveShaderProgram(p.extractHL);
    glUniform1f(p.extractHL->uniformIndex("threshold"), std::min(settings.threshold, kBrightestThreshold));
    glUniform1f(p.extractHL->uniformIndex("scalar"), kScalar);
    glUniform1f(p.extractHL->uniformIndex("HLVig"), kHLVig);
    glUniform1f(p.extractHL->uniformIndex("grayScale"), settings.grayScale ? 1.0f : 0.0f);
    pass(p.extractHL, *b.composeBuffers[0], {b.blurBuffersA[0]->texture(), b.softFocusBuffer->texture()});

    genStarStreaks(settings, frame);

    // Bloom: the pyramid blurred level by level and merged.
    for (size_t level = 1; level < 4; ++level)
        pass(commonProgram(), *b.composeBuffers[level], {b.composeBuffers[level - 1]->texture()});
    for (size_t level = 0; level < 4; ++level) {
        blurPass(level, true, *b.blurBuffersB[level], b.composeBuffers[level]->texture(), frame);
        blurPass(level, false, *b.blurBuffersA[level], b.blurBuffersB[level]->texture(), frame);
    }
    b.composeBuffers[0]->activateFramebuffer();
    QNGLContext::setActiveShaderProgram(p.mergeBlurGlares);
    // The weights add up to 1, so the merge keeps the overall brightness, with the narrowest blur
    // counting most.
    glUniform4f(p.mergeBlurGlares->uniformIndex("coeff"), 0.5f, 0.3f, 0.15f, 0.05f);
    pass(p.mergeBlurGlares, *b.composeBuffers[0],
         {b.blurBuffersA[0]->texture(), b.blurBuffersA[1]->texture(), b.blurBuffersA[2]->texture(),
          b.blurBuffersA[3]->texture()});

    // The glare with the previous afterglow, then the new afterglow.
    b.glareBuffer->activateFramebuffer();
    QNGLContext::setActiveShaderProgram(p.composeGlare);
    // The intensities are used as plain factors, so 0 removes the bloom or the streaks, while a
    // fifth of the previous afterglow is mixed in regardless.
    glUniform3f(p.composeGlare->uniformIndex("mixCoeff"), static_cast<float>(settings.spotIntensity),
                static_cast<float>(settings.streakIntensity), 0.2f);
    pass(p.composeGlare, *b.glareBuffer,
         {b.composeBuffers[0]->texture(), b.streakFinalBuffer->texture(),
          b.highLightBuffers[static_cast<size_t>(m_AFToggle_)]->texture()});
    // The two buffers swap roles each frame: the one just mixed into the glare is read again and
    // the other receives the new afterglow. With no new highlights, an afterglow of 1 goes to
    // about 0.7, 0.4 and 0.1, after which the fifth kept in the glare is the larger value and the
    // rest dies away by that factor.
    const size_t previous = static_cast<size_t>(m_AFToggle_);
    m_AFToggle_ ^= 1;
    b.highLightBuffers[static_cast<size_t>(m_AFToggle_)]->activateFramebuffer();
    QNGLContext::setActiveShaderProgram(p.afLength);
    glUniform1f(p.afLength->uniformIndex("afLength"), kAfterglowLength);
    pass(p.afLength, *b.highLightBuffers[static_cast<size_t>(m_AFToggle_)],
         {b.glareBuffer->texture(), b.highLightBuffers[previous]->texture()});

    // The glare screened over the upright source, at full size.
    beginRenderTexture(destinationTexture, frame.width, frame.height, true);
    QNGLContext::setActiveShaderProgram(p.toneMappingPass);
    PPOpenGLHandler::bindTexture(sourceName, 0);
    glUniform1i(p.toneMappingPass->uniformIndex("inputImageTexture"), 0);
    // The source takes the turning coordinates and the glare, already upright, a second unrotated
    // set; with one set for both the glare would not line up with the picture.
    PPOpenGLHandler::bindTexture(b.glareBuffer->texture(), 1);
    glUniform1i(p.toneMappingPass->uniformIndex("inputImageTexture2"), 1);
    PPOpenGLHandler::setupVertexAttribArray("inputTextureCoordinate2",
                                            PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone),
                                            *p.toneMappingPass);
    multipass::drawQuad(*p.toneMappingPass, PPOpenGLHandler::positionQuad(), quadTextureData());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Waits until the GPU has finished, so the destination holds the complete frame when render
    // returns.
    glFinish();

    // Both textures are let go before the cache is cleared, so the filter no longer holds them at
    // that point.
    sourceTexture.reset();
    destinationTexture.reset();
    clearTextureCache();
}
