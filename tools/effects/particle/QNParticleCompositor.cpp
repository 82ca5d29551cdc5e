/*
 * Lets a composition that knows only the name find this compositor.
 */
#include "tools/effects/particle/QNParticleCompositor.h"

#include "platform/media/AVVideoCompositing.h"

void QNRegisterParticleCompositorClass() {
    AVVideoCompositingRegistry::registerClass<QNParticleCompositor>("QNParticleCompositor");
}
