#pragma once
// Recolours a sticker frame on the GL image-processing context: each pixel
// keeps its alpha and its colour becomes the per-channel linear burn with the
// chosen colour, max(base + colour - 1, 0). White leaves a frame as it is,
// black makes a silhouette, pure red keeps only the red channel. The colour's
// components are one value shared by every instance (0, 1, 0, 1 until the
// first recolouring), as the shader receives it. Main thread.
#include "engine/gl/KKGLBaseFilter.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

#include <array>
#include <memory>

class GLProgram;

class QNStickerBlendColorFilter : public KKGLBaseFilter {
public:
    QNStickerBlendColorFilter();
    void initProgram();

    // Nil when the image has no pixels or the drawing failed.
    UIImagePtr renderImage(const UIImagePtr& image, const UIColorPtr& color);
    void updateBlendColor(const UIColorPtr& color);
    void render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

    const UIColorPtr& blendColor() const { return blendColor_; }
    CGSize imageSize() const { return imageSize_; }
    static std::array<float, 4> sharedColorToReplace();

private:
    UIColorPtr blendColor_;
    std::shared_ptr<GLProgram> blendProgram_;
    CGSize imageSize_{};
};
