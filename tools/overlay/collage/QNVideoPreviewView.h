#pragma once
// The picture of a collage tile: the first frame of the tile's video,
// stretched over its frame. Its frame inside the tile is where the video
// stands; it has no behaviour of its own. Main thread.
#include "platform/ui/UIImageView.h"

class QNVideoPreviewView : public UIImageView {
public:
    using UIImageView::UIImageView;
};
