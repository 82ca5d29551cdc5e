#pragma once
// The compositor that the chroma-key tool names ("QNChromakeyVideoCompositor"):
// each frame is the source keyed through the current filter over the
// background. The drawing rules are QNSecondSourceVideoCompositor's.
#include "tools/common/QNSecondSourceVideoCompositor.h"

class QNChromakeyVideoCompositor : public QNSecondSourceVideoCompositor {};

// Registers the class by name; safe to call more than once.
void QNRegisterChromakeyCompositorClass();
