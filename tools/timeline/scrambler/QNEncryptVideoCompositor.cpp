/*
 * Ties the name that the scrambler's composition asks for to its compositor class.
 */
#include "tools/timeline/scrambler/QNEncryptVideoCompositor.h"

#include "platform/media/AVVideoCompositing.h"

void QNRegisterEncryptCompositorClass() {
    AVVideoCompositingRegistry::registerClass<QNEncryptVideoCompositor>("QNEncryptVideoCompositor");
}
