/*
 * Binds each compositor type to a string at run time; the text must match the name a video
 * composition gives.
 */
#include "engine/composition/PPVideoCompositorClasses.h"

#include "engine/composition/PPFilterVideoCompositor.h"
#include "engine/composition/PPVideoTransitionCompositor.h"

void PPRegisterVideoCompositorClasses() {
    AVVideoCompositingRegistry::registerClass<PPFilterVideoCompositor>("PPFilterVideoCompositor");
    AVVideoCompositingRegistry::registerClass<PPVideoTransitionCompositor>("PPVideoTransitionCompositor");
}
