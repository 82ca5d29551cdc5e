#pragma once
// The album list that drops down under the video picker's title: a grid of the
// albums holding at least one video (user albums first, then smart albums,
// each newest first by start date), with a cover, the title and the number of
// videos. A tap reports the album through didSelectedBlock. The layout comes
// from the frame given at creation; reloadAssetCollections fetches the albums
// again (the owner calls it when the library changes). Covers are tagged with
// their asset, so a late cover never lands in a reused cell. Main thread.
#include "platform/library/PHAsset.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewCell.h"
#include "shell/library/QNBaseView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PHImageManager;
class UIImageView;
class UILabel;

class QNAssetConllCell : public UICollectionViewCell {
public:
    explicit QNAssetConllCell(CGRect frame);
    void setSelected(bool selected) override;

    const std::shared_ptr<UIImageView>& coverImageView() const { return coverImageView_; }
    const std::shared_ptr<UILabel>& lblTitle() const { return lblTitle_; }
    const std::shared_ptr<UILabel>& lblCount() const { return lblCount_; }
    std::string representedAssetIdentifier;

private:
    std::shared_ptr<UIImageView> coverImageView_;
    std::shared_ptr<UILabel> lblTitle_;
    std::shared_ptr<UILabel> lblCount_;
};

class QNAssetConllectionListView : public QNBaseView,
                                   public UICollectionViewDataSource,
                                   public UICollectionViewDelegateFlowLayout {
public:
    struct AlbumRecord {
        PHAssetCollectionPtr assetCollection;
        PHFetchResult<PHAsset> fetchResult;
        PHAssetPtr coverAsset;
        std::string title;
        long count = 0;
    };
    using SelectedBlock = std::function<void(const std::string& title, const PHAssetCollectionPtr& album,
                                             const PHFetchResult<PHAsset>& fetchResult)>;

    // Lays out and fetches at once (the platform's initWithFrame:).
    static std::shared_ptr<QNAssetConllectionListView> create(CGRect frame,
                                                              std::shared_ptr<PHImageManager> imageManager = nullptr);
    explicit QNAssetConllectionListView(CGRect frame) : QNBaseView(frame) {}

    double margin = 5;
    double rowHeight = 0;
    SelectedBlock didSelectedBlock;
    const std::vector<AlbumRecord>& assetCollections() const { return assetCollections_; }
    const std::shared_ptr<UICollectionView>& myCollectionView() const { return myCollectionView_; }

    void reloadAssetCollections();
    void requestImageForAsset(const PHAssetPtr& asset, const std::shared_ptr<QNAssetConllCell>& cell);

    long collectionViewNumberOfItemsInSection(UICollectionView&, long section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView&,
                                                                               NSIndexPath indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) override;

private:
    void initView();
    void initCollectionView();
    std::vector<AlbumRecord> fetchAssetCollections() const;

    std::vector<AlbumRecord> assetCollections_;
    std::shared_ptr<UICollectionView> myCollectionView_;
    std::shared_ptr<PHImageManager> imageManager_;
};
