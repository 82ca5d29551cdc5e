/*
 * Fills a panel with lists of sounds from four sources, switched by the segments in the bottom
 * bar: bundled clips by category, videos, the music library and picked files. The two list sources
 * share one table: a pointer to the category names and a pointer to the sounds by category are
 * switched together, the current category is copied into the list of sounds, and the rows are
 * rebuilt from it. One player, one timer and a weak link to the playing row serve all previews, so
 * playback stops before another row starts. Whichever source is used, the chosen URL is stored in
 * the panel first and the delegate is called after, being handed only the panel.
 */
#include "tools/audio/soundlib/PPSoundLibPickerView.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/audio/AVAudioSession.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/graphics/UIImage.h"
#include "platform/library/MPMediaLibrary.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UIViewController.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNLocalized.h"
#include "shell/util/PPFileUtils.h"
#include "tools/audio/soundlib/PPSoundPickerCell.h"
#include "tools/audio/soundlib/QNVidPicker4AudioView.h"
#include "widgets/cells/PPViewCategory.h"

namespace fs = std::filesystem;

namespace {

UIColorPtr orange() { return UIColor::colorWithRed(1, 0.5, 0, 1); }

}  // namespace

// Construction takes two steps because initView calls shared_from_this, which works only once a
// shared_ptr owns the panel. loadData has to come first: initView fills the category list and the
// rows from the tables it sets up.
std::shared_ptr<PPSoundLibPickerView> PPSoundLibPickerView::create(CGRect frame) {
    std::shared_ptr<PPSoundLibPickerView> panel(new PPSoundLibPickerView(frame));
    panel->loadData();
    panel->initView();
    return panel;
}

// The timer repeats until it is invalidated. Its block holds the panel weakly, so a late tick does
// nothing, but the ticking itself has to be ended here.
PPSoundLibPickerView::~PPSoundLibPickerView() {
    if (timer_) timer_->invalidate();
}

// The category name doubles as the folder name inside the bundle, so renaming a category means
// renaming its folder. The title is the file name without its extension: "Animals/dog.mp3" gives
// "dog". A missing bundle gives an empty list.
std::vector<PPSoundItem> PPSoundLibPickerView::getAllSoundsOfCategory(const std::string& category) {
    std::vector<PPSoundItem> items;
    const std::string bundle = NSBundle::mainBundle().pathForResource("sounds", "bundle");
    if (bundle.empty()) return items;
    for (const auto& path : PPFileUtils::getAllFilePathInFolder((fs::path(bundle) / category).string()))
        items.push_back({path, fs::path(path).stem().string()});
    return items;
}

std::vector<PPSoundItem> PPSoundLibPickerView::findAllSongs() {
    std::vector<PPSoundItem> songs;
    // Items without an asset URL are skipped, since the URL is what a row plays and what the panel
    // hands on.
    for (const auto& item : MPMediaQuery().items())
        if (!item->assetURL().empty()) songs.push_back({item->assetURL(), item->title()});
    return songs;
}

// Reads the bundled sounds of each category up front, so changing category later touches no files.
// The music table stays without entries until access is granted, which is why lookups in it have
// to cope with a missing key.
void PPSoundLibPickerView::loadData() {
    allAudioCategories_ = {"Music", "Animals", "Instruments", "People", "Nature",
                           "Objects", "Sports", "Military", "Transportation"};
    allMusicCategories_ = {"Music"};
    for (const auto& category : allAudioCategories_) allAudioInfo_[category] = getAllSoundsOfCategory(category);
    // These point at members of this panel, so they stay valid as long as it lives; showTable
    // redirects them.
    allCategories_ = &allAudioCategories_;
    allSoundsInfo_ = &allAudioInfo_;
    currCategorySounds_ = allAudioInfo_[allAudioCategories_.front()];
}

