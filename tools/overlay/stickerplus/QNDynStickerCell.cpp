/*
 * Gives the plain sticker cell a dark background with rounded corners; everything else is
 * inherited.
 */
#include "tools/overlay/stickerplus/QNDynStickerCell.h"

#include "platform/animation/CALayer.h"
#include "platform/graphics/UIColor.h"

QNDynStickerCell::QNDynStickerCell(CGRect frame) : QNStickerCell(frame) {
    setBackgroundColor(UIColor::colorWithHexString("252525"));
    layer()->setCornerRadius(6);
}
