#pragma once
// The Core Image renderer that every compositor owns; the compositors use its
// inherited copy of a background frame through a transform. Made with both
// zoom rates at 1.
#include "engine/composition/PPGenericRenderer.h"

class PPCIImageRenderer : public PPGenericRenderer {
public:
    PPCIImageRenderer() {
        setSrcZoomRate(1.0f);
        setEffectZoomRate(1.0f);
    }
};