void PPSoundLibPickerView::initView() {
    const double W = bounds().size.width, H = bounds().size.height;
    setBackgroundColor(UIColor::blackColor());
    // The panel owns the controls, and they own their handlers, so a strong capture would form a
    // cycle and the panel would never be freed.
    auto weakSelf = [weak = std::weak_ptr<UIView>(weak_from_this())] {
        return std::static_pointer_cast<PPSoundLibPickerView>(weak.lock());
    };
    auto asDelegate = std::static_pointer_cast<PPSoundLibPickerView>(shared_from_this());

    bottomBar_ = std::make_shared<UIView>(CGRectMake(0, H - 60, W, 60));
    bottomBar_->setBackgroundColor(UIColor::colorWithHexString("121212"));
    addSubview(bottomBar_);
    // Controls take 70% of the 60-point bar: d is 42, with 9 points above and below. The segment
    // runs from 10 to W - 62 and the cancel button from W - 52 to W - 10, which leaves 10 points
    // at both edges and between the two.
    const double d = 0.7 * 60;
    segment_ = std::make_shared<UISegmentedControl>(std::vector<UISegmentedControl::Item>{
        localized("Audio"), localized("Video"), localized("Music Library"), localized("File")});
    segment_->setFrame(CGRectMake(10, (60 - d) / 2, W - d - 30, d));
    segment_->setSelectedSegmentIndex(kSourceAudio);
    segment_->setTintColor(UIColor::whiteColor());
    // The selected segment is filled white: its title turns dark to stay readable.
    segment_->setTitleTextAttributes({nullptr, UIColor::blackColor()}, UIControlStateSelected);
    segment_->addTarget([weakSelf](UIControl& control, UIControlEvents) {
        if (auto panel = weakSelf()) panel->changeTheme(static_cast<UISegmentedControl&>(control).selectedSegmentIndex());
    }, UIControlEventValueChanged);
    bottomBar_->addSubview(segment_);
    PPViewCategory::adjustsFontSizeToFitWidthForSubviews(*segment_);
    cancelBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
    cancelBtn_->setFrame(CGRectMake(CGRectGetMaxX(segment_->frame()) + 10, (60 - d) / 2, d, d));
    cancelBtn_->setImage(UIImage::imageNamed("cancelIcon"), UIControlStateNormal);
    cancelBtn_->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
    cancelBtn_->addTarget([weakSelf](UIControl&, UIControlEvents) {
        if (auto panel = weakSelf()) panel->cancelAction();
    }, UIControlEventTouchUpInside);
    bottomBar_->addSubview(cancelBtn_);

    categorySelectionList_ = std::make_shared<HorizontalSelectionList>(CGRectMake(0, 0, W, 60));
    categorySelectionList_->setBackgroundColor(UIColor::colorWithHexString("121212"));
    categorySelectionList_->setSelectionIndicatorColor(orange());
    categorySelectionList_->setSelectionIndicatorAnimationMode(HorizontalSelectionIndicatorAnimationModeLightBounce);
    categorySelectionList_->setShowsEdgeFadeEffect(true);
    categorySelectionList_->setTitleColor(UIColor::colorWithWhite(1, 0.6), UIControlStateNormal);
    categorySelectionList_->setTitleFont(UIFont::systemFontOfSize(0.3 * 60), UIControlStateNormal);
    categorySelectionList_->setTitleFont(UIFont::boldSystemFontOfSize(0.3 * 60), UIControlStateSelected);
    categorySelectionList_->setTitleFont(UIFont::boldSystemFontOfSize(0.3 * 60), UIControlStateHighlighted);
    // The data source has to be set before reloadData below, because the list takes its count and
    // titles from it.
    categorySelectionList_->dataSource = asDelegate;
    categorySelectionList_->delegate = asDelegate;
    addSubview(categorySelectionList_);
    categorySelectionList_->reloadData();

    // The height leaves room for both 60-point bars and a margin on either side, so the rows end
    // at H - 60 - kMargin, just above the bottom bar.
    bodyView_ = std::make_shared<UIScrollView>(CGRectMake(0, 60 + kMargin, W, (H - 60) - 60 - 2 * kMargin));
    addSubview(bodyView_);
    reloadBodyData();
}

long PPSoundLibPickerView::numberOfItemsInSelectionList(HorizontalSelectionList&) {
    return static_cast<long>(allCategories_->size());
}

std::string PPSoundLibPickerView::selectionListTitleForItemWithIndex(HorizontalSelectionList&, long index) {
    // Only the displayed title is localized; the raw name remains the key for the sound tables and
    // the folder. An index outside the list makes at() throw, and so does a negative one, since
    // the cast turns it into a huge value.
    return localized(allCategories_->at(static_cast<size_t>(index)));
}

