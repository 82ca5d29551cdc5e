#pragma once
// The animation record an overlay item (sticker, text) starts with: its span,
// no entrance or exit (0.001 s each), no whole-span animation, full opacity,
// keyed by its owner's address. Main thread.
#include "widgets/overlay/QNThreeAnimasProperty.h"

QNThreeAnimasPropertyPtr QNDefaultItemAnimation(const void* owner, double startSeconds, double endSeconds);
