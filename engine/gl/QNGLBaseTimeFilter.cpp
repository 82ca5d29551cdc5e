/*
 * Just before each draw, sets the frame size and the animation clock as uniforms of the fragment
 * shader, starting the clock on the first frame that finds it unset.
 */
#include "engine/gl/QNGLBaseTimeFilter.h"

#include "platform/foundation/NSDate.h"
#include "platform/gl/GLProgram.h"

QNGLBaseTimeFilter::QNGLBaseTimeFilter(const std::string& fragmentShaderString)
    : QNGLBaseFilter(fragmentShaderString) {
    defineProperty("speed", 1.0);
}

void QNGLBaseTimeFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef&) {
    const GLProgram& program = *getFilterProgram();
    const CGSize size = sizeAtDrawingScale(inputTextureSize());
    glUniform2f(program.uniformIndex("resolution"), static_cast<float>(size.width),
                static_cast<float>(size.height));
    // Zero means the clock has not started: the first frame stores now and draws at time 0, while
    // a start already set through setStartTime is kept.
    const double now = NSDate::now().timeIntervalSince1970();
    if (startTime_.load() == 0) startTime_.store(now);
    // The subtraction is done in double before narrowing, because near 1.7e9 seconds neighbouring
    // floats are 128 apart.
    const float elapsedSeconds = static_cast<float>(now - startTime_.load());
    glUniform1f(program.uniformIndex("time"), static_cast<float>(speed() * elapsedSeconds));
}
