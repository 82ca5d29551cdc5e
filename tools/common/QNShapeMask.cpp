/*
 * Gives the mask back turned to match a source stored rotated; a null mask stays null, and a mode
 * outside the three cases returns the mask untouched.
 */
#include "tools/common/QNShapeMask.h"

#include "engine/media/PPImageUtils.h"

UIImagePtr maskInStoredOrientation(UIImagePtr uprightMask, QNRotationMode rotationMode) {
    if (!uprightMask) return nullptr;
    switch (rotationMode) {
        case QNRotationModeRotate180: return PPImageUtils::rotateImageByDegrees(uprightMask, 180);
        case QNRotationModeRotate270: return PPImageUtils::rotateImageByDegrees(uprightMask, -270);
        case QNRotationModeRotate90: return PPImageUtils::rotateImageByDegrees(uprightMask, -90);
        default: return uprightMask;
    }
}
