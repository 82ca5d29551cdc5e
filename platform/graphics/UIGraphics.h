#pragma once
// UIKit image contexts: a per-thread stack of drawing contexts.
//
// UIGraphicsBeginImageContextWithOptions pushes a y-down context (origin at
// the top-left, `scale` pixels a point; scale 0 means the main screen's scale)
// of premultiplied BGRA, transparent at start unless opaque; the current
// context is the top of the calling thread's stack. The image taken from it
// has the context's scale. Ending pops the top; ending with nothing pushed
// does nothing. Push/Pop put any context (such as a bitmap context) on top.
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGGeometry.h"

#include <memory>

class UIImage;

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, double scale);
void UIGraphicsBeginImageContext(CGSize size);
CGContextRef UIGraphicsGetCurrentContext();
// Null when the current context is not an image context.
std::shared_ptr<const UIImage> UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();
void UIGraphicsPushContext(const CGContextRef& context);
void UIGraphicsPopContext();

// Pixels per point of the main screen: the S of QUILLON_SCREEN="WxH@S", else 3
// (the phone the app presents itself as). Read once.
double UIGraphicsMainScreenScale();
