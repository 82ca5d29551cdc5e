#pragma once
// The earlier animated-sticker screen: Sticker+ with six buttons (time,
// colour, rate, flip, copy, trash) and stickers that have no opacity and no
// animations. The preview shows or hides each sticker by its span and shows
// its frame for the play time; the export burns each sticker's frames in
// from its start, and two 0.001 s opacity steps make it appear at its start
// and vanish at its end.
//
// The export's layers belong to detached copies of the stickers that never
// enter the cover view; they are kept until the next export, so the
// export's thread reads a tree nothing else touches. No catalogue entry
// opens this screen; it is created by name. Main thread.
#include "tools/overlay/stickerplus/QNDynamicStickerVC.h"

#include <memory>
#include <vector>

class QNDynStickerView;

class QNDynStickerVC : public QNDynamicStickerVC {
public:
    void buildComposition() override;

    // The export's layers, in sticker order.
    std::vector<std::shared_ptr<CALayer>> createStickerLayers();
    // "animateOpacity" from 0 to 1 at a start after 0 (the layer otherwise
    // fully opaque), "animateOpacity2" from 1 to 0 at an end before the
    // source's duration; each 0.001 s, held afterwards.
    static void addOpacitySteps(CALayer& layer, double startTime, double endTime, double duration);

protected:
    bool itemsAnimate() const override { return false; }
    std::shared_ptr<QNDynamicStickerView> makeStickerView(CGRect frame) override;
    std::shared_ptr<QNStickerView> copyItemView(const QNStickerView& item) override;

private:
    std::vector<std::shared_ptr<QNDynStickerView>> exportCopies_;
};
