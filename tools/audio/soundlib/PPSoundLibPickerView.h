#pragma once
// The panel from which the Audio tool takes each clip's sound. A switch in
// its bottom bar chooses the source: "Audio" (the shipped sounds, nine
// categories in the "sounds" bundle), "Video" (the soundtrack of a library
// video, see QNVidPicker4AudioView.h; Photos access is asked first, as START
// asks it), "Music Library" (the songs of the music
// library, read on the first successful access and again only while empty)
// or "File" (an audio file picked with the document picker and copied into
// the music folder). Rows preview in the panel; a row's add button, or a
// finished import, puts the sound in selectedSoundURL and tells the delegate.
//
// An import is written under a partial name and renamed over an old file of
// the same name only once whole; a failure shows an alert with the reason,
// leaves the old file as it was and reports nothing. Either way the switch
// returns to the source shown before. Main thread.
#include "platform/audio/AVAudioPlayer.h"
#include "platform/ui/HorizontalSelectionList.h"
#include "platform/ui/UIDocumentPickerViewController.h"
#include "platform/ui/UIView.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class NSTimer;
class PPSoundLibPickerView;
class PPSoundPickerCell;
class QNVidPicker4AudioView;
class UIButton;
class UIScrollView;
class UISegmentedControl;

class PPSoundLibPickerDelegate {
public:
    virtual ~PPSoundLibPickerDelegate() = default;
    virtual void didSelected(PPSoundLibPickerView&) {}
    virtual void didCanceled(PPSoundLibPickerView&) {}
};

struct PPSoundItem {
    std::string audioURL;  // kAudioURL
    std::string title;     // kAudioTitle
};

class PPSoundLibPickerView : public UIView,
                             public HorizontalSelectionListDataSource,
                             public HorizontalSelectionListDelegate,
                             public UIDocumentPickerDelegate,
                             public AVAudioPlayerDelegate {
public:
    enum Source : long { kSourceAudio = 0, kSourceVideo = 1, kSourceMusicLibrary = 2, kSourceFile = 3 };

    static std::shared_ptr<PPSoundLibPickerView> create(CGRect frame);
    ~PPSoundLibPickerView() override;

    std::weak_ptr<PPSoundLibPickerDelegate> pickerDelegate;

    void changeTheme(long index);
    void reloadBodyData();
    void didPlayCell(PPSoundPickerCell& cell);
    void didSelectedCell(PPSoundPickerCell& cell);
    void playAudioFile(const std::string& url);
    void periodicTimeObserver();
    void stopPlay();
    void clearAllSelected();
    void cancelAction();
    void openVidPicker();
    void openSoundFilePicker();
    void loadMusicData();
    // The shipped sounds of a category folder, in natural name order.
    static std::vector<PPSoundItem> getAllSoundsOfCategory(const std::string& category);
    // The library's songs with a URL, in query order ("" for a song without title).
    static std::vector<PPSoundItem> findAllSongs();
    // Copies an imported file into the folder; the error says why it could not.
    static NSErrorPtr copyImportedFile(const std::filesystem::path& from, const std::filesystem::path& folder,
                                       std::filesystem::path* copied);

    long numberOfItemsInSelectionList(HorizontalSelectionList&) override;
    std::string selectionListTitleForItemWithIndex(HorizontalSelectionList&, long index) override;
    void selectionListDidSelectButtonWithIndex(HorizontalSelectionList&, long index) override;
    void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&,
                                              const std::vector<std::filesystem::path>& urls) override;
    void documentPickerWasCancelled(UIDocumentPickerViewController&) override;
    void audioPlayerDidFinishPlaying(AVAudioPlayer& player, bool successfully) override;

    const std::string& selectedSoundURL() const { return selectedSoundURL_; }
    const std::vector<std::string>& allCategories() const { return *allCategories_; }
    const std::vector<PPSoundItem>& currCategorySounds() const { return currCategorySounds_; }
    const std::vector<std::shared_ptr<PPSoundPickerCell>>& cells() const { return cells_; }
    const std::shared_ptr<HorizontalSelectionList>& categorySelectionList() const { return categorySelectionList_; }
    const std::shared_ptr<UIScrollView>& bodyView() const { return bodyView_; }
    const std::shared_ptr<UISegmentedControl>& segment() const { return segment_; }
    const std::shared_ptr<UIButton>& cancelBtn() const { return cancelBtn_; }
    const std::shared_ptr<AVAudioPlayer>& kkPlayer() const { return kkPlayer_; }
    long currSelectedSegmentIndex() const { return currSelectedSegmentIndex_; }
    const std::shared_ptr<QNVidPicker4AudioView>& vidPicker() const { return vidPicker_; }

    static constexpr double kItemH = 50;
    static constexpr double kMargin = 5;

private:
    explicit PPSoundLibPickerView(CGRect frame) : UIView(frame) {}
    void loadData();
    void initView();
    void showTable(bool music);
    void requestMusicAccess();
    // True when the photo library may be read; otherwise asks, or explains with an alert.
    bool requestPhotosAccess();
    void authorizedHandler();
    void unAuthorizedHandler();
    void restrictedHandler();
    void presentAlert(const std::string& message, bool withSettings);

    std::string selectedSoundURL_;
    std::vector<std::string> allAudioCategories_, allMusicCategories_;
    const std::vector<std::string>* allCategories_ = &allAudioCategories_;
    std::map<std::string, std::vector<PPSoundItem>> allAudioInfo_, allMusicInfo_;
    const std::map<std::string, std::vector<PPSoundItem>>* allSoundsInfo_ = &allAudioInfo_;
    std::vector<PPSoundItem> currCategorySounds_;
    std::vector<std::shared_ptr<PPSoundPickerCell>> cells_;
    std::shared_ptr<HorizontalSelectionList> categorySelectionList_;
    std::shared_ptr<UIScrollView> bodyView_;
    std::shared_ptr<UIView> bottomBar_;
    std::shared_ptr<UISegmentedControl> segment_;
    std::shared_ptr<UIButton> cancelBtn_;
    std::shared_ptr<AVAudioPlayer> kkPlayer_;
    std::weak_ptr<PPSoundPickerCell> currPlayingCell_;
    std::shared_ptr<NSTimer> timer_;
    std::shared_ptr<QNVidPicker4AudioView> vidPicker_;
    long currSelectedSegmentIndex_ = kSourceAudio;
};