void PPSoundLibPickerView::selectionListDidSelectButtonWithIndex(HorizontalSelectionList&, long index) {
    // Playback stops while the old row still exists, so that row can be reset before
    // reloadBodyData drops it.
    stopPlay();
    // A lookup with find gives an empty list for a category without an entry, such as "Music"
    // before access is granted, and adds nothing to the table.
    const auto found = allSoundsInfo_->find(allCategories_->at(static_cast<size_t>(index)));
    currCategorySounds_ = found == allSoundsInfo_->end() ? std::vector<PPSoundItem>{} : found->second;
    reloadBodyData();
}

// Rebuilds all rows from currCategorySounds_, so that list has to be set beforehand. Row i starts
// at i * (kItemH + kMargin): the third row starts after two such steps, and three rows give a
// content height of three steps. An empty list leaves no rows and a content height of zero.
void PPSoundLibPickerView::reloadBodyData() {
    for (const auto& cell : cells_) cell->removeFromSuperview();
    cells_.clear();
    const double width = bodyView_->bounds().size.width;
    std::weak_ptr<UIView> weak = weak_from_this();
    for (size_t i = 0; i < currCategorySounds_.size(); ++i) {
        auto cell = PPSoundPickerCell::create(
            CGRectMake(kMargin, double(i) * (kItemH + kMargin), width - 2 * kMargin, kItemH));
        cell->showWithAudio(currCategorySounds_[i].audioURL, currCategorySounds_[i].title);
        // The row is owned by the panel, so its blocks hold the panel weakly to avoid a cycle.
        cell->didSelectedBlock = [weak](PPSoundPickerCell& row) {
            if (auto panel = std::static_pointer_cast<PPSoundLibPickerView>(weak.lock())) panel->didSelectedCell(row);
        };
        cell->didPlayedBlock = [weak](PPSoundPickerCell& row) {
            if (auto panel = std::static_pointer_cast<PPSoundLibPickerView>(weak.lock())) panel->didPlayCell(row);
        };
        bodyView_->addSubview(cell);
        cells_.push_back(cell);
    }
    bodyView_->setContentSize(CGSizeMake(width, (kItemH + kMargin) * double(cells_.size())));
}

// Names and sounds have to switch together, because the names are the keys into the sounds.
void PPSoundLibPickerView::showTable(bool music) {
    allCategories_ = music ? &allMusicCategories_ : &allAudioCategories_;
    allSoundsInfo_ = music ? &allMusicInfo_ : &allAudioInfo_;
    const auto found = allSoundsInfo_->find(allCategories_->front());
    currCategorySounds_ = found == allSoundsInfo_->end() ? std::vector<PPSoundItem>{} : found->second;
    categorySelectionList_->reloadData();
    // The selection goes back to the first entry because the old index may not exist in the new
    // list: "Sports" is index 6, while the music list has a single entry.
    categorySelectionList_->setSelectedButtonIndex(0, false);
    reloadBodyData();
}

void PPSoundLibPickerView::changeTheme(long index) {
    stopPlay();
    // The file source is not remembered, because it only opens a picker over the panel. The
    // remembered index is what the segment returns to when that picker closes.
    if (index != kSourceFile) {
        currSelectedSegmentIndex_ = index;
        if (vidPicker_) vidPicker_->setHidden(true);
    }
    switch (index) {
        case kSourceAudio:
            ProgressHUD::dismiss();
            showTable(false);
            break;
        case kSourceVideo:
            openVidPicker();
            break;
        case kSourceMusicLibrary: {
            const auto found = allMusicInfo_.find("Music");
            // Once songs have been read they are kept, and later visits skip this step. While the
            // list is empty, each visit checks access and reads again.
            if (found == allMusicInfo_.end() || found->second.empty()) requestMusicAccess();
            // Draws the music table right away, even if the permission question is still open;
            // authorizedHandler draws it again once the songs are there.
            showTable(true);
            break;
        }
        case kSourceFile:
            openSoundFilePicker();
            break;
        default:
            break;
    }
}

