#include "engine/composition/PPGenericRenderer.h"

#include "platform/gl/EAGLContext.h"

PPGenericRenderer::PPGenericRenderer() : eaglContext_(getSharedGLContext()) {}

const std::shared_ptr<EAGLContext>& PPGenericRenderer::getSharedGLContext() {
    static const std::shared_ptr<EAGLContext> context = EAGLContext::create(kEAGLRenderingAPIOpenGLES2);
    return context;
}
