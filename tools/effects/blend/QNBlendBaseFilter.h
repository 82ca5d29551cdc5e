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
// - Setters are safe from the main thread while frames draw; see the base.
#include "tools/common/QNSecondSourceFilter.h"
#include "tools/effects/blend/QNBlendMode.h"

class QNBlendBaseFilter : public QNSecondSourceFilter {
public:
    QNBlendBaseFilter();

    void setBlendMode(const QNBlendMode& mode);
    QNBlendMode blendMode() const;
    void setOpacity(double opacity);
    double opacity() const;
    void setInvertBlend(bool invert);
    bool invertBlend() const;

protected:
    bool effectPass(GLuint sourceTexture, GLuint secondTexture, GLuint maskTexture) override;

private:
    mutable std::mutex modeMutex_;
    QNBlendMode blendMode_;
    std::shared_ptr<GLProgram> blendProgram_;
    std::shared_ptr<GLProgram> blendWithMaskProgram_;
    double opacity_ = 0.9;
    bool invertBlend_ = false;
};
