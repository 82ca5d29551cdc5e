#pragma once
// The Particle tool: a template chosen from live previews lays its particle
// system over a time section of the video; its texture (shipped or a photo),
// motion and colour are tuned on the running emitter while the preview
// plays; done exports the section with the particles and the rest upright.
//
// - The screen's particle filter is made with the first template and kept;
//   each template replaces only its emitter, in units of the on-screen
//   picture's points. A new source (Again) binds the kept filter, emitter
//   and all, to the new source's rotation and frame rate.
// - The emitter restarts when the section editing ends, when playback ends
//   and before the export; the export drains the preview first, so the
//   preview never steps the emitter the export draws.
// - Without a template the preview shows the plain source and done only says
//   "no particle effect".
// - The pool size is changed with the player stopped and started again.
// Main thread; the filter draws on the compositor's rendering queue.
#include "tools/common/QNToolFrameVC.h"

class QNParticleFilter;
class QNParticleMotionView;
class QNParticleColorView;
class QNTexImgPickerView;
class UIImage;

class QNParticleVC : public QNToolFrameVC {
public:
    void setupConfig() override;
    void initView() override;
    std::vector<ToolButton> toolButtons() override;
    bool hasTimeSection() const override { return true; }
    void buildComposition() override;
    void didFinishedPlay(const std::shared_ptr<AVPlayer>&) override;

    static std::shared_ptr<QNParticleFilter> getCurrParticleFilter();
    void openPartiType(const UIView& button);
    void updateParticle(const std::string& path);
    void buildFilter();
    void openTexConfig(const UIView& button);
    void openMotionConfig(const UIView& button);
    void openColorConfig(const UIView& button);
    void openPhoto();
    // A picked photo, its longer side brought down to 100 points.
    void didPickPhoto(const std::shared_ptr<const UIImage>& image);
    static CGSize textureSizeForPhoto(CGSize photo);
    void resetParticleEmitter();
    void exportVideo();

    const std::string& particleInfo() const { return particleInfo_; }
    const std::shared_ptr<QNParticleFilter>& particleFilter() const { return particleFilter_; }
    const std::shared_ptr<QNParticleMotionView>& particleMotionView() const { return particleMotionView_; }
    const std::shared_ptr<QNParticleColorView>& particleColorView() const { return particleColorView_; }
    const std::shared_ptr<QNTexImgPickerView>& texImgPickerView() const { return texImgPickerView_; }

private:
    void initPlayerView();
    void removePanels();
    CGRect panelFrame();
    void handOverEmitter(const std::function<void(const std::shared_ptr<class ParticleEmitter>&)>& take);

    std::string particleInfo_;
    std::shared_ptr<QNParticleFilter> particleFilter_;
    std::shared_ptr<QNParticleMotionView> particleMotionView_;
    std::shared_ptr<QNParticleColorView> particleColorView_;
    std::shared_ptr<QNTexImgPickerView> texImgPickerView_;
    std::shared_ptr<class AVAsset> boundSource_;
};
