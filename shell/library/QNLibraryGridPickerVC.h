#pragma once
// What the two modal pickers of a second source share: the "Select" bar with
// the cancel button, the grid of library items (newest first, fetched again
// each time the picker appears and whenever the library changes, keeping the
// scroll), the thumbnails, the empty notice (only once the library's first
// scan has ended), the "It is in iCloud." notice, and dismissing itself after a
// choice or on cancel. Subclasses say which items are listed and what a tap
// hands back. Main thread.
#include "platform/library/PHAsset.h"
#include "platform/library/PHImageManager.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/ui/UICollectionView.h"
#include "shell/library/EmptyLibraryNotice.h"
#include "shell/library/LibraryWatch.h"
#include "shell/screens/QNBaseVC.h"

#include <memory>
#include <string>
#include <vector>

class QNLibraryGridPickerVC : public QNBaseVC,
                              public UICollectionViewDataSource,
                              public UICollectionViewDelegateFlowLayout,
                              public PHPhotoLibraryChangeObserver {
public:
    QNLibraryGridPickerVC();
    ~QNLibraryGridPickerVC() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void initView();
    void initTopToolbar();
    void loadCollectionView();
    void fetchLibraryAssetsWithType(PHAssetMediaType mediaType);
    void close();
    void didSelectedItem();
    static bool isValidAsset(const PHAssetPtr& asset);
    void accessDenied();

    long collectionViewNumberOfItemsInSection(UICollectionView&, long section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView&,
                                                                               NSIndexPath indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) override;
    void photoLibraryDidChange(const PHChange& change) override;

    const std::vector<PHAssetPtr>& phAssets() const { return phAssets_; }
    const std::shared_ptr<UICollectionView>& assetsCollectionView() const { return assetsCollectionView_; }
    long selectIndex() const { return selectIndex_; }
    const std::shared_ptr<PHImageManager>& imageManager() const { return imageManager_; }
    // Before the view loads; tests hand in a manager that answers when told.
    void setImageManager(std::shared_ptr<PHImageManager> manager) { imageManager_ = std::move(manager); }

protected:
    virtual std::string pickerTitle() const = 0;
    virtual std::string emptyNotice() const = 0;
    virtual bool videosOnly() const = 0;
    // Photos only (a picker of still pictures); videos are neither listed nor taken.
    virtual bool stillsOnly() const { return false; }
    virtual void handOverVideo(const std::shared_ptr<AVAsset>& asset) = 0;
    virtual void handOverImage(const std::shared_ptr<const UIImage>& image) = 0;

private:
    void refetch(bool userAsked);

    std::vector<PHAssetPtr> phAssets_;
    std::shared_ptr<UICollectionView> assetsCollectionView_;
    std::shared_ptr<PHImageManager> imageManager_;
    long selectIndex_ = -1;
    EmptyLibraryNotice emptyNotice_;
    bool observing_ = false;
    LibraryWatch watch_;
};
