/*
 * Ties the compositor type to the name QNBlendVC::compositorClass returns.
 */
#include "tools/effects/blend/QNBlendVideoCompositor.h"

void QNRegisterBlendCompositorClass() {
    AVVideoCompositingRegistry::registerClass<QNBlendVideoCompositor>("QNBlendVideoCompositor");
}
