#pragma once
// One shipped animated sticker in the Sticker+ panel: the still sticker
// cell's look on a dark rounded square, remembering the sticker's frames
// folder; its image view plays the frames. Main thread.
#include "tools/overlay/sticker/QNStickerCell.h"

#include <string>

class QNDynStickerCell : public QNStickerCell {
public:
    explicit QNDynStickerCell(CGRect frame);
    const std::string& imagesDir() const { return imagesDir_; }
    void setImagesDir(std::string dir) { imagesDir_ = std::move(dir); }

private:
    std::string imagesDir_;
};
