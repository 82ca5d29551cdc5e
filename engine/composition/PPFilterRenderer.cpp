#include "engine/composition/PPFilterRenderer.h"

#include "engine/filters/QNColorCube.h"
#include "engine/gl/QNCIBaseFilter.h"
#include "engine/gl/QNGLBaseFilter.h"

namespace {

// The texture quad the filter draws its source with, when the cube can take
// its place: a one-pass GL filter's own quad, or upright for a Core Image
// filter that does not turn its source. Null otherwise.
const float* cubeQuadOf(const QNBaseFilter& filter) {
    static constexpr float upright[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    if (const auto* gl = dynamic_cast<const QNGLBaseFilter*>(&filter)) return gl->quadTextureData();
    if (const auto* ci = dynamic_cast<const QNCIBaseFilter*>(&filter)) {
        const CGAffineTransform turn = ci->rotationTF();
        const bool identity = turn.a == 1 && turn.b == 0 && turn.c == 0 && turn.d == 1 && turn.tx == 0 && turn.ty == 0;
        return identity ? upright : nullptr;
    }
    return nullptr;
}

}  // namespace

bool PPFilterRenderer::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    return renderPixelBuffer(QNBaseFilter::getCurrFilter(), destination, source);
}

bool PPFilterRenderer::renderPixelBuffer(const std::shared_ptr<QNBaseFilter>& filter,
                                         const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    if (!filter) return false;
    if (filter->isPointwise() && source && destination) {
        // apply refuses a quad that enlarges or a source of another format;
        // the filter's own path then draws the frame.
        const float* quad = cubeQuadOf(*filter);
        const auto cube = quad ? colorCubeForFilter(filter) : nullptr;
        if (cube && cube->apply(destination, source, quad)) return true;
    }
    return filter->drawPixelBuffer(destination, source);
}

bool PPFilterRenderer::renderVideoRangePixelBuffer(const CVPixelBufferRef& destination,
                                                   const CVPixelBufferRef& source) {
    return renderVideoRangePixelBuffer(QNBaseFilter::getCurrFilter(), destination, source);
}

bool PPFilterRenderer::renderVideoRangePixelBuffer(const std::shared_ptr<QNBaseFilter>& filter,
                                                   const CVPixelBufferRef& destination,
                                                   const CVPixelBufferRef& source) {
    if (!filter || !filter->isPointwise() || !source || !destination) return false;
    const float* quad = cubeQuadOf(*filter);
    const auto cube = quad ? colorCubeForFilter(filter) : nullptr;
    return cube && cube->applyToVideoRange(destination, source, quad);
}

std::shared_ptr<const QNColorCube> PPFilterRenderer::colorCubeForFilter(const std::shared_ptr<QNBaseFilter>& filter) {
    if (!filter || !filter->isPointwise()) return nullptr;
    std::lock_guard guard(cubeMutex_);
    // Read before sampling: a change while the lattice is drawn makes the
    // next frame sample again.
    const uint64_t generation = filter->parametersGeneration();
    if (cube_ && cubeFilter_.lock() == filter && cubeGeneration_ == generation) return cube_;
    auto cube = QNColorCube::sampleFilter(*filter);
    if (!cube) return nullptr;
    cube_ = std::move(cube);
    cubeFilter_ = filter;
    cubeGeneration_ = generation;
    return cube_;
}
