/*
 * Adding an item stops what is running and presents the sticker picker full screen; the picture
 * chosen there comes back through a block and becomes an image item of the base class.
 */
#include "tools/overlay/sticker/QNStickerVC.h"

#include "tools/overlay/sticker/QNStickerPickerVC.h"

void QNStickerVC::addItem() { openStickerPicker(); }

void QNStickerVC::openStickerPicker() {
    stopSomething();
    auto picker = std::make_shared<QNStickerPickerVC>();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Held weakly, so a choice arriving after this screen is gone is dropped.
    picker->didSelectedBlock = [weak](const std::shared_ptr<const UIImage>& image) {
        if (auto self = std::dynamic_pointer_cast<QNStickerVC>(weak.lock())) self->addStickerView(image);
    };
    picker->setModalPresentationStyle(UIModalPresentationFullScreen);
    presentViewController(picker, true);
}

std::shared_ptr<QNStickerView> QNStickerVC::addStickerView(const std::shared_ptr<const UIImage>& image) {
    return addImageItem(image);
}
