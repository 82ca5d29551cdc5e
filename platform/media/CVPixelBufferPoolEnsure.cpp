/*
 * Checks whether the pool in hand matches the size and format asked, replaces it if not, and can
 * then draw one buffer from it.
 */
#include "platform/media/CVPixelBufferPoolEnsure.h"

CVReturn CVPixelBufferPoolEnsure(CVPixelBufferPoolRef& pool, size_t width, size_t height, OSType pixelFormatType,
                                 size_t minimumBufferCount, bool* remade) {
    const bool fits = pool && pool->attributes().width == width && pool->attributes().height == height &&
                      pool->attributes().pixelFormatType == pixelFormatType;
    // Written before the new pool is made, so it reads true even when creation then fails.
    if (remade) *remade = !fits;
    if (fits) return kCVReturnSuccess;
    // Lets the pool held go before making the new one, or on failure.
    return CVPixelBufferPoolCreate(width, height, pixelFormatType, minimumBufferCount, &pool);
}

CVPixelBufferRef CVPixelBufferPoolTake(CVPixelBufferPoolRef& pool, size_t width, size_t height,
                                       OSType pixelFormatType, size_t minimumBufferCount, bool* remade) {
    CVPixelBufferRef buffer;
    // The pool may be empty after a failure, so the short-circuit must come before it is used.
    if (CVPixelBufferPoolEnsure(pool, width, height, pixelFormatType, minimumBufferCount, remade) !=
            kCVReturnSuccess ||
        pool->createPixelBuffer(&buffer) != kCVReturnSuccess)
        return nullptr;
    return buffer;
}
