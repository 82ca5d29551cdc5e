#pragma once
// The on-screen colour border of the Border tool: a plain layer whose own
// border (width and colour) is the preview of the exported bars.
#include "platform/animation/CALayer.h"

class QNBorderCALayer : public CALayer {};
