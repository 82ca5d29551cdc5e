#pragma once
// The picture of the GL splice: draws a spliced line of clips (videos and
// stills) with a transition effect in each overlap, on the shared
// image-processing context, into its own GL layer or into a file.
//
// - Every frame is looked up at a line time (sectionInfoAtTime): an effect
//   whose window holds the time wins (progress 0 at its start, 1 at its
//   end); otherwise the first clip holding it, so a boundary shared by two
//   clips shows the earlier one; none outside the line.
// - Three ways to a frame: renderAtTime (playback: each clip read forward by
//   its own asset reader from where the clock entered it, frames turned by
//   the clip's orientation and held until due), seek (the exact frame,
//   captured upright) and exportFrameAtTime (the same frames at videoSize,
//   appended to the export's writer). Every clip is stretched to the
//   picture's size. seek on an empty line clears the picture. An upright
//   clip of the picture's size reaches the export's writer as decoded
//   (video-range NV12) outside transitions, and its transitions read on
//   from the same decoder; GL draws only the transitions and other clips.
// - Export: setupAssetWriter starts a file at exportPath, exportFrameAtTime
//   appends a frame, finishWriter (after the last frame, on the exporting
//   thread) completes it; on the main queue exportEndedBlock runs, then
//   didWrittenBlock with the path for a file that holds frames, or
//   didFailedBlock with the reason. cancelWriter drops the file; neither
//   block runs for that export. A frame of one export never reaches the
//   writer of the next.
// - A frame's GL work runs in one section of the shared context, so playback
//   on the main thread, the export thread and clearAll never draw at once.
//   clearAll leaves export mode and frees the GL objects; the next draw
//   makes them again.
// Main thread, except exportFrameAtTime and finishWriter (one thread at a
// time: the player's export queue).
#include "platform/gl/CVOpenGLESTextureCache.h"
#include "platform/foundation/NSError.h"
#include "platform/media/CMTime.h"
#include "platform/ui/UIView.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AVAsset;
class AVAssetImageGenerator;
class AVAssetReader;
class CAEAGLLayer;
class GLProgram;
class QNAssetSectionInfo;
class QNGLTransWriter;
class QNSectionInfo;
class QNTransSectionInfo;
class UIImage;

class QNGLTransVideoView : public UIView {
public:
    explicit QNGLTransVideoView(CGRect frame);
    ~QNGLTransVideoView() override;

    // --- Sizes -------------------------------------------------------------
    CGSize videoSize() const;
    void setVideoSize(CGSize size);
    CGSize displayedVideoSize() const;
    // The view's pixel size, or videoSize when that is narrower.
    CGSize getMinDisplayedSize() const;

    // --- The line ----------------------------------------------------------
    std::vector<std::shared_ptr<QNAssetSectionInfo>> allAssetSectionInfos;
    std::vector<std::shared_ptr<QNTransSectionInfo>> allTransSectionInfos;
    double totalTime = 0;
    double currTime() const { return currTime_.load(); }
    // Sets currTime and answers the clip or effect there, or none.
    std::shared_ptr<QNSectionInfo> sectionInfoAtTime(double seconds);

    // --- Playback and scrubbing (main thread) ------------------------------
    void renderAtTime(double seconds);
    void seek(double seconds);
    // A started reader of the asset's last video track from the time (clamped
    // to the asset) to its end, BGRA frames; none when reading cannot start.
    static std::shared_ptr<AVAssetReader> createVideoReader(const std::shared_ptr<AVAsset>& asset, CMTime time);
    // How the render path waits for a frame that is not yet due.
    std::function<void(double seconds)> sleeper;

    // --- Export ------------------------------------------------------------
    std::string exportPath;
    std::function<void(const std::string& path)> didWrittenBlock;
    std::function<void(const NSErrorPtr& error)> didFailedBlock;
    std::function<void()> exportEndedBlock;
    bool setupAssetWriter(NSErrorPtr* error);
    // True when the frame was appended.
    bool exportFrameAtTime(double seconds);
    void finishWriter();
    void cancelWriter();
    bool exportingVideo() const { return exportingVideo_.load(); }

