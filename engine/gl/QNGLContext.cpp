/*
 * Creates the GL context on first use and hangs on it the program cache, the texture cache, the
 * current-program record and the device limits. GL work enters through a context section, and
 * mutex_ guards the members alone. Where both are held, the section is taken first and mutex_
 * second; the reverse order could deadlock two threads. The EAGL context and the texture cache are
 * therefore made with mutex_ released, then stored if no other thread has stored one meanwhile.
 */
#include "engine/gl/QNGLContext.h"

#include <cstdio>
#include <vector>

#include "platform/gl/GLProgram.h"

namespace {

struct DeviceLimits {
    GLint maximumTextureSize = 0;
    GLint maximumTextureUnits = 0;
    GLint maximumVaryingVectors = 0;
    std::vector<std::string> extensions;
};

// Read once per process, on the shared context.
const DeviceLimits& deviceLimits() {
    // The initializer of a function-local static runs once, and other threads that arrive
    // meanwhile wait for it. It enters the shared context itself, since GL queries need a current
    // context, so the first question about a limit may also create that context.
    static const DeviceLimits limits = [] {
        DeviceLimits result;
        auto section = QNGLContext::useImageProcessingContext();
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &result.maximumTextureSize);
        glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &result.maximumTextureUnits);
        glGetIntegerv(GL_MAX_VARYING_VECTORS, &result.maximumVaryingVectors);
        const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        // glGetString returns null on failure, and building a std::string from null is undefined.
        std::string text = list ? list : "";
        size_t start = 0;
        // Splits on single spaces. For "A B" the first pass takes "A" and moves start to 2, the
        // second finds no space, takes "B" up to the size 3 and sets start to 4, which ends the
        // loop. Because of the <=, an empty list or a trailing space adds one empty name.
        while (start <= text.size()) {
            const size_t space = text.find(' ', start);
            const size_t end = space == std::string::npos ? text.size() : space;
            result.extensions.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return result;
    }();
    return limits;
}

}  // namespace

const std::shared_ptr<QNGLContext>& QNGLContext::sharedImageProcessingContext() {
    static const std::shared_ptr<QNGLContext> shared = std::make_shared<QNGLContext>();
    return shared;
}

EAGLContextSection QNGLContext::useImageProcessingContext() {
    return sharedImageProcessingContext()->useAsCurrentContext();
}

std::shared_ptr<EAGLContext> QNGLContext::contextCreatingIfNeeded() {
    std::shared_ptr<EAGLSharegroup> sharegroup;
    {
        std::lock_guard guard(mutex_);
        if (context_) return context_;
        sharegroup = sharegroup_;
    }
    // Made outside the record's lock, whose order is always after the
    // context's. Two first callers may both make one; the first stored wins.
    auto created = EAGLContext::create(kEAGLRenderingAPIOpenGLES2, sharegroup);
    // Depth testing is state of the context itself, so it is turned off once here, before other
    // threads can obtain the context.
    if (created) {
        EAGLContextSection section(created);
        glDisable(GL_DEPTH_TEST);
    }
    std::lock_guard guard(mutex_);
    // If creation failed and no other caller stored a context, context_ stays empty and the next
    // call tries again.
    if (!context_) context_ = std::move(created);
    return context_;
}

EAGLContextSection QNGLContext::useAsCurrentContext() {
    return EAGLContextSection(contextCreatingIfNeeded());
}

void QNGLContext::useSharegroup(std::shared_ptr<EAGLSharegroup> sharegroup) {
    std::lock_guard guard(mutex_);
    sharegroup_ = std::move(sharegroup);
}

std::shared_ptr<EAGLContext> QNGLContext::context() const {
    std::lock_guard guard(mutex_);
    return context_;
}

std::shared_ptr<GLProgram> QNGLContext::programForVertexShaderString(
    const std::string& vertexShaderString, const std::string& fragmentShaderString) {
    // The key holds both sources in full, so equal pairs share one program object. Uniform values
    // live in that object, so what one user sets is still there when another draws with it.
    const std::string key = "V: " + vertexShaderString + " - F: " + fragmentShaderString;
    auto section = useAsCurrentContext();
    // The lock is held across the lookup and the construction, so two callers cannot build the
    // same pair twice.
    std::lock_guard guard(mutex_);
    auto& program = shaderProgramCache_[key];
    if (!program) program = std::make_shared<GLProgram>(vertexShaderString, fragmentShaderString);
    return program;
}

