#pragma once
// The GIF frame editor: every imported frame as a numbered thumbnail (at most
// 300 px) in a scrolling grid of 80-point-or-wider columns. A single tap
// leaves a frame out or takes it back, a double tap replaces its picture with
// a library photo (taking a removed frame back), and the thinning button
// cycles through fixed patterns (odd, every third from the first, all, even,
// ...), each replacing every earlier mark. The title counts kept frames
// against all frames, and counts up while the grid fills on a background
// queue; done and thinning wait until it is full.
//
// Done with at least one kept frame writes the marks into the records and
// each replaced picture over its frame file (PNG, keeping the ".jpg" name),
// hands the kept files to onDidEditedBlock and closes; with none kept nothing
// is written and the editor stays. Cancel closes without writing anything.
// Main thread.
#include "shell/screens/QNBaseVC.h"
#include "tools/timeline/gif/QNGifFrameInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QNGifFrameImageView;
class UIButton;
class UIImage;
class UIScrollView;

class QNGifFrameEditVC : public QNBaseVC {
public:
    void viewDidLoad() override;

    void initView();
    void initTopToolbar();
    void initFrameView();
    void loadFrameView();
    void updateFrameInfo(long kept, long total);
    void singleTapFrameImageView(QNGifFrameImageView& cell);
    void randomChange();
    void resetAllFrameImages(int divisor, int remainder);
    void selectImage(QNGifFrameImageView& cell);
    void handleNewImage(const std::shared_ptr<const UIImage>& image);
    void back();
    void done();
    // True when the list was rebuilt with at least one kept frame (and written).
    bool resetEditedImageFilePaths();

    // The image itself when both sides are at most 300 pixels, else a copy
    // whose longer side is 300, its aspect kept (nearest pixel, at least 1).
    static std::shared_ptr<const UIImage> scaleFrameImage(const std::shared_ptr<const UIImage>& image);
    // The grid for a view `width` points wide: columns and cell side.
    struct GridMetrics {
        int columns = 1;
        float side = 0;
    };
    static GridMetrics gridMetrics(double width);

    // --- Data model ---------------------------------------------------------
    const std::vector<QNGifFrameInfoPtr>& orginalAllGifFrameInfo() const { return orginalAllGifFrameInfo_; }
    void setOrginalAllGifFrameInfo(std::vector<QNGifFrameInfoPtr> infos) { orginalAllGifFrameInfo_ = std::move(infos); }
    const std::vector<std::string>& editedImageFilePaths() const { return editedImageFilePaths_; }
    void setEditedImageFilePaths(std::vector<std::string> paths) { editedImageFilePaths_ = std::move(paths); }
    std::function<void(QNGifFrameEditVC&)> onDidEditedBlock;
    int64_t currTotalFrameCount() const { return currTotalFrameCount_; }
    int randomMode() const { return randomMode_; }
    const std::shared_ptr<UIScrollView>& bodyView() const { return bodyView_; }
    const std::shared_ptr<UIView>& bodyMaskView() const { return bodyMaskView_; }
    const std::shared_ptr<UIButton>& randomBtn() const { return randomBtn_; }
    std::shared_ptr<UIButton> doneButton() const;
    const std::vector<std::shared_ptr<QNGifFrameImageView>>& cells() const { return cells_; }
    const std::shared_ptr<QNGifFrameImageView>& currFrameImageView() const { return currFrameImageView_; }
    std::string titleText() const;

private:
    void addCell(size_t index, const std::shared_ptr<const UIImage>& thumbnail);

    std::vector<QNGifFrameInfoPtr> orginalAllGifFrameInfo_;
    std::vector<std::string> editedImageFilePaths_;
    int64_t currTotalFrameCount_ = 0;
    int randomMode_ = 1;
    std::shared_ptr<UIScrollView> bodyView_;
    std::shared_ptr<UIView> bodyMaskView_;
    std::shared_ptr<UIButton> randomBtn_;
    std::shared_ptr<QNGifFrameImageView> currFrameImageView_;
    std::vector<std::shared_ptr<QNGifFrameImageView>> cells_;
    GridMetrics grid_;
};
