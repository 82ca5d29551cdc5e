#pragma once
// Shape masks of the tools that treat a shaped part of the picture: a mask
// drawn upright (as the user sees the picture) turned into the source's
// stored orientation, so a filter bound to the source finds the shape where
// it sits on screen. Rotation code 6 turns it by -90 degrees, 4 by 180, 5 by
// -270; other codes leave it as it is.
#include "engine/gl/QNRotationMode.h"
#include "platform/graphics/UIImage.h"

UIImagePtr maskInStoredOrientation(UIImagePtr uprightMask, QNRotationMode rotationMode);