void QNGLContext::setActiveShaderProgram(const std::shared_ptr<GLProgram>& shaderProgram) {
    const auto& shared = sharedImageProcessingContext();
    auto section = shared->useAsCurrentContext();
    std::lock_guard guard(shared->mutex_);
    // Other code may have called glUseProgram on this context since; the
    // record alone would then skip a needed switch.
    GLint glCurrent = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &glCurrent);
    // An empty pointer stands for program 0, which leaves GL with no current program.
    const GLuint wanted = shaderProgram ? shaderProgram->program() : 0;
    shared->currentShaderProgram_ = shaderProgram;
    if (static_cast<GLuint>(glCurrent) != wanted) glUseProgram(wanted);
}

std::shared_ptr<GLProgram> QNGLContext::currentShaderProgram() const {
    std::lock_guard guard(mutex_);
    return currentShaderProgram_;
}

CVOpenGLESTextureCacheRef QNGLContext::coreVideoTextureCache() {
    auto context = contextCreatingIfNeeded();
    {
        std::lock_guard guard(mutex_);
        // Returns the existing cache, or an empty one when there is no context to make it on.
        if (coreVideoTextureCache_ || !context) return coreVideoTextureCache_;
    }
    // Made outside the record's lock: creating takes the context's lock, and
    // the order is always the context's lock first.
    auto section = useAsCurrentContext();
    CVOpenGLESTextureCacheRef cache;
    const CVReturn status = CVOpenGLESTextureCacheCreate(context, &cache);
    if (status != kCVReturnSuccess) {
        std::fprintf(stderr, "Error at CVOpenGLESTextureCacheCreate %d\n", status);
    }
    std::lock_guard guard(mutex_);
    // Another thread may have stored its cache between the two locked blocks; that one is kept and
    // this one is dropped, so callers share a single cache.
    if (!coreVideoTextureCache_) coreVideoTextureCache_ = std::move(cache);
    return coreVideoTextureCache_;
}

void QNGLContext::clearCache() {
    CVOpenGLESTextureCacheRef cache;
    {
        std::lock_guard guard(mutex_);
        cache = coreVideoTextureCache_;
    }
    CVOpenGLESTextureCacheFlush(cache);
    // Declared outside the locked block so that the programs released by the swap are destroyed
    // after mutex_ is free again.
    std::unordered_map<std::string, std::shared_ptr<GLProgram>> dropped;
    {
        std::lock_guard guard(mutex_);
        dropped.swap(shaderProgramCache_);
    }
}

GLint QNGLContext::maximumTextureSizeForThisDevice() { return deviceLimits().maximumTextureSize; }
GLint QNGLContext::maximumTextureUnitsForThisDevice() { return deviceLimits().maximumTextureUnits; }
GLint QNGLContext::maximumVaryingVectorsForThisDevice() { return deviceLimits().maximumVaryingVectors; }

bool QNGLContext::deviceSupportsOpenGLESExtension(const std::string& extension) {
    // Compares whole names: a substring search would take "GL_EXT_texture" as present when the
    // list has just "GL_EXT_texture_rg".
    for (const auto& name : deviceLimits().extensions) {
        if (name == extension) return true;
    }
    return false;
}

bool QNGLContext::deviceSupportsRedTextures() {
    return deviceSupportsOpenGLESExtension("GL_EXT_texture_rg");
}

bool QNGLContext::deviceSupportsFramebufferReads() {
    return deviceSupportsOpenGLESExtension("GL_EXT_shader_framebuffer_fetch");
}

CGSize QNGLContext::sizeThatFitsWithinATextureForSize(CGSize inputSize) {
    return sizeThatFitsWithinATextureForSize(inputSize, maximumTextureSizeForThisDevice());
}

// Scales the longer side down to the limit and the other by the same factor, keeping the
// proportions. With a limit of 4096, 8000 x 4000 becomes 4096 x 2048 and 3000 x 6000 becomes 2048
// x 4096. A longer side exactly at the limit is scaled by 1, and the shorter side may come out
// fractional.
CGSize QNGLContext::sizeThatFitsWithinATextureForSize(CGSize inputSize, GLint maximumTextureSize) {
    const double maximum = maximumTextureSize;
    if (inputSize.width < maximum && inputSize.height < maximum) return inputSize;
    if (inputSize.width > inputSize.height) {
        return {maximum, inputSize.height * (maximum / inputSize.width)};
    }
    return {inputSize.width * (maximum / inputSize.height), maximum};
}
