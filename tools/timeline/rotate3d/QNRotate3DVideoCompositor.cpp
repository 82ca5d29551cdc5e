/*
 * Makes the Rotate+ compositor class available under the name string that compositions use.
 */
#include "tools/timeline/rotate3d/QNRotate3DVideoCompositor.h"

#include "platform/media/AVVideoCompositing.h"

void QNRegisterRotate3DCompositorClass() {
    AVVideoCompositingRegistry::registerClass<QNRotate3DVideoCompositor>("QNRotate3DVideoCompositor");
}
