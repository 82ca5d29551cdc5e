#pragma once
// A clip tile of the GL splice strip: the same tile as Splice+'s (picture,
// delete button, duration, the joint's effect button kept by the screen).
#include "tools/timeline/splice_plus/QNAVAssetPreviewCell.h"

using QNAVAssetPreview = QNAVAssetPreviewCell;
