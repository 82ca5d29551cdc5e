/*
 * Lists the library's videos in a grid and turns a tapped one into a sound file. A tap stores the
 * index, didSelectedItem asks the image manager for the video, and startExportWithAsset either
 * reuses an existing file or starts an export. Both ways end in report, which stores the path and
 * calls the owner's block. Answers arrive asynchronously, so each callback holds the grid weakly
 * and hops to the main queue before touching it. exportSession_ marks the export whose result
 * still counts.
 */
#include "tools/audio/soundlib/QNVidPicker4AudioView.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "engine/media/PPVideoUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/library/PHImageManager.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIViewController.h"
#include "shell/app/QNAppCommon.h"
#include "shell/library/PPAssetGridViewCell.h"
#include "shell/library/QNAssetGrid.h"
#include "shell/util/PPNSDateCategory.h"
#include "widgets/cells/PPViewCategory.h"

namespace fs = std::filesystem;

// The first fetch comes before the collection view so that the grid has its videos when it first
// asks for them, and the observer is registered before the rescan so that changes found by the
// rescan reach it.
std::shared_ptr<QNVidPicker4AudioView> QNVidPicker4AudioView::create(CGRect frame) {
    std::shared_ptr<QNVidPicker4AudioView> grid(new QNVidPicker4AudioView(frame));
    grid->imageManager_ = std::make_shared<PHCachingImageManager>();
    grid->fetchLibraryVideos();
    grid->setBackgroundColor(UIColor::blackColor());
    grid->loadCollectionView();
    // A library not indexed yet (the app opened straight on a file) fills in as its folders are read.
    PHPhotoLibrary::sharedPhotoLibrary().registerChangeObserver(grid);
    PHPhotoLibrary::sharedPhotoLibrary().rescan();
    grid->emptyNotice_.update(grid->phAssets_.empty(), true,
                              QNAppCommon::getLocalizedString("No applicable videos in the Photo"));
    return grid;
}

void QNVidPicker4AudioView::fetchLibraryVideos() {
    PHFetchOptions options;
    // The false asks for descending dates, which puts the newest video first.
    options.sortDescriptors = {{"creationDate", false}};
    // Naming these two sources leaves out videos from shared cloud albums.
    options.includeAssetSourceTypes = PHAssetSourceTypeUserLibrary | PHAssetSourceTypeiTunesSynced;
    const auto found = PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeVideo, options);
    phAssets_.assign(found.begin(), found.end());
}

void QNVidPicker4AudioView::photoLibraryDidChange(const PHChange&) {
    fetchLibraryVideos();
    // The new list may hold another video at the old position, so the earlier selection is
    // dropped.
    selectIndex_ = -1;
    if (assetsCollectionView_) assetsCollectionView_->reloadData();
    emptyNotice_.update(phAssets_.empty(), false,
                        QNAppCommon::getLocalizedString("No applicable videos in the Photo"));
}

void QNVidPicker4AudioView::loadCollectionView() {
    // The gap is one hundredth of the width, 3.2 points at 320, and serves for both the spacing
    // and the edges.
    const double gap = bounds().size.width / 100;
    // The grid is its own data source and delegate. shared_from_this() needs an existing
    // shared_ptr, so this cannot move into the constructor.
    auto self = std::static_pointer_cast<QNVidPicker4AudioView>(shared_from_this());
    assetsCollectionView_ = makeAssetGridView(bounds(), gap, UIEdgeInsets{gap, gap, gap, gap}, self, self);
    addSubview(assetsCollectionView_);
}

long QNVidPicker4AudioView::collectionViewNumberOfItemsInSection(UICollectionView&, long) {
    return long(phAssets_.size());
}

std::shared_ptr<UICollectionViewCell> QNVidPicker4AudioView::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, NSIndexPath indexPath) {
    auto cell = std::static_pointer_cast<PPAssetGridViewCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier("Cell", indexPath));
    // An index outside the current list still returns a cell, just without a new thumbnail.
    if (indexPath.item() >= 0 && size_t(indexPath.item()) < phAssets_.size())
        cell->showThumbnail(phAssets_[size_t(indexPath.item())], imageManager_, true);
    return cell;
}

void QNVidPicker4AudioView::collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) {
    selectIndex_ = indexPath.item();
    didSelectedItem();
}

std::string QNVidPicker4AudioView::getAudioPath() {
    const fs::path folder = fs::path(QNAppCommon::getAppCacheDir()) / "audios";
    std::error_code ignored;
    // An error is not reported here: the path is returned whether or not the folder could be made.
    fs::create_directories(folder, ignored);
    return folder.string();
}

std::string QNVidPicker4AudioView::generateSoundFileNameOfVideo(const std::string& videoPath, double durationSeconds,
                                                                int64_t creationSeconds) {
    char middle[64];
    // A video clip.mov of 12.5 s created at 1700000000 becomes clip.mov-12.500000-1700000000.m4a.
    // Duration and creation time tell apart videos that share a file name in different folders,
    // since only the last part of the path is used.
    std::snprintf(middle, sizeof middle, "-%f-%ld", durationSeconds, static_cast<long>(creationSeconds));
    return fs::path(videoPath).filename().string() + middle + ".m4a";
}

