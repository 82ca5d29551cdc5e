#pragma once
// Lens halo over the frame: a ring around `center` (the middle of the upright image, fixed by the
// first frame) of radius `minLength` x `radius` (0.3 at first), where `minLength` is the centre's
// smaller coordinate; its striations run from time 0 to 1 over every 10 s of wall-clock time and
// start again.
#include "engine/gl/QNCIBlendFilter.h"

class QNCILenticularHaloGeneratorFilter : public QNCIBlendFilter {
public:
    QNCILenticularHaloGeneratorFilter();

    void setFilterWithDestPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    // Its lengths follow the drawing scale.
    bool drawsScaled() const override { return true; }
};
