#pragma once
// The modal picker of one video from the library: the video goes to
// didSelectedBlock as an asset of its file; the picker then dismisses itself,
// or on cancel without running the block. Main thread.
#include "shell/library/QNLibraryGridPickerVC.h"

#include <functional>

class QNVidSimplePickerVC : public QNLibraryGridPickerVC {
public:
    std::function<void(const std::shared_ptr<AVAsset>& asset)> didSelectedBlock;

protected:
    std::string pickerTitle() const override;
    std::string emptyNotice() const override;
    bool videosOnly() const override { return true; }
    void handOverVideo(const std::shared_ptr<AVAsset>& asset) override;
    void handOverImage(const std::shared_ptr<const UIImage>&) override {}
};
