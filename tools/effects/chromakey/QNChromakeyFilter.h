#pragma once
// The chroma-key filter: replaces the source pixels whose chroma is close to
// the key colour by the background (a still image or a background video)
// placed in its rectangle; keyed pixels outside the rectangle turn
// transparent black. Placement, framebuffers and dispatch are
// QNSecondSourceFilter's; this class adds the keying pass.
//
// - Only chroma counts: d is the distance of (Cr, Cb) from the key's; a pixel
//   is replaced fully at d <= sensitivity, kept at d >= sensitivity +
//   smoothing, mixed smoothly between. Smoothing 0 is a hard threshold.
// - One key colour is shared by every chroma-key filter of the process (pure
//   opaque green at start); each write replaces it whole and each frame reads
//   one whole value. A key with alpha 0 (or none) passes frames unchanged.
// - Without a mask, frames are drawn on the processor where the base allows
//   (QNChromakeyRule, the shader's arithmetic); they may then come as
//   video-range NV12.
// - Setters are safe from the main thread while frames draw; see the base.
#include "platform/graphics/UIColor.h"
#include "tools/common/QNSecondSourceFilter.h"

#include <array>

class QNChromakeyFilter : public QNSecondSourceFilter {
public:
    QNChromakeyFilter();

    void setSensitivity(double sensitivity);
    double sensitivity() const;
    void setSmoothing(double smoothing);
    double smoothing() const;
    // Writes the process-wide key colour; nil writes zeros (keying off).
    void setChromakeyColor(const UIColorPtr& color);
    UIColorPtr chromakeyColor() const;
    // The names of the second-picture setters in this filter's terms.
    void setBgAssetType(long kind) { setBlendAssetType(kind); }
    long bgAssetType() const { return blendAssetType(); }

    // The process-wide key colour: red, green, blue, alpha.
    static std::array<float, 4> keyColor();

    bool takesVideoRangeSources() const override { return !maskImage(); }

protected:
    void initPrograms() override;
    bool effectPass(GLuint sourceTexture, GLuint secondTexture, GLuint maskTexture) override;
    bool drawOnProcessor(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                         const CVPixelBufferRef& background, int originX, int originY) override;

private:
    mutable std::mutex keyMutex_;
    double sensitivity_ = 0.2;
    double smoothing_ = 0.1;
    UIColorPtr chromakeyColor_;
    std::shared_ptr<GLProgram> blendProgram_;
};
