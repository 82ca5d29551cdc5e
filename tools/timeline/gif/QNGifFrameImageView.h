#pragma once
// One cell of the GIF frame editor's grid: the frame's thumbnail filling the
// cell (clipped), its 1-based number along the bottom quarter, a 1-point
// orange border while kept, a grey veil while removed. A single tap toggles
// removal and then tells the editor; a double tap asks the editor for a
// replacement photo without toggling (the single tap waits for it to fail).
// `replaced` is set once the user chose a photo for it and never cleared.
// Main thread.
#include "platform/ui/UIImageView.h"
#include "tools/timeline/gif/QNGifFrameInfo.h"

#include <functional>
#include <memory>

class UILabel;

class QNGifFrameImageView : public UIImageView {
public:
    QNGifFrameImageView(CGRect frame, int sequnce);

    void remove(bool removed);
    void handleSingleTap();
    void handleDoubleTap();

    int sequnce() const { return sequnce_; }
    bool removed() const { return removed_; }
    bool replaced() const { return replaced_; }
    void setReplaced(bool replaced) { replaced_ = replaced; }
    const std::shared_ptr<UIView>& mask() const { return mask_; }
    const std::shared_ptr<UILabel>& numberLabel() const { return numberLabel_; }
    const QNGifFrameInfoPtr& gifFrameInfo() const { return gifFrameInfo_; }
    void setGifFrameInfo(QNGifFrameInfoPtr info) { gifFrameInfo_ = std::move(info); }

    std::function<void(QNGifFrameImageView&)> onSingleTapBlock;
    std::function<void(QNGifFrameImageView&)> onDoubleTapBlock;

    // Recognisers hold the cell weakly, so they are added once it is shared.
    void addGestureRecognizer();

private:
    int sequnce_ = 0;
    bool removed_ = false;
    bool replaced_ = false;
    std::shared_ptr<UIView> mask_;
    std::shared_ptr<UILabel> numberLabel_;
    QNGifFrameInfoPtr gifFrameInfo_;
};
