#pragma once
// The Reverse tool: previews the source forwards and backwards in its own
// panel (PPVideoReverseView) and, on done, writes a copy that plays backwards
// with a PPVideoReverser on a global queue, behind the progress HUD under the
// dark mask, into the path every export takes (createNewVideoPath); the
// result screen follows (action type 1, the source's display size; the
// composition counter is not raised).
//
// One run at a time: done while a run goes does nothing. A tap on the HUD
// cancels the run (no file, no result, no alert); a failed run shows its
// error and no result. Again rebinds the screen to the reversed file and
// rebuilds the panel on it, so the preview shows what done reverses. The
// reverser reports on its queue; everything here runs on the main thread,
// and reports of a cancelled or earlier run are ignored. A source without a
// picture is refused on opening.
#include "shell/screens/QNActionBaseVC.h"
#include "tools/timeline/reverse/PPVideoReverser.h"

#include <memory>

class PPVideoReverseView;
class UIButton;
class UITapGestureRecognizer;

class QNReverseVC : public QNActionBaseVC, public PPVideoReverserDelegate {
public:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void stopSomething() override;
    void didCanceledExport() override;

    // Done: reverses the source.
    void reverse();
    // On the main thread (the reverser's reports are brought here).
    void reverserProgress(double fraction) override;
    void reversedToFile(const std::string& path) override;
    void reverserFailed(const NSErrorPtr& error) override;
    // A tap on the HUD while a run goes.
    void cancelRun();

    const std::shared_ptr<PPVideoReverseView>& actionView() const { return actionView_; }
    const std::shared_ptr<PPVideoReverser>& videoReverser() const { return videoReverser_; }
    double percentage() const { return percentage_; }
    bool isReversing() const { return reversing_; }
    std::shared_ptr<UIButton> doneButton() const;

private:
    struct Relay;
    void initView();
    void initActionView();

    std::shared_ptr<PPVideoReverseView> actionView_;
    std::shared_ptr<PPVideoReverser> videoReverser_;
    std::shared_ptr<Relay> relay_;
    double percentage_ = 0;
    bool reversing_ = false;
    long run_ = 0;
    std::shared_ptr<UITapGestureRecognizer> tapForCancel_;
};
