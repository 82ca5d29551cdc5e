#pragma once
// The Sticker tool: up to ten still pictures (shipped stickers or photos)
// laid over the video as overlay items, each with its span, opacity and
// animations, burnt into the export where and when they stood.
#include "tools/common/QNOverlayItemsVC.h"

class QNStickerVC : public QNOverlayItemsVC {
public:
    void addItem() override;
    void openStickerPicker();
    std::shared_ptr<QNStickerView> addStickerView(const std::shared_ptr<const UIImage>& image);
};
