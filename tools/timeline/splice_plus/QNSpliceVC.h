#pragma once
// The Splice+ tool: joins up to six clips, videos and photos, one after
// another, with a transition effect at any joint.
//
// - The strip under the player holds a tile per clip (the source first; each
//   with a delete button) and the add tile, which opens the video-and-photo
//   picker and hides at six clips. Between two tiles an effect button opens
//   the transition picker; "nothing" makes the joint a cut again.
// - Every change lays the time line out again (QNSpliceTimeline), rebuilds
//   the composition and restarts the preview from the start. Own parts play
//   on the main track, overlaps on the outgoing and incoming tracks with both
//   clips' sound; QNSpliceCompositor draws every frame through the current
//   filter, a QNSpliceFilter bound to the source's display size.
// - A photo is redrawn at the output size and written, off the main thread,
//   as a 0.5 s still-clip file "<sequnce>.mp4" in the cache's "vidByImg"
//   folder; the composition uses only finished files, repeated to the
//   still's length (black until its file is there). The folder is emptied
//   when the tool goes away.
// - Done with no clip left tells the user so and writes nothing; otherwise it
//   exports the composition through the base (no audio mix).
// Main thread.
#include "tools/timeline/splice_plus/QNSpliceStripVC.h"

#include <memory>
#include <vector>

class AVMutableComposition;
class AVMutableCompositionTrack;
class AVMutableVideoComposition;
class UIImage;

class QNSpliceVC : public QNSpliceStripVC {
public:
    ~QNSpliceVC() override;
    void viewDidLoad() override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void stopSomething() override;

    void addVideo(const std::shared_ptr<AVAsset>& asset) override;
    void addImage(const std::shared_ptr<const UIImage>& image) override;

    // --- Time line, preview and export -------------------------------------
    void updateAllSectionInfo() override;
    void updatePlayerView();
    void buildComposition();
    void exportVideo();

    const std::shared_ptr<AVMutableComposition>& composition() const { return composition_; }
    const std::shared_ptr<AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    // Photos whose still-clip file is still being written.
    int pendingStillClips() const { return pendingStillClips_; }

private:
    void initView();
    void initPlayerView();
    void writeStillClip(const std::shared_ptr<QNAssetSectionInfo>& clip, const std::shared_ptr<const UIImage>& image);
    // Lays the clip's finished still-clip file into the track over
    // [atTime, atTime + length), repeated; nothing while it is unwritten.
    void addImageAssetSection(const QNAssetSectionInfo& clip, std::shared_ptr<AVMutableCompositionTrack>& track,
                              CMTime atTime, CMTime length);

    int pendingStillClips_ = 0;
    std::shared_ptr<AVMutableComposition> composition_;
    std::shared_ptr<AVMutableVideoComposition> videoComposition_;
};