// A status that is already settled is handled at once. Only an undetermined one waits for the
// user, and by then the panel may be gone, so the callback locks a weak pointer first.
void PPSoundLibPickerView::requestMusicAccess() {
    std::weak_ptr<UIView> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<PPSoundLibPickerView>(weak.lock()); };
    switch (MPMediaLibrary::authorizationStatus()) {
        case MPMediaLibraryAuthorizationStatusNotDetermined:
            MPMediaLibrary::requestAuthorization([self](MPMediaLibraryAuthorizationStatus status) {
                auto panel = self();
                if (!panel) return;
                if (status == MPMediaLibraryAuthorizationStatusAuthorized) panel->authorizedHandler();
                else panel->unAuthorizedHandler();
            });
            break;
        case MPMediaLibraryAuthorizationStatusDenied: unAuthorizedHandler(); break;
        case MPMediaLibraryAuthorizationStatusRestricted: restrictedHandler(); break;
        case MPMediaLibraryAuthorizationStatusAuthorized: authorizedHandler(); break;
    }
}

// The list is replaced, not appended to, so reading the library again creates no duplicates.
void PPSoundLibPickerView::loadMusicData() { allMusicInfo_["Music"] = findAllSongs(); }

void PPSoundLibPickerView::authorizedHandler() {
    loadMusicData();
    showTable(true);
}

void PPSoundLibPickerView::unAuthorizedHandler() { presentAlert(localized("Media Library Access Denied"), true); }

void PPSoundLibPickerView::restrictedHandler() { presentAlert(localized("Access Restricted"), false); }

// The settings button is offered for a denial, which the user can reverse there, but not for a
// restriction, which is imposed on the device. Without a view controller to present from, no alert
// appears.
void PPSoundLibPickerView::presentAlert(const std::string& message, bool withSettings) {
    auto presenter = PPViewCategory::appRootViewController(*this);
    if (!presenter) return;
    auto alert = UIAlertController::alertControllerWithTitle("", message, UIAlertControllerStyleAlert);
    if (withSettings) {
        alert->addAction(UIAlertAction::actionWithTitle(localized("Cancel"), UIAlertActionStyleCancel));
        alert->addAction(UIAlertAction::actionWithTitle(localized("Open Settings"), UIAlertActionStyleDefault,
                                                        [](UIAlertAction&) {
                                                            UIApplication::sharedApplication().openURL(
                                                                UIApplicationOpenSettingsURLString,
                                                                nlohmann::json::object(), [](bool) {});
                                                        }));
    } else {
        alert->addAction(UIAlertAction::actionWithTitle(localized("OK"), UIAlertActionStyleCancel));
    }
    presenter->presentViewController(alert, true);
}

void PPSoundLibPickerView::playAudioFile(const std::string& url) {
    if (kkPlayer_) kkPlayer_->stop();
    // The playback category keeps previews audible when the device's silent switch is on.
    AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayback);
    AVAudioSession::sharedInstance().setActive(true);
    kkPlayer_ = AVAudioPlayer::initWithContentsOfURL(url, nullptr);
    // The player is null when the file cannot be opened, so callers check kkPlayer_ before they
    // show a row as playing.
    if (kkPlayer_) {
        kkPlayer_->delegate = std::static_pointer_cast<PPSoundLibPickerView>(shared_from_this());
        kkPlayer_->play();
    }
    // The previous timer is ended before it is replaced; otherwise both would go on ticking. The
    // new one ticks every 0.04 s, about 25 updates of the row's time per second.
    if (timer_) timer_->invalidate();
    std::weak_ptr<UIView> weak = weak_from_this();
    timer_ = NSTimer::scheduledTimerWithTimeInterval(0.04, true, [weak](NSTimer&) {
        if (auto panel = std::static_pointer_cast<PPSoundLibPickerView>(weak.lock())) panel->periodicTimeObserver();
    });
}

// The playing row is held weakly, so a tick after the rows were rebuilt finds no row and does
// nothing.
void PPSoundLibPickerView::periodicTimeObserver() {
    auto cell = currPlayingCell_.lock();
    if (cell && kkPlayer_) cell->updatePlayTime(kkPlayer_->currentTime());
}

