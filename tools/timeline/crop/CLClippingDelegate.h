#pragma once
// What the crop frame tells its owner: every change of its rectangle, in the
// frame's own points, synchronously on the main thread.
#include "platform/graphics/CGGeometry.h"

class CLClippingDelegate {
public:
    virtual ~CLClippingDelegate() = default;
    virtual void updateCroppedRect(CGRect) {}
};
