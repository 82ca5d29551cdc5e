#pragma once
// The Tuner's preset strip, shared by its distortion and reverb lists: a
// black, horizontally scrolling row of 80-point dark grey buttons 5 points
// apart, one per row of the list's table (title: the localised key). A tap
// rings the button orange (the others lose their ring) and hands the row's
// preset value to the list's block. There is no way back to no preset.
// Main thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/library/QNBaseView.h"

class UIButton;
class UIScrollView;

class QNAudioPresetListView : public QNBaseView {
public:
    struct Row {
        std::string key;
        long value;
    };

    QNAudioPresetListView(CGRect frame, std::vector<Row> rows);

    void didSelected(UIButton& button);

    const std::vector<Row>& rows() const { return rows_; }
    const std::shared_ptr<UIScrollView>& fontBar() const { return fontBar_; }
    const std::vector<std::shared_ptr<UIButton>>& buttons() const { return buttons_; }
    double itemBtnW() const { return itemBtnW_; }
    double margin() const { return margin_; }
    double spacing() const { return spacing_; }

protected:
    std::function<void(long)> selectedBlock_;

private:
    void initView();

    std::vector<Row> rows_;
    std::shared_ptr<UIScrollView> fontBar_;
    std::vector<std::shared_ptr<UIButton>> buttons_;
    double itemBtnW_ = 80;
    double margin_ = 5;
    double spacing_ = 5;
};

class QNAudioDistortionListView : public QNAudioPresetListView {
public:
    explicit QNAudioDistortionListView(CGRect frame);
    static const std::vector<Row>& audioDistortionPreset();
    void setDidSelectedAudioDistortionBlock(std::function<void(long)> block) { selectedBlock_ = std::move(block); }
};

class QNAudioReverbListView : public QNAudioPresetListView {
public:
    explicit QNAudioReverbListView(CGRect frame);
    static const std::vector<Row>& audioReverbPreset();
    void setDidSelectedAudioReverbBlock(std::function<void(long)> block) { selectedBlock_ = std::move(block); }
};
