#pragma once
// Star shine over the frame: a light at `center` (fixed by the first frame at 0.8 of the width and
// height of the upright image) whose cross turns by 0.2 radian a second of wall-clock time since
// the first frame; its size is `radius` (0.3 at first) of a tenth of the shorter side.
#include "engine/gl/QNCIBlendFilter.h"

class QNCIStarShineGeneratorFilter : public QNCIBlendFilter {
public:
    QNCIStarShineGeneratorFilter();

    void setFilterWithDestPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    // Its lengths follow the drawing scale.
    bool drawsScaled() const override { return true; }
};