void QNVidPicker4AudioView::didSelectedItem() {
    if (selectIndex_ < 0 || size_t(selectIndex_) >= phAssets_.size()) return;
    // Holding the asset itself, not its index, keeps the request tied to the tapped video even if
    // the list is replaced before the answer comes.
    const PHAssetPtr asset = phAssets_[size_t(selectIndex_)];
    if (asset->mediaType() != PHAssetMediaTypeVideo) return;
    std::weak_ptr<UIView> weak = weak_from_this();
    imageManager_->requestAVAssetForVideo(
        asset, PHVideoRequestOptions{},
        [weak, asset](std::shared_ptr<AVAsset> delivered, std::shared_ptr<AVAudioMix>, const PHImageResultInfo&) {
            dispatch_async(dispatch_get_main_queue(), [weak, asset, delivered] {
                auto grid = std::static_pointer_cast<QNVidPicker4AudioView>(weak.lock());
                if (!grid) return;
                // The cast gives null both when nothing was delivered and when the asset has no
                // file URL to build a name from.
                auto urlAsset = std::dynamic_pointer_cast<AVURLAsset>(delivered);
                if (!urlAsset) {
                    ProgressHUD::showErrorWithStatus(QNAppCommon::getLocalizedString("No audio in the video."));
                    return;
                }
                const std::string name = generateSoundFileNameOfVideo(
                    urlAsset->URL(), asset->duration(), PPNSDateCategory::utcTimeStamp(asset->creationDate()));
                grid->startExportWithAsset(delivered, (fs::path(getAudioPath()) / name).string());
            });
        });
}

void QNVidPicker4AudioView::startExportWithAsset(const std::shared_ptr<AVAsset>& asset, const std::string& path) {
    // A finished file is reported at once, with no progress display and no change to exportCount_.
    if (fs::exists(path)) {
        report(path);
        return;
    }
    // Checking for an audio track first means a silent video neither counts as an export nor shows
    // progress.
    if (!PPVideoUtils::firstAudioTrack(asset)) {
        ProgressHUD::showErrorWithStatus(QNAppCommon::getLocalizedString("No audio in the video."));
        return;
    }
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
    ProgressHUD::show();
    ++exportCount_;
    exportSession_ = AVAssetExportSession::exportSessionWithAsset(asset, AVAssetExportPresetAppleM4A);
    exportSession_->setOutputURL(path);
    exportSession_->setOutputFileType(AVFileTypeAppleM4A);
    // The range runs from zero over the asset's full duration, so the whole soundtrack is taken;
    // trimming is not done here.
    exportSession_->setTimeRange(CMTimeRangeMake(kCMTimeZero, asset->duration()));
    exportSession_->setShouldOptimizeForNetworkUse(true);
    std::weak_ptr<UIView> weak = weak_from_this();
    // The session holds this handler, so capturing the session strongly would make it keep itself
    // alive.
    std::weak_ptr<AVAssetExportSession> weakSession = exportSession_;
    exportSession_->exportAsynchronouslyWithCompletionHandler([weak, weakSession] {
        dispatch_async(dispatch_get_main_queue(), [weak, weakSession] {
            auto grid = std::static_pointer_cast<QNVidPicker4AudioView>(weak.lock());
            auto session = weakSession.lock();
            if (grid && session) grid->exportCompleted(session);
        });
    });
}

void QNVidPicker4AudioView::exportCompleted(const std::shared_ptr<AVAssetExportSession>& session) {
    ProgressHUD::dismiss();
    // Choosing another video replaces exportSession_, so a late answer from the earlier session
    // must not clear the newer one or report the wrong sound.
    if (session != exportSession_) return;
    // Cleared before reporting, so the owner's block finds no export pending and may start
    // another; the caller's pointer keeps this session alive until the function ends.
    exportSession_.reset();
    if (session->status() == AVAssetExportSessionStatus::Completed) {
        report(session->outputURL());
        return;
    }
    // A cancelled export ends quietly, without an alert.
    if (session->status() != AVAssetExportSessionStatus::Failed) return;
    // The user learns why the sound could not be taken out (a full disk, ...).
    auto presenter = PPViewCategory::appRootViewController(*this);
    const NSErrorPtr error = session->error();
    if (!presenter || !error) return;
    auto alert = UIAlertController::alertControllerWithTitle(
        "", error->localizedDescription() + "\n" + error->localizedFailureReason(), UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle(QNAppCommon::getLocalizedString("OK"), UIAlertActionStyleCancel));
    presenter->presentViewController(alert, true);
}

void QNVidPicker4AudioView::report(const std::string& url) {
    // Stored before the call so that the block can already read the new path through
    // selectedSoundFileURL().
    selectedSoundFileURL_ = url;
    if (selectedSoundBlock) selectedSoundBlock(url);
}
