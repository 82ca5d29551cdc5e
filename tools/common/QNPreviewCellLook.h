#pragma once
// The look the effect pickers' preview cells share (transitions, particles):
// a caption across the bottom fifth of the cell, white and centred, and an
// orange frame round the preview and orange caption while the cell is selected.
#include "platform/graphics/CGGeometry.h"

#include <memory>

class UILabel;
class UIView;

// The caption for a cell of `cellSize`, not yet added to the cell.
std::shared_ptr<UILabel> makePreviewCaptionLabel(CGSize cellSize);
// Frames the preview and colours the caption for the cell's selected state.
void showPreviewSelection(UIView& preview, UILabel& caption, bool selected);
