#pragma once
// The result screen of an exported video: plays it (with its resolution and
// file size), saves it into the app's album, shares it, hands it back to the
// tool that made it (Again) or to the workspace as the new source, or leaves
// for home. Leaving for home or back asks "Save the new video?" unless it was
// saved. A failed save keeps the user here: the error alert explains, and
// hasSaved stays false. Main thread.
#include "shell/share/QNResultScreen.h"

#include <functional>
#include <memory>
#include <string>

class AVAsset;
class KKVideoPlayerView;

class QNShareVC : public QNResultScreen {
public:
    void viewDidLoad() override;

    void initView();
    void saveToPhotosAlbum() override;
    void share() override;
    void continueActon() override;
    void goWorkspace() override;
    void goHome() override;
    void back() override;
    // Runs the continuation with true at once when saved; otherwise asks, and
    // runs it with false for Cancel, or after OK with the save's outcome.
    void alertForSavingVid(std::function<void(bool saved)> continuation);
    void stopSomething();

    const std::string& videoURL() const { return videoURL_; }
    void setVideoURL(std::string url) { videoURL_ = std::move(url); }
    float editedVidPixelWidth() const { return editedVidPixelWidth_; }
    void setEditedVidPixelWidth(float width) { editedVidPixelWidth_ = width; }
    float editedVidPixelHeight() const { return editedVidPixelHeight_; }
    void setEditedVidPixelHeight(float height) { editedVidPixelHeight_ = height; }
    long actionType() const { return actionType_; }
    void setActionType(long actionType) { actionType_ = actionType; }
    const std::shared_ptr<AVAsset>& asset() const { return asset_; }
    double fileSize() const { return fileSize_; }
    const std::shared_ptr<KKVideoPlayerView>& playerView() const { return playerView_; }

private:
    std::string videoURL_;
    float editedVidPixelWidth_ = 0;
    float editedVidPixelHeight_ = 0;
    long actionType_ = 0;
    std::shared_ptr<AVAsset> asset_;
    double fileSize_ = 0;
    std::shared_ptr<KKVideoPlayerView> playerView_;
};
