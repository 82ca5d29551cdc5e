#pragma once
// The full-screen grid of shipped particle templates, each a live preview
// captioned with its position. A 50 ms timer on the main run loop steps and
// draws every visible preview by 1/30 s (first at once when the screen comes
// on) while the screen is shown. A tap marks the cell, stops the timer and,
// half a second later on the main queue (so the marked cell is drawn), hands
// the template's path to didSelectedBlock and closes the screen. Cancel runs
// didCancelledBlock and closes it. Main thread.
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "shell/screens/QNBaseVC.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class NSTimer;

class QNParticlesPickerVC : public QNBaseVC,
                            public UICollectionViewDataSource,
                            public UICollectionViewDelegateFlowLayout {
public:
    ~QNParticlesPickerVC() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void initView();
    void initTopToolbar();
    void initCollectionView();
    void loadTimer();
    void stopTimer();
    void playAll();
    void cancel();

    long collectionViewNumberOfItemsInSection(UICollectionView&, long section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView&,
                                                                               NSIndexPath indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) override;

    // Columns, margin and cell side of the grid on a view of that width.
    static int columnCount(double viewWidth);
    static double gridMargin(double viewWidth);
    static double cellSide(double viewWidth);

    std::function<void(const std::string&)> didSelectedBlock;
    std::function<void()> didCancelledBlock;
    const std::vector<std::string>& allParticleInfos() const { return allParticleInfos_; }
    const std::string& selectedParticleInfo() const { return selectedParticleInfo_; }
    const std::shared_ptr<UICollectionView>& myCollectionView() const { return myCollectionView_; }
    bool timerRunning() const { return timer_ != nullptr; }
    // Timer firings since the screen was made.
    long timerFirings() const { return timerFirings_; }

private:
    std::vector<std::string> allParticleInfos_;
    std::string selectedParticleInfo_;
    std::shared_ptr<UICollectionView> myCollectionView_;
    std::shared_ptr<NSTimer> timer_;
    long timerFirings_ = 0;
};
