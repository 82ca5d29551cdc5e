#pragma once
// The "Video" source of the sound picker: a grid of the library's videos,
// newest first, kept current while the library's folders are read (the
// owner has made sure the library may be read); a tap takes the video's soundtrack out into an M4A file in
// the cache's "audios" folder and reports it through selectedSoundBlock.
//
// A soundtrack is exported once per name ("<file>-<duration>-<creation>.m4a")
// and used again later. The export session writes under a partial name and
// renames only when complete, so a failed or cancelled export leaves nothing
// that a later choice could reuse; a failure says why in an alert. A video
// without sound, or one the library cannot deliver (kept only in the cloud),
// shows "No audio in the video." and reports nothing. Main thread; the
// library's and the export's answers are brought to the main queue.
#include "platform/library/PHAsset.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIView.h"
#include "shell/library/EmptyLibraryNotice.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AVAsset;
class AVAssetExportSession;
class PHCachingImageManager;

class QNVidPicker4AudioView : public UIView,
                              public UICollectionViewDataSource,
                              public UICollectionViewDelegateFlowLayout,
                              public PHPhotoLibraryChangeObserver {
public:
    static std::shared_ptr<QNVidPicker4AudioView> create(CGRect frame);

    void didSelectedItem();
    static std::string getAudioPath();
    static std::string generateSoundFileNameOfVideo(const std::string& videoPath, double durationSeconds,
                                                    int64_t creationSeconds);
    void startExportWithAsset(const std::shared_ptr<AVAsset>& asset, const std::string& path);

    long collectionViewNumberOfItemsInSection(UICollectionView&, long section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView&,
                                                                               NSIndexPath indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) override;
    void photoLibraryDidChange(const PHChange& change) override;

    const std::vector<PHAssetPtr>& phAssets() const { return phAssets_; }
    const std::shared_ptr<UICollectionView>& assetsCollectionView() const { return assetsCollectionView_; }
    long selectIndex() const { return selectIndex_; }
    void setSelectIndex(long index) { selectIndex_ = index; }
    const std::shared_ptr<AVAssetExportSession>& exportSession() const { return exportSession_; }
    const std::string& selectedSoundFileURL() const { return selectedSoundFileURL_; }
    // How many soundtrack exports were started (tests).
    int exportCount() const { return exportCount_; }

    std::function<void(const std::string& url)> selectedSoundBlock;

private:
    explicit QNVidPicker4AudioView(CGRect frame) : UIView(frame) {}
    void loadCollectionView();
    void fetchLibraryVideos();
    void exportCompleted(const std::shared_ptr<AVAssetExportSession>& session);
    void report(const std::string& url);

    std::vector<PHAssetPtr> phAssets_;
    std::shared_ptr<UICollectionView> assetsCollectionView_;
    std::shared_ptr<PHCachingImageManager> imageManager_;
    long selectIndex_ = -1;
    std::shared_ptr<AVAssetExportSession> exportSession_;
    std::string selectedSoundFileURL_;
    int exportCount_ = 0;
    EmptyLibraryNotice emptyNotice_;
};
