#pragma once
// The modal picker of one photo from the library, the app's stand-in for the
// system image picker: only still pictures are listed; the chosen one goes to
// didSelectedBlock as a full-size upright image, then the picker dismisses
// itself (or on cancel without running the block). Main thread.
#include "shell/library/QNLibraryGridPickerVC.h"

#include <functional>

class QNImageSimplePickerVC : public QNLibraryGridPickerVC {
public:
    std::function<void(const std::shared_ptr<const UIImage>& image)> didSelectedBlock;

protected:
    std::string pickerTitle() const override;
    std::string emptyNotice() const override;
    bool videosOnly() const override { return false; }
    bool stillsOnly() const override { return true; }
    void handOverVideo(const std::shared_ptr<AVAsset>&) override {}
    void handOverImage(const std::shared_ptr<const UIImage>& image) override;
};