    void clearAll();

    // --- Drawing helpers (any thread, inside the caller's GL section) ------
    // Copies the source into the target, turned by the UIImageOrientation
    // code (mirrored vertically as well when flipped); the target's texture,
    // drawn and owned by the caller.
    CVOpenGLESTextureRef preHandleImageBuffer(const CVPixelBufferRef& source, const CVPixelBufferRef& target,
                                              int64_t orientation, bool flip);

    const std::shared_ptr<CAEAGLLayer>& glLayer() const { return glLayer_; }
    // Frames presented on screen since the view was made.
    long displayedFrames() const { return displayedFrames_; }

private:
    struct ExportRun;
    CVOpenGLESTextureRef copyTexture(GLuint source, const CVPixelBufferRef& target, int64_t orientation, bool flip);
    CVOpenGLESTextureRef frameTexture(const CVPixelBufferRef& source, int64_t orientation, bool flip);
    CVPixelBufferRef newFrameBuffer(CGSize size);
    bool initCommonProgram();
    bool initTransProgramWithFragShaderString(const std::string& fragmentShader);
    bool initializeRenderBuffers();
    bool bindOnScreen();
    void present();
    void display(const CVOpenGLESTextureRef& texture);
    bool drawTrans(const QNTransSectionInfo& section, const CVOpenGLESTextureRef& from, const CVOpenGLESTextureRef& to,
                   double progress, CGSize resolution);
    void displayTrans(const QNTransSectionInfo& section, const CVOpenGLESTextureRef& from,
                      const CVOpenGLESTextureRef& to);
    double progressOf(const QNTransSectionInfo& section) const;

    // The frames of the three paths, as textures of buffers of displayedVideoSize.
    CVPixelBufferRef nextSampleOf(QNAssetSectionInfo& clip, double* lineTime);
    void waitUntilDue(double lineTime);
    CVOpenGLESTextureRef renderSide(QNAssetSectionInfo& clip);
    CVOpenGLESTextureRef capturedSide(const QNAssetSectionInfo& clip, bool flip, ExportRun* run);
    CVPixelBufferRef capturedFrame(const QNAssetSectionInfo& clip, ExportRun* run);
    CVPixelBufferRef plainFrame(const QNAssetSectionInfo& clip, ExportRun& run);
    static CVPixelBufferRef bgraCopy(const CVPixelBufferRef& frame, ExportRun& run);
    CVPixelBufferRef stillBuffer(const QNAssetSectionInfo& clip);
    static int64_t stillOrientation(const QNAssetSectionInfo& clip);
    CVPixelBufferRef exportFrame(const std::shared_ptr<QNSectionInfo>& section, ExportRun& run);
    std::shared_ptr<ExportRun> currentRun() const;

    std::shared_ptr<CAEAGLLayer> glLayer_;
    CVOpenGLESTextureCacheRef textureCache_;
    GLuint onScreenFrameBuffer_ = 0;
    GLuint renderBuffer_ = 0;
    GLint width_ = 0;
    GLint height_ = 0;
    GLuint offScreenFrameBuffer_ = 0;
    std::shared_ptr<GLProgram> commonProgram_;
    std::shared_ptr<GLProgram> transProgram_;
    long displayedFrames_ = 0;

    mutable std::mutex mutex_;
    CGSize videoSize_ = CGSizeZero;
    CGSize displayedVideoSize_ = CGSizeZero;
    std::shared_ptr<ExportRun> exportRun_;
    CVPixelBufferPoolRef framePool_;
    // A photo's pixels, read by every frame it shows in: made once while its
    // clip holds the image (the map's own reference keeps the key unique).
    std::map<std::shared_ptr<const UIImage>, CVPixelBufferRef> stills_;
    std::atomic<double> currTime_{0};
    std::atomic<bool> exportingVideo_{false};
};
