#pragma once
// The image-processing GL context: one per process, with a shader-program
// cache, the record of the program last made current and a Core Video
// texture cache.
//
// Multi-pass filters, framebuffer objects and GL views draw on it. Its lock is
// the EAGL context's own: each frame runs inside the section that
// useImageProcessingContext returns, from whichever thread renders, and the
// thread gives the context up when the section ends. The program cache has a
// lock of its own; programs are shared by reference, so emptying the cache
// never deletes a program that a filter still holds.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/gl/CVOpenGLESTextureCache.h"
#include "platform/gl/EAGLContext.h"
#include "platform/graphics/CGGeometry.h"

class GLProgram;

class QNGLContext {
public:
    QNGLContext() = default;
    QNGLContext(const QNGLContext&) = delete;
    QNGLContext& operator=(const QNGLContext&) = delete;

    static const std::shared_ptr<QNGLContext>& sharedImageProcessingContext();
    // The shared context current on this thread until the section ends.
    static EAGLContextSection useImageProcessingContext();
    EAGLContextSection useAsCurrentContext();

    // Only before the EAGL context exists (the first useAsCurrentContext).
    void useSharegroup(std::shared_ptr<EAGLSharegroup> sharegroup);
    // Empty before the first useAsCurrentContext.
    std::shared_ptr<EAGLContext> context() const;

    // The cached program for the pair of sources, or a newly compiled one;
    // the caller adds attributes and links it when it is not initialized().
    // Compiles on this context: call it inside a section.
    std::shared_ptr<GLProgram> programForVertexShaderString(const std::string& vertexShaderString,
                                                            const std::string& fragmentShaderString);
    // Makes the program GL's current one on the shared context unless it
    // already is.
    static void setActiveShaderProgram(const std::shared_ptr<GLProgram>& shaderProgram);
    std::shared_ptr<GLProgram> currentShaderProgram() const;

    // Created on first request.
    CVOpenGLESTextureCacheRef coreVideoTextureCache();
    // Flushes the shared texture cache, then forgets every cached program.
    void clearCache();

    static bool supportsFastTextureUpload() { return true; }
    static GLint maximumTextureSizeForThisDevice();
    static GLint maximumTextureUnitsForThisDevice();
    static GLint maximumVaryingVectorsForThisDevice();
    static bool deviceSupportsOpenGLESExtension(const std::string& extension);
    static bool deviceSupportsRedTextures();
    static bool deviceSupportsFramebufferReads();
    static CGSize sizeThatFitsWithinATextureForSize(CGSize inputSize);
    // The same against a given limit.
    static CGSize sizeThatFitsWithinATextureForSize(CGSize inputSize, GLint maximumTextureSize);

private:
    std::shared_ptr<EAGLContext> contextCreatingIfNeeded();

    mutable std::mutex mutex_;
    std::shared_ptr<EAGLSharegroup> sharegroup_;
    std::shared_ptr<EAGLContext> context_;
    CVOpenGLESTextureCacheRef coreVideoTextureCache_;
    std::shared_ptr<GLProgram> currentShaderProgram_;
    std::unordered_map<std::string, std::shared_ptr<GLProgram>> shaderProgramCache_;
};
