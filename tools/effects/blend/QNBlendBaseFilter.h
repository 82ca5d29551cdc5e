#pragma once
// The blend filter: mixes the second picture into the source frame with a
// mode of the catalogue, at an opacity, inside the mask when there is one,
// the inputs swapped on request. Placement, framebuffers and dispatch are
// QNSecondSourceFilter's; this class adds the blend pass.
//
// - setBlendMode builds the mode's plain and masked programs at once, from
//   the image-processing context's program cache (a mode built before costs
//   no compilation); a program that does not link is logged and left empty,
//   and that mode's frames then show the source upright.
// - Every shader gets baseTex (unit 0), blendTex (unit 1), opacity and
//   avoidBlendAlpha = 1; the masked one maskTex (unit 2). Without a mask the
//   plain program draws, whatever mask texture an earlier mask left.
// - A channelwise mode without a mask is drawn on the processor where the
//   base allows (QNChannelBlendTable, sampled from the mode's program once
//   per mode and opacity, in the image-processing context); its frames may
//   then come as video-range NV12.
// - Setters are safe from the main thread while frames draw; see the base.
#include "tools/common/QNSecondSourceFilter.h"
#include "tools/effects/blend/QNBlendMode.h"
#include "tools/effects/blend/QNChannelBlend.h"

class QNBlendBaseFilter : public QNSecondSourceFilter {
public:
    QNBlendBaseFilter();

    void setBlendMode(const QNBlendMode& mode);
    QNBlendMode blendMode() const;
    void setOpacity(double opacity);
    double opacity() const;
    void setInvertBlend(bool invert);
    bool invertBlend() const;
    bool takesVideoRangeSources() const override { return !maskImage(); }

protected:
    bool effectPass(GLuint sourceTexture, GLuint secondTexture, GLuint maskTexture) override;
    bool drawOnProcessor(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                         const CVPixelBufferRef& second, int originX, int originY) override;

private:
    mutable std::mutex modeMutex_;
    QNBlendMode blendMode_;
    std::shared_ptr<GLProgram> blendProgram_;
    std::shared_ptr<GLProgram> blendWithMaskProgram_;
    double opacity_ = 0.9;
    bool invertBlend_ = false;

    // The table of the program and opacity it was sampled for (empty when
    // the mode is not channelwise).
    std::shared_ptr<const QNChannelBlendTable> tableFor(const std::shared_ptr<GLProgram>& program, double opacity);
    std::mutex tableMutex_;
    std::shared_ptr<GLProgram> tableProgram_;
    double tableOpacity_ = -1;
    std::shared_ptr<const QNChannelBlendTable> table_;
};
