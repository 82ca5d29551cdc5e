#pragma once
// Core Image contexts: evaluate CIImage recipes into pixel buffers and bitmap
// images, on the CPU (rows split over a few threads for large frames).
//
// A context is stateless after creation and safe to use from several threads
// at once. With the working colour space set to none (colour management off)
// every step works on the stored 8-bit values as they are; a context with
// default options works in linear light: colours are linearised from sRGB
// before a filter combines them and encoded back after. Copies and transforms
// do not change colours either way.
//
// Rendering into a pixel buffer writes every pixel of the buffer: the image's
// region (0, 0, width, height), y up, so the image's top row lands in the
// buffer's first row; outside the image's extent the buffer becomes
// transparent black. Destinations in other formats than BGRA and ARGB are left
// as they are.
#include "platform/coreimage/CIImage.h"
#include "platform/graphics/CGImage.h"

#include <memory>

class CVPixelBuffer;
class EAGLContext;

struct CIContextOptions {
    // kCIContextWorkingColorSpace / kCIContextOutputColorSpace set to null.
    bool workingColorSpaceNone = false;
    bool outputColorSpaceNone = false;
    // kCIContextUseSoftwareRenderer; every context renders on the CPU here.
    bool useSoftwareRenderer = false;
};

class CIContext {
public:
    static std::shared_ptr<CIContext> contextWithOptions(const CIContextOptions& options = {});
    // The GL context is only remembered: rendering never touches GL state, so
    // it needs no lock on the context.
    static std::shared_ptr<CIContext> contextWithEAGLContext(const std::shared_ptr<EAGLContext>& glContext,
                                                             const CIContextOptions& options = {});

    const CIContextOptions& options() const { return options_; }
    const std::shared_ptr<EAGLContext>& glContext() const { return glContext_; }
    CIRenderSettings renderSettings() const;

    void render(const CIImageRef& image, const std::shared_ptr<CVPixelBuffer>& buffer) const;
    // The pixels of `fromRect` (Core Image coordinates) as a bitmap, its top
    // row first; null for an empty or infinite rectangle or a missing image.
    CGImageRef createCGImage(const CIImageRef& image, CGRect fromRect) const;

    explicit CIContext(const CIContextOptions& options, std::shared_ptr<EAGLContext> glContext = nullptr)
        : options_(options), glContext_(std::move(glContext)) {}

private:
    CIContextOptions options_;
    std::shared_ptr<EAGLContext> glContext_;
};
