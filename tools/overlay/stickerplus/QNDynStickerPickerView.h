#pragma once
// The Sticker+ panel of shipped animated stickers ("qn_d_stickers" bundle):
// a top bar with a "GIF" button (asks for the GIF picker) and a close
// button, over two rows of square cells that scroll sideways, each playing
// its sticker's frames, shrunk by the panel's one `scale` (0.5, lowered by
// the last cover larger than 100 points and kept for every later cell).
//
// Each file is split into frames the first time its cell shows (reused
// afterwards). A choice calls didSelectedBlock with the cell's cover and
// frames folder and hides the panel; hiding moves it out of sight to the
// left and keeps its scroll position and selection. The grid sets the
// panel's height, keeping its bottom edge. Main thread.
#include "platform/graphics/UIImage.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "shell/library/QNBaseView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIButton;

class QNDynStickerPickerView : public QNBaseView,
                               public UICollectionViewDataSource,
                               public UICollectionViewDelegateFlowLayout {
public:
    using SelectedBlock = std::function<void(const UIImagePtr& cover, const std::string& dir)>;

    explicit QNDynStickerPickerView(CGRect frame);
    // Constructs and builds the bars and the grid.
    static std::shared_ptr<QNDynStickerPickerView> create(CGRect frame);

    void initView();
    void initTopbar();
    void initCollectionView();
    void hiddenView(bool hidden);
    void closeView();
    void willOpenPhoto();
    void selectSticker(const UIImagePtr& image, const std::string& dir);

    long collectionViewNumberOfItemsInSection(UICollectionView&, long section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView&,
                                                                               NSIndexPath indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) override;

    // Columns in sight and the side of a cell for a panel width.
    static int columnCount(double width);
    static double itemSide(double width, double spacing);

    SelectedBlock didSelectedBlock;
    std::function<void()> willOpenPhotoBlock;

    double margin() const { return margin_; }
    double spacing() const { return spacing_; }
    double rowHeight() const { return rowHeight_; }
    double itemW() const { return itemW_; }
    double scale() const { return scale_; }
    const std::vector<std::string>& allDynStickerPath() const { return allDynStickerPath_; }
    const std::string& selectedStickerDir() const { return selectedStickerDir_; }
    const std::shared_ptr<UIView>& topBar() const { return topBar_; }
    const std::shared_ptr<UIButton>& gifButton() const { return gifButton_; }
    const std::shared_ptr<UIButton>& closeButton() const { return closeButton_; }
    const std::shared_ptr<UICollectionView>& myCollectionView() const { return myCollectionView_; }

private:
    double margin_ = 5;
    double spacing_ = 5;
    double rowHeight_ = 50;
    double itemW_ = 0;
    double scale_ = 0.5;
    std::vector<std::string> allDynStickerPath_;
    std::string selectedStickerDir_;
    std::shared_ptr<UIView> topBar_;
    std::shared_ptr<UIButton> gifButton_;
    std::shared_ptr<UIButton> closeButton_;
    std::shared_ptr<UICollectionView> myCollectionView_;
};
