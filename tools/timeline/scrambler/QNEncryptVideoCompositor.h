#pragma once
// The compositor of the scrambler ("QNEncryptVideoCompositor"): each frame
// drawn through the current QNEncryptFilter; see
// QNFilterOfKindVideoCompositor for the frames it cannot draw so.
#include "tools/timeline/QNFilterOfKindVideoCompositor.h"
#include "tools/timeline/scrambler/QNEncryptFilter.h"

class QNEncryptVideoCompositor : public QNFilterOfKindVideoCompositor<QNEncryptFilter> {};

// Registers the class by name; safe to call more than once.
void QNRegisterEncryptCompositorClass();
