#pragma once
// The result screen of a GIF: the animated GIF fitted between the bars with a
// strip giving its pixel size and megabytes; Save puts the file into the
// photo library, Share offers it, Again hands the source video back to the
// GIF tool, Workspace and Home leave at once. A missing file shows an empty
// view and 0.00 MB. Main thread.
#include "platform/graphics/CGGeometry.h"
#include "shell/share/QNResultScreen.h"

#include <memory>
#include <string>

class AVAsset;
class UIImageView;

class QNGifShareVC : public QNResultScreen {
public:
    void viewDidLoad() override;

    void initView();
    void loadGifImageView();
    void initGifInfoView();
    void saveToPhotosAlbum() override;
    void share() override;
    void continueActon() override;
    void goWorkspace() override;
    void goHome() override;
    void back() override;

    const std::string& gifPath() const { return gifPath_; }
    void setGifPath(std::string path) { gifPath_ = std::move(path); }
    const std::shared_ptr<AVAsset>& asset() const { return asset_; }
    void setAsset(std::shared_ptr<AVAsset> asset) { asset_ = std::move(asset); }
    CGSize gifSize() const { return gifSize_; }
    void setGifSize(CGSize size) { gifSize_ = size; }
    const std::shared_ptr<UIImageView>& gifImageView() const { return gifImageView_; }
    const std::shared_ptr<UIView>& gifInfoView() const { return gifInfoView_; }
    double margin() const { return margin_; }
    double infoViewH() const { return infoViewH_; }

    // The size that fits `size` into `box` keeping its aspect.
    static CGSize fitSize(CGSize size, CGSize box);

private:
    std::string gifPath_;
    std::shared_ptr<AVAsset> asset_;
    CGSize gifSize_ = CGSizeZero;
    std::shared_ptr<UIImageView> gifImageView_;
    std::shared_ptr<UIView> gifInfoView_;
    double margin_ = 5;
    double infoViewH_ = 30;
};
