#pragma once
// The full-screen picker of transition effects: one live preview tile per
// catalogue record, captioned with its index. A tap makes (once) the
// `selectedTransInfo` from the record, stops every preview and, 0.3 s later
// on the main queue, hands it to `didSelectedBlock` and closes the picker;
// without a block it only closes. Cancel closes without calling the block.
// An unreadable catalogue shows an empty grid. Made by name
// ("QNTransPickerVC") through ClassRegistry<UIViewController>. Main thread.
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "shell/screens/QNBaseVC.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

class QNTransInfo;

class QNTransPickerVC : public QNBaseVC, public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    ~QNTransPickerVC() override;
    void viewDidLoad() override;

    void back();
    // Stops the preview of every visible tile.
    void stopAll();

    long collectionViewNumberOfItemsInSection(UICollectionView&, long section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView&,
                                                                               NSIndexPath indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) override;

    // The grid on a view of width W: columns, gap and tile side.
    static int columnCount(double viewWidth);
    static double gap(double viewWidth);
    static double itemSide(double viewWidth);

    std::function<void(const std::shared_ptr<QNTransInfo>&)> didSelectedBlock;
    const std::shared_ptr<const nlohmann::json>& allTransInfos() const { return allTransInfos_; }
    const std::shared_ptr<QNTransInfo>& selectedTransInfo() const { return selectedTransInfo_; }
    const std::shared_ptr<UICollectionView>& myCollectionView() const { return myCollectionView_; }

private:
    void initCollectionView();

    std::shared_ptr<const nlohmann::json> allTransInfos_;
    std::shared_ptr<QNTransInfo> selectedTransInfo_;
    std::shared_ptr<UICollectionView> myCollectionView_;
};

// Registers the picker by name; safe to call more than once.
void QNRegisterTransPicker();
