#pragma once
// The workspace screen, as far as the video picker needs it: made with the
// chosen video, then given its displayed size, file path, file size and the
// name the library keeps for it, and pushed. The workspace itself (tool row,
// preview, tool order) is built on top of this class.
#include "shell/screens/QNBaseVC.h"

#include <memory>
#include <string>

class AVAsset;

class QNActionTypeVC : public QNBaseVC {
public:
    explicit QNActionTypeVC(std::shared_ptr<AVAsset> asset) : asset_(std::move(asset)) {}
    static std::shared_ptr<QNActionTypeVC> initWithAsset(std::shared_ptr<AVAsset> asset) {
        return std::make_shared<QNActionTypeVC>(std::move(asset));
    }

    const std::shared_ptr<AVAsset>& asset() const { return asset_; }
    CGSize videoSize() const { return videoSize_; }
    void setVideoSize(CGSize size) { videoSize_ = size; }
    const std::string& filePath() const { return filePath_; }
    void setFilePath(std::string path) { filePath_ = std::move(path); }
    // In bytes, as the file utilities report it.
    double fileSize() const { return fileSize_; }
    void setFileSize(double size) { fileSize_ = size; }
    const std::string& originalFilename() const { return originalFilename_; }
    void setOriginalFilename(std::string name) { originalFilename_ = std::move(name); }

private:
    std::shared_ptr<AVAsset> asset_;
    CGSize videoSize_ = CGSizeZero;
    std::string filePath_;
    double fileSize_ = 0;
    std::string originalFilename_;
};
