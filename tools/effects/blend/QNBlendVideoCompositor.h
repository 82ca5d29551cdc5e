#pragma once
// The compositor that the blend tool names ("QNBlendVideoCompositor"): each
// frame is the source drawn through the current filter with the second
// source. The drawing rules are QNSecondSourceVideoCompositor's.
#include "tools/common/QNSecondSourceVideoCompositor.h"

class QNBlendVideoCompositor : public QNSecondSourceVideoCompositor {};

// Registers the class by name; safe to call more than once.
void QNRegisterBlendCompositorClass();
