#pragma once
// The Particle tool's compositor, named "QNParticleCompositor" in its video
// compositions: frames of the effect section go through the current filter
// (the particle filter draws its particles over them); the frames marked
// needTransform, every frame while no filter is installed, and any frame the
// filter cannot draw are the source copied upright; a request without a
// source frame is opaque black. It never hands back an undrawn buffer.
#include "tools/effects/QNEffectCompositors.h"

class QNParticleCompositor : public QNMultiPassFilterVideoCompositor {};

// Registers the class by name; safe to call more than once.
void QNRegisterParticleCompositorClass();
