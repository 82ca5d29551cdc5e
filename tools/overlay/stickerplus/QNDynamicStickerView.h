#pragma once
// One animated sticker on the Sticker+ screen: a sticker view that also
// carries its frame rate, its frames folder, its own frame paths and the
// frame paths it shows and exports (its own, or its recoloured ones).
// Main thread.
#include "widgets/overlay/QNStickerView.h"

#include <memory>
#include <string>
#include <vector>

class QNDynamicStickerView : public QNStickerView {
public:
    using QNStickerView::QNStickerView;
    static std::shared_ptr<QNDynamicStickerView> create(CGRect frame);
    // The source's frame, times, rate, folder, frame lists, flip, colour,
    // transform, centre and image, and a copy of its animation record; no
    // sequence and no tap recognisers.
    static std::shared_ptr<QNDynamicStickerView> copy(const QNDynamicStickerView& source);

    unsigned long framePerSecond() const { return framePerSecond_; }
    void setFramePerSecond(unsigned long rate) { framePerSecond_ = rate; }
    const std::string& imagesDir() const { return imagesDir_; }
    void setImagesDir(std::string dir) { imagesDir_ = std::move(dir); }
    const std::vector<std::string>& allSrcImagesPath() const { return allSrcImagesPath_; }
    void setAllSrcImagesPath(std::vector<std::string> paths) { allSrcImagesPath_ = std::move(paths); }
    const std::vector<std::string>& allTarImagesPath() const { return allTarImagesPath_; }
    void setAllTarImagesPath(std::vector<std::string> paths) { allTarImagesPath_ = std::move(paths); }

protected:
    // Everything copy() takes from the source but the animation record.
    void copyFieldsFrom(const QNDynamicStickerView& source);

private:
    unsigned long framePerSecond_ = 0;
    std::string imagesDir_;
    std::vector<std::string> allSrcImagesPath_;
    std::vector<std::string> allTarImagesPath_;
};
