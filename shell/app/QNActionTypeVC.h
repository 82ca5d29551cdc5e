#pragma once
// The workspace: the chosen source in the preview player (with its resolution
// and file size) above one horizontally scrolling row of tool tiles in the
// user's order. A tile opens its tool screen, pushed without animation and
// handed the source, action type, file path, file name and title; the chosen
// tile's title stays orange until another is chosen. The GIF tool refuses a
// source longer than 60 s. The toolbar's right button presents the reordering
// screen, after whose OK the row is rebuilt in the new order.
//
// The picker (and `quillon FILE`) makes it with the source and sets the size,
// path, file size and file name before pushing it; a result screen hands a
// new source through updateAsset. Leaving the screen stops the player;
// appearing clears the process-wide current filter. Main thread.
#include "platform/graphics/CGGeometry.h"
#include "shell/screens/QNBaseVC.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

class AVAsset;
class KKVideoPlayerView;
class PPActionItemView;
class UIScrollView;

class QNActionTypeVC : public QNBaseVC {
public:
    static constexpr long kGifActionType = 24;
    static constexpr double kGifLimitSeconds = 60;

    explicit QNActionTypeVC(std::shared_ptr<AVAsset> asset);
    static std::shared_ptr<QNActionTypeVC> initWithAsset(std::shared_ptr<AVAsset> asset) {
        return std::make_shared<QNActionTypeVC>(std::move(asset));
    }
    ~QNActionTypeVC() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // A new window size: toolbar, row and player are built again for it,
    // keeping the source, the player's position, the chosen tile and the
    // row's scroll position.
    void viewWillTransitionToSize(CGSize size) override;

    void initView();
    void initTopToolbar();
    void initActionPanelView();
    void initPlayerView();
    // A new source (a result handed back): the player is rebuilt on it.
    void updateAsset(std::shared_ptr<AVAsset> asset);
    void selectAction(PPActionItemView& tile);
    void alertLongVideo(double seconds);
    void reorderTools();
    void stopSomething();
    void back();

    const nlohmann::json& actionTypeInfos() const { return *actionTypeInfos_; }
    const std::shared_ptr<UIScrollView>& actionPanelView() const { return actionPanelView_; }
    const std::shared_ptr<KKVideoPlayerView>& playerView() const { return playerView_; }
    double actionPanelViewHeight() const { return actionPanelViewHeight_; }
    // The tiles of the row, in order.
    const std::vector<std::shared_ptr<PPActionItemView>>& tiles() const { return tiles_; }

    const std::shared_ptr<AVAsset>& srcAsset() const { return srcAsset_; }
    const std::shared_ptr<AVAsset>& asset() const { return srcAsset_; }
    void setSrcAsset(std::shared_ptr<AVAsset> asset) { srcAsset_ = std::move(asset); }
    const std::string& originalFilename() const { return originalFilename_; }
    void setOriginalFilename(std::string name) { originalFilename_ = std::move(name); }
    const std::string& filePath() const { return filePath_; }
    void setFilePath(std::string path) { filePath_ = std::move(path); }
    CGSize videoSize() const { return videoSize_; }
    void setVideoSize(CGSize size) { videoSize_ = size; }
    double fileSize() const { return fileSize_; }
    void setFileSize(double bytes) { fileSize_ = bytes; }
    long actionType() const { return actionType_; }
    void setActionType(long actionType) { actionType_ = actionType; }

private:
    std::shared_ptr<const nlohmann::json> actionTypeInfos_;
    std::shared_ptr<UIScrollView> actionPanelView_;
    std::shared_ptr<KKVideoPlayerView> playerView_;
    std::vector<std::shared_ptr<PPActionItemView>> tiles_;
    double actionPanelViewHeight_ = 0;
    long chosenTileIndex_ = -1;
    long actionType_ = 0;
    std::shared_ptr<AVAsset> srcAsset_;
    std::string originalFilename_;
    std::string filePath_;
    CGSize videoSize_ = CGSizeZero;
    double fileSize_ = 0;
};
