#pragma once
// One sticker of the earlier animated-sticker screen: the Sticker+ sticker's
// frame rate, folder and frame lists, without opacity or animations. It
// appears at its start time and vanishes at its end time.
// Main thread.
#include "tools/overlay/stickerplus/QNDynamicStickerView.h"

#include <memory>

class QNDynStickerView : public QNDynamicStickerView {
public:
    using QNDynamicStickerView::QNDynamicStickerView;
    static std::shared_ptr<QNDynStickerView> create(CGRect frame);
    // Made with the source's bounds as its frame; its times, image, rate,
    // folder, both frame lists, flip, colour, transform and centre. No
    // sequence, no animation record and no tap recognisers.
    static std::shared_ptr<QNDynStickerView> copy(const QNDynStickerView& source);
};
