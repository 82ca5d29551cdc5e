#pragma once
// The screen every edit begins on: the library's videos as a grid of
// thumbnails in the stored sort order, a sort bar over the grid's bottom, a
// drop-down album list under the title, and a tap that opens the workspace with
// the video's own file (nothing is copied). The picker never asks for Photos
// access; the home screen has checked it.
//
// The library is indexed in the background: the picker asks for a rescan when
// it appears, fetches again (keeping its scroll) whenever the library
// announces a change, and says the library is empty only once the first scan
// has ended. Main thread.
#include "platform/library/PHAsset.h"
#include "platform/library/PHImageManager.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/ui/UICollectionView.h"
#include "shell/library/EmptyLibraryNotice.h"
#include "shell/library/LibraryWatch.h"
#include "shell/screens/QNBaseVC.h"

#include <memory>
#include <vector>

class QNAssetConllectionListView;
class QNAssetSortView;
class UIImageView;

class QNVidPickerVC : public QNBaseVC,
                      public UICollectionViewDataSource,
                      public UICollectionViewDelegateFlowLayout,
                      public PHPhotoLibraryChangeObserver {
public:
    QNVidPickerVC();
    ~QNVidPickerVC() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void initView();
    void initTopToolbar();
    void loadCollectionView();
    void initAssetSortView();
    void initAssetCollection();
    void reloadAllLibraryVideoAssets();
    void reloadVideoAssets();
    void fetchLibraryAssetsWithType(PHAssetMediaType mediaType);
    void fetchAssetsFromFetchResult(const PHFetchResult<PHAsset>& fetchResult);
    PHFetchResult<PHAsset> getFetchResultByAssetCollection(const PHAssetCollectionPtr& collection);
    void updateAssetCollectionByAssetCollection(const PHAssetCollectionPtr& collection);
    void updateAssetCollection(const PHFetchResult<PHAsset>& fetchResult, const std::string& title);
    void changeSortKey(long sortKey);
    void changeSortAscending();
    void openAssetCollection();
    void showAssetCollection(bool show);
    PHImageRequestOptions configImageRequestOptions();
    void openType();
    static bool isValidAsset(const PHAssetPtr& asset);
    void back();
    void accessDenied();

    // Grid.
    long collectionViewNumberOfItemsInSection(UICollectionView&, long section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView&,
                                                                               NSIndexPath indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) override;
    void scrollViewWillEndDragging(UIScrollView&, CGPoint velocity, CGPoint& targetContentOffset) override;

    void photoLibraryDidChange(const PHChange& change) override;

    const std::vector<PHAssetPtr>& phAssets() const { return phAssets_; }
    const std::vector<PHAssetPtr>& selectedPhAssets() const { return selectedPhAssets_; }
    const std::shared_ptr<UICollectionView>& assetsCollectionView() const { return assetsCollectionView_; }
    long selectIndex() const { return selectIndex_; }
    bool allowsMultipleSelection = false;
    bool showAssetsCollectionView() const { return showAssetsCollectionView_; }
    const std::shared_ptr<QNAssetConllectionListView>& assetConllectionListView() const { return assetConllectionListView_; }
    const std::shared_ptr<UIImageView>& dirImageView() const { return dirImageView_; }
    const PHAssetCollectionPtr& currAssetCollection() const { return currAssetCollection_; }
    const std::shared_ptr<QNAssetSortView>& assetSortView() const { return assetSortView_; }
    const std::shared_ptr<PHImageManager>& imageManager() const { return imageManager_; }
    // Before the view loads; tests hand in a manager that answers when told.
    void setImageManager(std::shared_ptr<PHImageManager> manager) { imageManager_ = std::move(manager); }

private:
    void showEmptyNoticeIfNeeded(bool userAsked);

    std::vector<PHAssetPtr> phAssets_;
    std::vector<PHAssetPtr> selectedPhAssets_;
    std::shared_ptr<UICollectionView> assetsCollectionView_;
    std::shared_ptr<PHImageManager> imageManager_;
    PHImageRequestOptions imageRequestOptions_;
    long selectIndex_ = -1;
    bool showAssetsCollectionView_ = false;
    std::shared_ptr<QNAssetConllectionListView> assetConllectionListView_;
    std::shared_ptr<UIImageView> dirImageView_;
    PHAssetCollectionPtr currAssetCollection_;
    std::shared_ptr<QNAssetSortView> assetSortView_;
    EmptyLibraryNotice emptyNotice_;
    bool observing_ = false;
    LibraryWatch watch_;
};
