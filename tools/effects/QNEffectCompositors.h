#pragma once
// The compositors of the Distortion and Reflection tools, registered by class
// name ("QNDistortVideoCompositor", "QNMirrorVideoCompositor") for the video
// compositions that name them. Each frame is the background frame drawn
// through the current filter; like the filter tool's compositor they never
// hand back an undrawn buffer: a range marked needTransform, and any frame
// while no filter is installed, is the source copied upright through the
// instruction's transform, and a request without a source frame is opaque
// black.
#include "engine/composition/PPFilterVideoCompositor.h"

class QNDistortVideoCompositor : public PPFilterVideoCompositor {};

class QNMirrorVideoCompositor : public PPFilterVideoCompositor {};

// Registers both classes by name; safe to call more than once.
void QNRegisterEffectCompositorClasses();
