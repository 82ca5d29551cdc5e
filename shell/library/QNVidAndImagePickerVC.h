#pragma once
// The modal picker of one video or one photo from the library: a video goes
// to didSelectedVideoBlock as an asset of its file, a photo to
// didSelectedImageBlock as a full-size image; audio items do nothing. It
// dismisses itself after running the block, or on cancel without running any.
// Main thread.
#include "shell/library/QNLibraryGridPickerVC.h"

#include <functional>

class QNVidAndImagePickerVC : public QNLibraryGridPickerVC {
public:
    std::function<void(const std::shared_ptr<AVAsset>& asset)> didSelectedVideoBlock;
    std::function<void(const std::shared_ptr<const UIImage>& image)> didSelectedImageBlock;

protected:
    std::string pickerTitle() const override;
    std::string emptyNotice() const override;
    bool videosOnly() const override { return false; }
    void handOverVideo(const std::shared_ptr<AVAsset>& asset) override;
    void handOverImage(const std::shared_ptr<const UIImage>& image) override;
};
