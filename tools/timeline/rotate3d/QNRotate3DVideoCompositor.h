#pragma once
// The compositor that Rotate+ names ("QNRotate3DVideoCompositor"): each frame
// drawn through the current QNRotate3DFilter; see
// QNFilterOfKindVideoCompositor for the frames it cannot draw so.
#include "tools/timeline/QNFilterOfKindVideoCompositor.h"
#include "tools/timeline/rotate3d/QNRotate3DFilter.h"

class QNRotate3DVideoCompositor : public QNFilterOfKindVideoCompositor<QNRotate3DFilter> {};

// Registers the class by name; safe to call more than once.
void QNRegisterRotate3DCompositorClass();