void PPSoundLibPickerView::audioPlayerDidFinishPlaying(AVAudioPlayer&, bool) {
    auto cell = currPlayingCell_.lock();
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (kkPlayer_) kkPlayer_->stop();
    // With the player gone, another tap on the same row starts the sound from the beginning
    // instead of resuming it.
    kkPlayer_.reset();
    if (cell) {
        cell->didPlayed();
        // The last tick may come up to 0.04 s before the end, so the time is set to the full
        // duration here.
        cell->updatePlayTime(cell->duration());
    }
}

// Can be called at any time: with no player, the row is left untouched. currPlayingCell_ keeps its
// row, so tapping that row again counts as the same sound in didPlayCell and starts it afresh.
void PPSoundLibPickerView::stopPlay() {
    if (kkPlayer_) {
        kkPlayer_->stop();
        kkPlayer_.reset();
        if (auto cell = currPlayingCell_.lock()) cell->stopPlay();
    }
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void PPSoundLibPickerView::clearAllSelected() {
    for (const auto& cell : cells_) cell->updateStatus(false);
}

// Taps on one row go through three states: the first starts the sound, the second pauses it, the
// third resumes it. After the sound ended or was stopped there is no player left, and a tap loads
// the file anew. Playing also marks the row and stores its URL, but the delegate is not told; that
// takes didSelectedCell.
void PPSoundLibPickerView::didPlayCell(PPSoundPickerCell& cell) {
    selectedSoundURL_ = cell.soundURL();
    auto current = currPlayingCell_.lock();
    if (current.get() == &cell) {
        if (kkPlayer_ && kkPlayer_->isPlaying()) {
            kkPlayer_->pause();
            cell.pausePlay();
        } else if (kkPlayer_) {
            kkPlayer_->play();
            cell.play();
        } else {
            playAudioFile(cell.soundURL());
            // A sound that does not decode starts nothing and keeps its icon.
            if (kkPlayer_) cell.play();
        }
        return;
    }
    // stopPlay resets the row in currPlayingCell_, so it has to run before that is pointed at the
    // new row; otherwise the old row would keep its playing look.
    stopPlay();
    currPlayingCell_ = std::static_pointer_cast<PPSoundPickerCell>(cell.shared_from_this());
    playAudioFile(cell.soundURL());
    if (kkPlayer_) cell.play();
    clearAllSelected();
    cell.updateStatus(true);
}

// The URL is stored and the preview silenced before the delegate is called, so the delegate finds
// the choice ready and no sound still running.
void PPSoundLibPickerView::didSelectedCell(PPSoundPickerCell& cell) {
    selectedSoundURL_ = cell.soundURL();
    stopPlay();
    clearAllSelected();
    cell.updateStatus(true);
    if (auto delegate = pickerDelegate.lock()) delegate->didSelected(*this);
}

void PPSoundLibPickerView::cancelAction() {
    stopPlay();
    if (auto delegate = pickerDelegate.lock()) delegate->didCanceled(*this);
}

// The library's videos may be read only once the user allowed it, asked as
// START asks; an answer given later opens the grid if "Video" is still chosen.
bool PPSoundLibPickerView::requestPhotosAccess() {
    std::weak_ptr<UIView> weak = weak_from_this();
    switch (PHPhotoLibrary::authorizationStatus()) {
        case PHAuthorizationStatusNotDetermined:
            PHPhotoLibrary::requestAuthorization([weak](PHAuthorizationStatus status) {
                auto panel = std::static_pointer_cast<PPSoundLibPickerView>(weak.lock());
                if (!panel || panel->currSelectedSegmentIndex_ != kSourceVideo) return;
                if (status == PHAuthorizationStatusAuthorized || status == PHAuthorizationStatusLimited)
                    panel->openVidPicker();
                else if (status == PHAuthorizationStatusRestricted)
                    panel->presentAlert(localized("Access Restricted"), false);
                else
                    panel->presentAlert(localized("Photos Access Denied"), true);
            });
            // False here means "not yet": once access is granted, the callback calls openVidPicker
            // again, and its second check then finds a settled status and passes.
            return false;
        case PHAuthorizationStatusRestricted: presentAlert(localized("Access Restricted"), false); return false;
        case PHAuthorizationStatusDenied: presentAlert(localized("Photos Access Denied"), true); return false;
        case PHAuthorizationStatusAuthorized:
        // Limited access counts as granted.
        case PHAuthorizationStatusLimited: break;
    }
    return true;
}

// The grid is created on the first permitted visit and then kept, hidden by changeTheme and shown
// again here. Without access nothing is created, and the list that was showing stays in place.
void PPSoundLibPickerView::openVidPicker() {
    if (!vidPicker_) {
        if (!requestPhotosAccess()) return;
        // The grid covers the category list and the rows but ends where the rows end, so the
        // source segments and the cancel button stay within reach.
        vidPicker_ = QNVidPicker4AudioView::create(
            CGRectMake(0, 0, bounds().size.width, CGRectGetMaxY(bodyView_->frame())));
        std::weak_ptr<UIView> weak = weak_from_this();
        vidPicker_->selectedSoundBlock = [weak](const std::string& url) {
            auto panel = std::static_pointer_cast<PPSoundLibPickerView>(weak.lock());
            if (!panel) return;
            panel->selectedSoundURL_ = url;
            if (auto delegate = panel->pickerDelegate.lock()) delegate->didSelected(*panel);
        };
        addSubview(vidPicker_);
    }
    vidPicker_->setHidden(false);
    bringSubviewToFront(vidPicker_);
}

void PPSoundLibPickerView::openSoundFilePicker() {
    auto presenter = PPViewCategory::appRootViewController(*this);
    if (!presenter) {
        // The tap has already moved the segment to the file source. With nothing to present from,
        // it goes back to the source still on show.
        segment_->setSelectedSegmentIndex(currSelectedSegmentIndex_);
        return;
    }
    auto picker = UIDocumentPickerViewController::createWithDocumentTypes(
        {"public.mp3", "public.mpeg-4-audio", "com.apple.protected-mpeg-4-audio", "com.apple.coreaudio-format"},
        UIDocumentPickerModeOpen);
    picker->setModalPresentationStyle(UIModalPresentationFullScreen);
    picker->delegate = std::static_pointer_cast<PPSoundLibPickerView>(shared_from_this());
    presenter->presentViewController(picker, true);
}

// Reads the whole file into memory before anything is written, so an unreadable source leaves the
// folder as it was. Returns null on success, and only then sets copied, which may itself be null.
NSErrorPtr PPSoundLibPickerView::copyImportedFile(const fs::path& from, const fs::path& folder, fs::path* copied) {
    const auto bytes = dataWithContentsOfFile(from);
    if (!bytes)
        return NSError::make(NSCocoaErrorDomain, NSFileReadUnknownError,
                             "The file \"" + from.filename().string() + "\" could not be read.");
    std::error_code ignored;
    // A failure to create the folder is not reported here, because the write below then fails and
    // returns its own error.
    fs::create_directories(folder, ignored);
    // The copy keeps the picked file's name, so two files called "song.mp3" from different places
    // end up at the same path.
    const fs::path target = folder / from.filename();
    if (NSErrorPtr error = writeDataAtomically(target, *bytes)) return error;
    if (copied) *copied = target;
    return nullptr;
}

void PPSoundLibPickerView::documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&,
                                                               const std::vector<fs::path>& urls) {
    // The segment returns to the remembered source whatever the outcome, since picking a file
    // changes neither the rows nor the video grid behind the picker.
    segment_->setSelectedSegmentIndex(currSelectedSegmentIndex_);
    if (urls.empty()) return;
    fs::path copied;
    // Only the first file is used. The panel hands on the path of the copy in the music folder,
    // not the picked location. If copying fails, the earlier selection stays and the delegate is
    // not called.
    if (NSErrorPtr error = copyImportedFile(urls.front(), QNAppCommon::getMusicDir(), &copied)) {
        presentAlert(error->localizedDescription(), false);
        return;
    }
    selectedSoundURL_ = copied.string();
    if (auto delegate = pickerDelegate.lock()) delegate->didSelected(*this);
}

// Cancelling the file picker only restores the segment; the panel stays open and the delegate
// hears nothing, unlike in cancelAction.
void PPSoundLibPickerView::documentPickerWasCancelled(UIDocumentPickerViewController&) {
    segment_->setSelectedSegmentIndex(currSelectedSegmentIndex_);
}
