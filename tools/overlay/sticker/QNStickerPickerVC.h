#pragma once
// The full-screen page of shipped stickers ("qn_stickers" bundle, in natural
// file-name order) in a horizontally scrolling grid, with a "Photo" button
// that opens the library's stills picker. A choice goes to didSelectedBlock;
// a shipped sticker closes the page, a photo closes the library picker and
// the page at once. Cancel closes it without a choice. An entry that is not a
// readable picture shows nothing and a tap on it is ignored. Main thread.
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "shell/screens/QNBaseVC.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIImage;

class QNStickerPickerVC : public QNBaseVC, public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    using SelectedBlock = std::function<void(const std::shared_ptr<const UIImage>&)>;

    void viewDidLoad() override;
    void initView();
    void initTopToolbar();
    void initBottomBar();
    void initCollectionView();
    static std::vector<std::string> getAllStickerFilePath();
    void openPhoto();
    void back();
    void selectSticker(const std::shared_ptr<const UIImage>& image);

    long collectionViewNumberOfItemsInSection(UICollectionView&, long section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView&,
                                                                               NSIndexPath indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) override;

    // Columns across a view of that width and the side of a cell.
    static int columnCount(double viewWidth);
    static double cellSide(double viewWidth, double spacing);

    SelectedBlock didSelectedBlock;
    const std::vector<std::string>& allStickerFilePath() const { return allStickerFilePath_; }
    const std::shared_ptr<UICollectionView>& myCollectionView() const { return myCollectionView_; }
    const std::shared_ptr<UIView>& bottomBar() const { return bottomBar_; }
    const std::shared_ptr<UIButton>& photoButton() const { return photoButton_; }
    const std::shared_ptr<const UIImage>& selectedImage() const { return selectedImage_; }
    double margin() const { return margin_; }

private:
    double margin_ = 5;
    std::vector<std::string> allStickerFilePath_;
    std::shared_ptr<UICollectionView> myCollectionView_;
    std::shared_ptr<UIView> bottomBar_;
    std::shared_ptr<UIButton> photoButton_;
    std::shared_ptr<const UIImage> selectedImage_;
};
