#pragma once
// The Pixelate tools' list of masked filters: the distortion tool's strip of
// preview cells over the ten part-blur entries of the catalogue. Each cell
// shows its filter over the whole sample picture. Main thread.
#include "tools/effects/QNDistortTypeView.h"

class QNPartBlurFilterListView : public QNDistortTypeView {
public:
    explicit QNPartBlurFilterListView(CGRect frame);

    // Hands the entry to the block, when one is set.
    void didSelectFilter(const QNFilterEffectPtr& effect);
};
