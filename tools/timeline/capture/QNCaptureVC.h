#pragma once
// The Capture tool: the user moves a marker along the video (PPCapturerView),
// sees the exact frame at that time in a paused preview (PPVideoSeekView), and
// done takes that frame, upright at the display size, to the still-image
// result screen. Its Again comes back to this screen unchanged. A frame that
// cannot be made shows an alert and the screen stays. A source without a
// picture is refused on opening. Main thread.
#include "shell/screens/QNActionBaseVC.h"
#include "tools/timeline/capture/PPCapturerView.h"

#include <memory>

class PPVideoSeekView;
class UIButton;

class QNCaptureVC : public QNActionBaseVC, public PPVideoCapturerDelegate {
public:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void timeChanging(PPCapturerView& capturerView) override;
    // Done: grabs the frame at the picked time.
    void capture();
    void gotoImageShare(UIImagePtr image);

    const std::shared_ptr<PPCapturerView>& capturerView() const { return capturerView_; }
    const std::shared_ptr<PPVideoSeekView>& videoSeekView() const { return videoSeekView_; }
    std::shared_ptr<UIButton> doneButton() const;

private:
    void initView();
    void initCapturerView();
    void initPlayerView();
    CMTime pickedTime() const;

    std::shared_ptr<PPCapturerView> capturerView_;
    std::shared_ptr<PPVideoSeekView> videoSeekView_;
};
