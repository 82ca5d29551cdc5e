#pragma once
// A phone window for the picker tests, and an image manager that holds its
// answers back until the test releases them, in any order.
#include "platform/graphics/UIImage.h"
#include "platform/library/PHImageManager.h"
#include "platform/ui/ExternalLauncher.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "shell/library/PPAssetGridViewCell.h"
#include "tests/support/library/LibraryFixture.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace quillon::test {

struct PickerPhone {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    UIDriver driver{window};
    std::shared_ptr<UIViewController> home = std::make_shared<UIViewController>();
    std::shared_ptr<UINavigationController> navigation = UINavigationController::create(home);
    PickerPhone() {
        home->view()->setBackgroundColor(UIColor::blackColor());
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }
    ~PickerPhone() { ProgressHUD::dismiss(); }
    // Turns the loop until the condition holds: thumbnails come from workers,
    // which a crowded machine may hold up for long; two minutes is a hang guard.
    bool settle(const std::function<bool()>& condition) { return driver.runUntil(condition, 120); }
};

// The grid cells on screen, in item order.
inline std::vector<std::shared_ptr<PPAssetGridViewCell>> gridCells(UICollectionView& grid) {
    std::vector<std::pair<long, std::shared_ptr<PPAssetGridViewCell>>> byItem;
    for (const auto& cell : grid.visibleCells())
        if (auto path = grid.indexPathForCell(*cell))
            byItem.push_back({path->item(), std::static_pointer_cast<PPAssetGridViewCell>(cell)});
    std::sort(byItem.begin(), byItem.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::shared_ptr<PPAssetGridViewCell>> cells;
    for (auto& [item, cell] : byItem) cells.push_back(cell);
    return cells;
}

inline bool allThumbnailsShown(UICollectionView& grid) {
    auto cells = gridCells(grid);
    return !cells.empty() && std::all_of(cells.begin(), cells.end(), [](const auto& c) { return c->imageView()->image() != nullptr; });
}

// Answers image requests only when told; every asset gets its own 1-pixel-wide
// picture whose width in pixels is its position in `order` + 1, so a cell's
// picture says which asset it was made for.
class HeldImageManager : public PHCachingImageManager {
public:
    struct Pending {
        PHAssetPtr asset;
        ImageHandler handler;
    };
    std::vector<std::string> order;

    PHImageRequestID requestImageForAsset(const PHAssetPtr& asset, CGSize, PHImageContentMode,
                                          const PHImageRequestOptions&, ImageHandler handler) override {
        std::lock_guard lock(mutex_);
        pending_.push_back({asset, std::move(handler)});
        return PHImageRequestID(pending_.size());
    }
    size_t pendingCount() {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }
    // Answers the pending requests, newest first or oldest first.
    void releaseAll(bool newestFirst) {
        std::vector<Pending> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(pending_);
        }
        if (newestFirst) std::reverse(taken.begin(), taken.end());
        for (auto& request : taken) request.handler(imageFor(request.asset->localIdentifier()), PHImageResultInfo{});
    }
    size_t widthFor(const std::string& identifier) const {
        auto at = std::find(order.begin(), order.end(), identifier);
        return size_t(at - order.begin()) + 1;
    }

private:
    std::shared_ptr<const UIImage> imageFor(const std::string& identifier) {
        const size_t width = widthFor(identifier);
        std::vector<uint8_t> pixels(width * 4, 255);
        return UIImage::imageWithCGImage(CGImage::createWithBGRAPixels(width, 1, pixels));
    }
    std::mutex mutex_;
    std::vector<Pending> pending_;
};

}  // namespace quillon::test
