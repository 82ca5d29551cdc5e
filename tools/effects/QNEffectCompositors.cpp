#include "tools/effects/QNEffectCompositors.h"

#include "platform/media/AVVideoCompositing.h"

void QNRegisterEffectCompositorClasses() {
    AVVideoCompositingRegistry::registerClass<QNDistortVideoCompositor>("QNDistortVideoCompositor");
    AVVideoCompositingRegistry::registerClass<QNMirrorVideoCompositor>("QNMirrorVideoCompositor");
}
