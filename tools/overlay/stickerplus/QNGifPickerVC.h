#pragma once
// The page of the library's GIFs (newest first) for Sticker+: a grid of
// thumbnails, pull to refresh, "Search" for a list of GIF websites, and
// cancel. A chosen GIF is read whole, written into the app's cache as
// <dyn-stickers>/<its file name> and handed to didSelectedBlock; the page
// then closes. A GIF over 10,000,000 bytes is refused with a notice naming
// its size and the page stays; a GIF that cannot be written adds nothing
// (the page still closes, the HUD saying why). An empty library says "No
// GIFs". Main thread.
#include "platform/library/PHAsset.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "shell/screens/QNBaseVC.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PHCachingImageManager;
class QNStickerRefListView;
class UIActivityIndicatorView;
class UIButton;
class UIRefreshControl;

class QNGifPickerVC : public QNBaseVC, public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    static constexpr long kGifSizeLimitBytes = 10000000;

    ~QNGifPickerVC() override;
    void viewDidLoad() override;

    void close();
    void openStickerRefListView();
    void updateCollectionView();
    void refreshCollection();
    void didSelectedItem();

    long collectionViewNumberOfItemsInSection(UICollectionView&, long section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView&,
                                                                               NSIndexPath indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) override;

    // Whether a library picture counts as a GIF: its type, or a name ending in upper-case "GIF".
    static bool isGifResource(const std::string& typeIdentifier, const std::string& originalFilename);
    struct GridMetrics {
        int columns;
        double side, spacing, inset;
    };
    static GridMetrics gridMetrics(double width);
    // The refusal notice for a GIF of that many bytes.
    static std::string fileSizeNotice(long long bytes);

    std::function<void(const std::string& path)> didSelectedBlock;

    const std::vector<PHAssetPtr>& phAssets() const { return phAssets_; }
    long selectIndex() const { return selectIndex_; }
    double margin() const { return margin_; }
    const std::shared_ptr<UIView>& bottomBar() const { return bottomBar_; }
    const std::shared_ptr<UIButton>& searchButton() const { return searchButton_; }
    const std::shared_ptr<UICollectionView>& assetsCollectionView() const { return assetsCollectionView_; }
    const std::shared_ptr<UIRefreshControl>& refreshControl() const { return refreshControl_; }
    const std::shared_ptr<QNStickerRefListView>& stickerRefListView() const { return stickerRefListView_; }

private:
    void initTopBar();
    void initBottomBar();
    void loadCollectionView();
    void handleData(const PHAssetPtr& asset, const std::optional<std::string>& data);

    std::vector<PHAssetPtr> phAssets_;
    std::shared_ptr<PHCachingImageManager> imageManager_;
    long selectIndex_ = -1;
    double margin_ = 5;
    std::shared_ptr<UIView> bottomBar_;
    std::shared_ptr<UIButton> searchButton_;
    std::shared_ptr<UICollectionView> assetsCollectionView_;
    std::shared_ptr<UIActivityIndicatorView> activityIndicator_;
    std::shared_ptr<UIRefreshControl> refreshControl_;
    std::shared_ptr<QNStickerRefListView> stickerRefListView_;
};
