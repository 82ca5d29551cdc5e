#pragma once
// The Compress tool: re-encodes the source at an output size, frame rate and
// bit rate, each chosen from a fixed list cut down to what the source offers.
//
// The work area holds three columns (resolution, frame rate, bit rate), each
// showing the source's value above and the chosen one below; a column's
// button or its lower label opens the option panel (QNPickerView) on the
// column's list: the frame-rate and bit-rate lists at the entry nearest the
// current rate, the resolution list at the row last chosen there (the list's
// last row when a rebound source cut the list shorter). OK applies the row,
// rebuilds the re-encoding composition (the source upright, scaled to the
// chosen size, at 1 / whole chosen frame rate) and loads the player with it,
// paused.
// A frame-rate or bit-rate column whose list is empty stays disabled and the
// source's value is kept; an unknown bit rate leaves the encoder's default
// quality. Done exports through QNRWVideoExporter with the chosen average bit
// rate. A source without a picture is refused when the screen appears.
// Main thread.
#include "shell/screens/QNActionBaseVC.h"

#include <memory>
#include <string>
#include <vector>

class AVMutableComposition;
class AVMutableVideoComposition;
class QNPickerView;
class UIButton;
class UILabel;
class UIScrollView;

class QNCompressionVC : public QNActionBaseVC {
public:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void stopSomething() override;

    void setupConfig();
    void resetItems();
    void openResolutionPicker();
    void openFpsPicker();
    void openBpsPicker();
    void didSelected(QNPickerView& panel);
    void buildComposition();
    // Done: exports the re-encoding composition.
    void compressVideo();

    // The pixel size an option stands for, for a source of that display size.
    static CGSize getSizeByString(const std::string& option, CGSize sourceSize);
    CGSize getSizeByString(const std::string& option) const { return getSizeByString(option, videoSize()); }
    // The full lists, in the order the picker shows them.
    static const std::vector<std::string>& allResolutionItems();
    static const std::vector<std::string>& allFpsItems();
    static const std::vector<std::string>& allBpsItems();
    // The lists cut down for a source of that size, frame rate and kbit/s.
    struct OptionLists {
        std::vector<std::string> resolutionItems, fpsItems, bpsItems;
    };
    static OptionLists cutItems(CGSize sourceSize, double fps, double kbps);
    // The row of the entry nearest the value (the first of two as near).
    static long nearestItem(const std::vector<std::string>& items, double value);
    static double getFps(const std::shared_ptr<AVAsset>& asset);
    static double getBps(const std::shared_ptr<AVAsset>& asset);

    // --- Data model ---------------------------------------------------------
    double fileSize() const { return fileSize_; }
    double orignalFps() const { return orignalFps_; }
    double currFps() const { return currFps_; }
    double orignalBps() const { return orignalBps_; }
    double currBps() const { return currBps_; }
    CGSize currResolution() const { return currResolution_; }
    const std::vector<std::string>& resolutionItems() const { return resolutionItems_; }
    const std::vector<std::string>& fpsItems() const { return fpsItems_; }
    const std::vector<std::string>& bpsItems() const { return bpsItems_; }
    long currResolutionIndex() const { return currResolutionIndex_; }
    long currFpsIndex() const { return currFpsIndex_; }
    long currBpsIndex() const { return currBpsIndex_; }
    const std::shared_ptr<QNPickerView>& pickerView() const { return pickerView_; }
    const std::shared_ptr<UIScrollView>& workAreaView() const { return workAreaView_; }
    const std::shared_ptr<UILabel>& currSizeLbl() const { return currSizeLbl_; }
    const std::shared_ptr<UILabel>& currFpsLbl() const { return currFpsLbl_; }
    const std::shared_ptr<UILabel>& currBpsLbl() const { return currBpsLbl_; }
    // The source's values, above the chosen ones.
    const std::vector<std::shared_ptr<UILabel>>& sourceLabels() const { return sourceLabels_; }
    // The columns' buttons: resolution, frame rate, bit rate.
    const std::vector<std::shared_ptr<UIButton>>& columnButtons() const { return columnButtons_; }
    const std::shared_ptr<AVMutableComposition>& composition() const { return composition_; }
    const std::shared_ptr<AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    std::shared_ptr<UIButton> doneButton() const;

    static std::string resolutionText(CGSize size);
    static std::string fpsText(double fps);
    static std::string bpsText(double kbps);

private:
    void initView();
    void initWorkAreaView();
    void initPlayerView();
    void initPicker();
    void openPicker(const std::vector<std::string>& items, long index, const std::string& suffix, const std::string& key);

    double workAreaViewHeight_ = 200;
    double fileSize_ = 0;
    double orignalFps_ = 0, currFps_ = 0;
    double orignalBps_ = 0, currBps_ = 0;
    CGSize currResolution_ = CGSizeZero;
    std::vector<std::string> resolutionItems_, fpsItems_, bpsItems_;
    long currResolutionIndex_ = 0, currFpsIndex_ = 0, currBpsIndex_ = 0;
    std::shared_ptr<UIScrollView> workAreaView_;
    std::shared_ptr<QNPickerView> pickerView_;
    std::shared_ptr<UILabel> currSizeLbl_, currFpsLbl_, currBpsLbl_;
    std::vector<std::shared_ptr<UILabel>> sourceLabels_;
    std::vector<std::shared_ptr<UIButton>> columnButtons_;
    std::shared_ptr<AVMutableComposition> composition_;
    std::shared_ptr<AVMutableVideoComposition> videoComposition_;
};
