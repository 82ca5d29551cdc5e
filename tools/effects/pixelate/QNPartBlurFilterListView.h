#pragma once
// The Pixelate tools' list of masked filters: the distortion tool's strip of
// preview cells over the ten part-blur entries of the catalogue. Each cell
// shows its filter over the whole sample picture. Main thread.
#include "tools/effects/QNDistortTypeView.h"

class QNPartBlurFilterListView : public QNDistortTypeView {
public:
    explicit QNPartBlurFilterListView(CGRect frame);

    // Made in the slider's frame (a strip as tall as its cells, its bottom on
    // the slider's, centred under it), hidden, calling the block with each
    // tapped entry.
    static std::shared_ptr<QNPartBlurFilterListView> makeInFrameOf(const UIView& slider,
                                                                   std::function<void(const QNFilterEffectPtr&)> block);

    // Hands the entry to the block, when one is set.
    void didSelectFilter(const QNFilterEffectPtr& effect);
};
