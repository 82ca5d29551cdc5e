#pragma once
// The video scrambler: scrambles a video by block shifts of its columns and
// rows, and restores a scrambled video of the same size by the same shifts
// in reverse order. No catalogue entry opens it; it is registered by class
// name ("QNEncryptVC") and works like any tool screen.
//
// - Three buttons: decode, encode (each builds a new QNEncryptFilter, installs
//   it and previews the source through "QNEncryptVideoCompositor") and the
//   still test, which alternately shows the frame at the player's time
//   scrambled and that still restored, in an image view over the picture.
//   The still is upright already, so it is drawn without the source's turn.
// - Done exports the direction last chosen (scrambling when none was) through
//   the re-encoding exporter: every frame a key frame, High profile, CABAC,
//   width × 48 × height bits per second.
// - A source without a video track is refused on opening (QNToolFrameVC).
// Main thread; the filter renders on the compositor's queue, and the still
// test on the main thread, each inside its own section of the
// image-processing context.
#include "tools/common/QNToolFrameVC.h"

class UIImage;
class UIImageView;

class QNEncryptVC : public QNToolFrameVC {
public:
    void setupConfig() override;
    void initView() override;
    std::vector<ToolButton> toolButtons() override;
    void buildComposition() override;

    void encrypt();
    void decrypt();
    // Rebuilds the filter and the composition and shows them, paused.
    void test();
    // The still test.
    void testGL();
    // The image drawn through a new filter of the opposite direction to the
    // screen's; empty when it cannot be drawn.
    std::shared_ptr<const UIImage> getFilterPreviewImage(const std::shared_ptr<const UIImage>& image) const;
    // Done.
    void exportVideo();

    bool isEncrypt() const { return isEncrypt_; }
    const std::shared_ptr<UIImageView>& testImageView() const { return testImageView_; }
    const std::shared_ptr<const UIImage>& testImage() const { return testImage_; }
    std::shared_ptr<UIButton> doneButton() const;

private:
    bool isEncrypt_ = false;
    std::shared_ptr<UIImageView> testImageView_;
    std::shared_ptr<const UIImage> testImage_;
};
