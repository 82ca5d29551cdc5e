/*
 * Makes the keying compositor available under the name the screen uses.
 */
#include "tools/effects/chromakey/QNChromakeyVideoCompositor.h"

void QNRegisterChromakeyCompositorClass() {
    AVVideoCompositingRegistry::registerClass<QNChromakeyVideoCompositor>("QNChromakeyVideoCompositor");
}
