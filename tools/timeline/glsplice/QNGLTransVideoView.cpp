/*
 * Turns a line time into a picture by finding the clip or effect there, fetching pixels, drawing
 * them with GL into pooled BGRA buffers, and then presenting them or handing them to a writer. The
 * lookup stores the time in currTime_, which the frame sources and progressOf read, so it has to
 * come first. Playback and seek share the drawing helpers with export; they differ in where frames
 * come from and which way up they are drawn. mutex_ guards the sizes, the buffer pool, the stills
 * and the current run, while GL objects are made on first use inside a section of the shared
 * context.
 */
#include "tools/timeline/glsplice/QNGLTransVideoView.h"

#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLContext.h"
#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/animation/CAEAGLLayer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/gl/GLProgram.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/CVPixelBufferPoolEnsure.h"
#include "platform/media/PixelConversion.h"
#include "platform/media/VideoTrackDecoder.h"
#include "platform/ui/UIScreen.h"
#include "tools/timeline/glsplice/QNGLTransWriter.h"
#include "tools/timeline/transitions/QNTransSectionInfo.h"
#include "tools/timeline/transitions/QNTranstionUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

// Passes positions through untouched, so a quad in clip space fills whatever framebuffer is bound
// and the picture is stretched to it.
const char* const kCopyVertexShader =
    "attribute vec4 position; attribute vec4 inputTextureCoordinate; varying vec2 textureCoordinate; "
    "void main() { gl_Position = position; textureCoordinate = inputTextureCoordinate.xy; }";
const char* const kCopyFragmentShader =
    "precision highp float; varying highp vec2 textureCoordinate; uniform sampler2D inputImageTexture; "
    "void main() { gl_FragColor = texture2D(inputImageTexture, textureCoordinate); }";

// One s,t pair for each corner of the triangle strip, with no turn or mirroring. The display path
// can use these because renderSide and capturedSide have already drawn its textures flipped.
constexpr GLfloat kUprightCoordinates[8] = {0, 0, 1, 0, 0, 1, 1, 1};

// An invalid or indefinite time gives NaN or infinity here and is read as 0. A transition with
// such a duration therefore counts as having no length, and the lookup passes over it.
double seconds(CMTime time) {
    const double value = CMTimeGetSeconds(time);
    return std::isfinite(value) ? value : 0;
}

// A program that already reports itself initialized is returned as it is, so callers may ask for
// the same shaders on every frame. Attributes are added before linking because GL applies
// attribute bindings only at link time. A failed link logs and gives null, which callers must
// check.
std::shared_ptr<GLProgram> linkedProgram(const std::string& vertex, const std::string& fragment,
                                         std::initializer_list<const char*> attributes) {
    auto program = QNGLContext::sharedImageProcessingContext()->programForVertexShaderString(vertex, fragment);
    if (program && !program->initialized()) {
        for (const char* attribute : attributes) program->addAttribute(attribute);
        if (!program->link()) {
            PPOpenGLHandler::printProgramLog(*program);
            return nullptr;
        }
    }
    return program;
}

}  // namespace

// What one export needs beyond the view: its writer and one image generator
// per clip, read forward.
struct QNGLTransVideoView::ExportRun {
    std::shared_ptr<QNGLTransWriter> writer;
    // Keyed by the clip's address, which does not keep the clip alive: a clip must stay in place
    // for as long as the run uses its entry. Entries are made on the first frame that needs them.
    std::map<const QNAssetSectionInfo*, std::shared_ptr<AVAssetImageGenerator>> generators;
    // Clips shown between transitions, read in the encoder's layout; empty
    // for a clip that must be drawn (turned, or not of the picture's size).
    std::map<const QNAssetSectionInfo*, std::unique_ptr<VideoTrackDecoder>> plainDecoders;
    CVPixelBufferPoolRef bgraPool;  // their frames as the transition draws them
};

QNGLTransVideoView::QNGLTransVideoView(CGRect frame) : UIView(frame) {
    // Set before anything is measured: the layer's contents scale and getMinDisplayedSize below
    // both read this factor.
    setContentScaleFactor(UIScreen::mainScreen()->scale());
    glLayer_ = CAEAGLLayer::layer();
    glLayer_->setFrame(CGRectMake(0, 0, frame.size.width, frame.size.height));
    glLayer_->setContentsScale(contentScaleFactor());
    layer()->addSublayer(glLayer_);
    sleeper = [](double wait) { NSThreadSleepForTimeInterval(wait); };
    // videoSize_ is still zero at this point, so this is the view's own pixel size.
    displayedVideoSize_ = getMinDisplayedSize();
    auto section = QNGLContext::useImageProcessingContext();
    textureCache_ = QNGLContext::sharedImageProcessingContext()->coreVideoTextureCache();
}

QNGLTransVideoView::~QNGLTransVideoView() {
    // The run is detached and its writer cancelled before the GL objects go. A completion still
    // queued by finishWriter holds only a weak reference and finds no view.
    cancelWriter();
    clearAll();
}

// --- Sizes ----------------------------------------------------------------

CGSize QNGLTransVideoView::videoSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return videoSize_;
}

void QNGLTransVideoView::setVideoSize(CGSize size) {
    std::lock_guard<std::mutex> lock(mutex_);
    videoSize_ = size;
}

CGSize QNGLTransVideoView::displayedVideoSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return displayedVideoSize_;
}

CGSize QNGLTransVideoView::getMinDisplayedSize() const {
    const double scale = contentScaleFactor();
    const CGSize pixels = CGSizeMake(bounds().size.width * scale, bounds().size.height * scale);
    const CGSize video = videoSize();
    // Only widths are compared. A 400x300 view at scale 2 has 800x600 pixels: a 640x360 video
    // gives 640x360, a 1280x720 one gives 800x600. A video size not yet set (width 0) also gives
    // the view's pixels.
    return pixels.width > video.width && video.width > 0 ? video : pixels;
}

// --- Lookup ---------------------------------------------------------------

std::shared_ptr<QNSectionInfo> QNGLTransVideoView::sectionInfoAtTime(double t) {
    // Stored before the search, even if nothing is found: progressOf, capturedFrame, plainFrame,
    // nextSampleOf and waitUntilDue all work from this value instead of taking a time.
    currTime_ = t;
    // Effects are searched before clips because they lie over them. With clips at 0-5 and 4-9 and
    // an effect from 4 lasting 1, the times 4, 4.5 and 5 give the effect, 3.9 the first clip and
    // 5.1 the second.
    for (const auto& trans : allTransSectionInfos) {
        const double begin = seconds(trans->beginCMTimeOfTrans), length = seconds(trans->durationOfCMTime);
        if (length > 0 && begin <= t && t <= begin + length) return trans;
    }
    for (const auto& clip : allAssetSectionInfos)
        if (seconds(clip->beginCMTime) <= t && t <= seconds(clip->endCMTime)) return clip;
    return nullptr;
}

double QNGLTransVideoView::progressOf(const QNTransSectionInfo& section) const {
    const double length = seconds(section.durationOfCMTime);
    // An effect beginning at 4 and lasting 2 gives 0.25 at time 4.5. The value is not clamped; it
    // stays within 0 to 1 because the lookup picked this section for the same time. A zero length
    // gives 0 instead of a division by zero.
    return length > 0 ? (currTime_.load() - seconds(section.beginCMTimeOfTrans)) / length : 0;
}

// --- GL objects -----------------------------------------------------------

bool QNGLTransVideoView::initCommonProgram() {
    // Kept until clearAll. A failed link leaves the pointer null, so the next draw tries again.
    if (!commonProgram_)
        commonProgram_ = linkedProgram(kCopyVertexShader, kCopyFragmentShader, {"position", "inputTextureCoordinate"});
    return commonProgram_ != nullptr;
}

bool QNGLTransVideoView::initTransProgramWithFragShaderString(const std::string& fragmentShader) {
    // Asked for on every draw because neighbouring effects may use different fragment shaders, and
    // the field holds only the one in use now.
    transProgram_ = linkedProgram(kQNTransitionVertexShaderString, fragmentShader, {"position"});
    return transProgram_ != nullptr;
}

bool QNGLTransVideoView::initializeRenderBuffers() {
    glGenFramebuffers(1, &onScreenFrameBuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, onScreenFrameBuffer_);
    glGenRenderbuffers(1, &renderBuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderBuffer_);
    // The layer supplies the storage, so the size can be queried only after this call. Those pixel
    // dimensions become the viewport and the resolution given to on-screen effects.
    QNGLContext::sharedImageProcessingContext()->context()->renderbufferStorage(GL_RENDERBUFFER, glLayer_);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width_);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderBuffer_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
    std::fprintf(stderr, "Failure with framebuffer generation\n");
    glDeleteFramebuffers(1, &onScreenFrameBuffer_);
    glDeleteRenderbuffers(1, &renderBuffer_);
    // Zeroed names make bindOnScreen try the whole setup again at the next draw.
    onScreenFrameBuffer_ = renderBuffer_ = 0;
    return false;
}

bool QNGLTransVideoView::bindOnScreen() {
    if (!onScreenFrameBuffer_ && !initializeRenderBuffers()) {
        std::fprintf(stderr, "Problem initializing OpenGL buffers.\n");
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, onScreenFrameBuffer_);
    // The viewport is state of the shared context, which off-screen draws use at other sizes, so
    // it is set again at every bind.
    glViewport(0, 0, width_, height_);
    return true;
}

void QNGLTransVideoView::present() {
    // presentRenderbuffer shows whichever renderbuffer is bound, so ours is bound first. The count
    // rises only when presenting succeeds.
    glBindRenderbuffer(GL_RENDERBUFFER, renderBuffer_);
    if (QNGLContext::sharedImageProcessingContext()->context()->presentRenderbuffer(GL_RENDERBUFFER)) ++displayedFrames_;
    // Unbound so that a later draw cannot land on the screen's framebuffer by accident. The flush
    // after it lets the cache recycle textures that are no longer in use.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    CVOpenGLESTextureCacheFlush(textureCache_);
}

void QNGLTransVideoView::display(const CVOpenGLESTextureRef& texture) {
    // Without a texture nothing is drawn or presented, so the previous picture stays on screen.
    if (!texture || !bindOnScreen() || !initCommonProgram()) return;
    QNGLContext::setActiveShaderProgram(commonProgram_);
    PPOpenGLHandler::bindTexture(CVOpenGLESTextureGetName(texture), 0);
    glUniform1i(commonProgram_->uniformIndex("inputImageTexture"), 0);
    PPOpenGLHandler::setupVertexAttribArray("position", PPOpenGLHandler::positionQuad(), *commonProgram_);
    PPOpenGLHandler::setupVertexAttribArray("inputTextureCoordinate", kUprightCoordinates, *commonProgram_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    present();
}

bool QNGLTransVideoView::drawTrans(const QNTransSectionInfo& section, const CVOpenGLESTextureRef& from,
                                   const CVOpenGLESTextureRef& to, double progress, CGSize resolution) {
    // The caller must already have bound the framebuffer and set its viewport, as displayTrans and
    // exportFrame do. False means that nothing was drawn.
    if (!section.transInfo || !initTransProgramWithFragShaderString(section.transInfo->fragShaderStr)) return false;
    QNGLContext::setActiveShaderProgram(transProgram_);
    PPOpenGLHandler::bindTexture(CVOpenGLESTextureGetName(from), 0);
    glUniform1i(transProgram_->uniformIndex("from"), 0);
    PPOpenGLHandler::bindTexture(CVOpenGLESTextureGetName(to), 1);
    glUniform1i(transProgram_->uniformIndex("to"), 1);
    glUniform1f(transProgram_->uniformIndex("progress"), static_cast<GLfloat>(progress));
    glUniform2f(transProgram_->uniformIndex("resolution"), static_cast<GLfloat>(resolution.width),
                static_cast<GLfloat>(resolution.height));
    // The effect's own parameters are set after its program is made active, since glUniform calls
    // write to the current program.
    if (!section.transInfo->otherUniforms.is_null())
        PPOpenGLHandler::addUniforms(section.transInfo->otherUniforms, *transProgram_);
    PPOpenGLHandler::setupVertexAttribArray("position", PPOpenGLHandler::positionQuad(), *transProgram_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The second picture was bound to unit 1. Unit 0 is made active again so that code binding a
    // texture without choosing a unit does not hit unit 1.
    glActiveTexture(GL_TEXTURE0);
    return true;
}

void QNGLTransVideoView::displayTrans(const QNTransSectionInfo& section, const CVOpenGLESTextureRef& from,
                                      const CVOpenGLESTextureRef& to) {
    if (!from || !to || !bindOnScreen()) return;
    // The effect reads its position against the size it covers: the screen's.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawTrans(section, from, to, progressOf(section), CGSizeMake(width_, height_));
    present();
}

CVOpenGLESTextureRef QNGLTransVideoView::copyTexture(GLuint source, const CVPixelBufferRef& target,
                                                     int64_t orientation, bool flip) {
    if (!source || !target || !initCommonProgram()) return nullptr;
    // The render target is a texture over the target buffer's own pixels, so drawing into it fills
    // that buffer and no separate copy follows.
    auto destination = PPOpenGLHandler::renderTargetForPixelBuffer(target, textureCache_);
    if (!destination) return nullptr;
    // One framebuffer serves every off-screen draw, with a new texture attached each time.
    // exportFrame uses it too, so anything it has bound is replaced by a call to this method.
    if (!offScreenFrameBuffer_) glGenFramebuffers(1, &offScreenFrameBuffer_);
    if (!PPOpenGLHandler::bindClearedRenderTarget(offScreenFrameBuffer_, destination, target)) return nullptr;
    // The mirroring is folded into the orientation code, so a single draw both turns and flips.
    if (flip) orientation = PPOpenGLHandler::flipImageOrientation(orientation);
    QNGLContext::setActiveShaderProgram(commonProgram_);
    PPOpenGLHandler::bindTexture(source, 0);
    glUniform1i(commonProgram_->uniformIndex("inputImageTexture"), 0);
    PPOpenGLHandler::setupVertexAttribArray("position", PPOpenGLHandler::positionQuad(), *commonProgram_);
    PPOpenGLHandler::setupVertexAttribArray(
        "inputTextureCoordinate", PPOpenGLHandler::textureCoordinatesForImageOrientation(orientation), *commonProgram_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return destination;
}

CVOpenGLESTextureRef QNGLTransVideoView::preHandleImageBuffer(const CVPixelBufferRef& source,
                                                              const CVPixelBufferRef& target, int64_t orientation,
                                                              bool flip) {
    if (!source || !target) return nullptr;
    // seek and exportFrame already hold a section when they get here, while renderSide does not,
    // so sections have to nest.
    auto section = QNGLContext::useImageProcessingContext();
    auto texture = PPOpenGLHandler::textureForPixelBuffer(source, textureCache_);
    if (!texture) return nullptr;
    return copyTexture(CVOpenGLESTextureGetName(texture), target, orientation, flip);
}

CVPixelBufferRef QNGLTransVideoView::newFrameBuffer(CGSize size) {
    const auto width = static_cast<size_t>(size.width), height = static_cast<size_t>(size.height);
    // Playback on the main thread and the export thread both take buffers from this pool.
    std::lock_guard<std::mutex> lock(mutex_);
    // Every frame draws over its whole buffer: reused ones spare a fresh
    // allocation (and its page faults) per frame.
    if (width < 1 || height < 1) {
        // A size below one pixel, such as a video size never set, drops the pool and gives no
        // buffer; preHandleImageBuffer then gives no texture. Fractions are cut, so 640.7 becomes
        // 640.
        framePool_.reset();
        return nullptr;
    }
    // If the pool cannot be set up, a single buffer is made outside it so that the frame can still
    // be drawn.
    if (CVPixelBufferPoolEnsure(framePool_, width, height, kCVPixelFormatType_32BGRA, 4) != kCVReturnSuccess)
        return PPOpenGLHandler::newImagePixelBufferWithSize(size);
    CVPixelBufferRef buffer;
    if (CVPixelBufferPoolCreatePixelBuffer(framePool_, &buffer) != kCVReturnSuccess) return nullptr;
    return buffer;
}

CVOpenGLESTextureRef QNGLTransVideoView::frameTexture(const CVPixelBufferRef& source, int64_t orientation, bool flip) {
    // The source is stretched to this size whatever its own proportions. A null source is allowed
    // and gives a null texture, which lets renderSide pass on a failed still unchecked.
    auto target = newFrameBuffer(displayedVideoSize());
    return preHandleImageBuffer(source, target, orientation, flip);
}

// --- Frame sources --------------------------------------------------------

CVPixelBufferRef QNGLTransVideoView::stillBuffer(const QNAssetSectionInfo& clip) {
    if (!clip.image) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked up by image object, so clips sharing a photo share its pixels. The clean-up below
    // runs only on a miss.
    if (auto found = stills_.find(clip.image); found != stills_.end()) return found->second;
    // Photos no clip holds any more are let go.
    std::erase_if(stills_, [](const auto& entry) { return entry.first.use_count() == 1; });
    auto buffer = PPImageUtils::pixelBufferFromCGImage(clip.image->CGImage());
    // A failed conversion is not remembered, so the next frame tries it again.
    if (buffer) stills_.emplace(clip.image, buffer);
    return buffer;
}

int64_t QNGLTransVideoView::stillOrientation(const QNAssetSectionInfo& clip) {
    // 0 is the code for an upright image.
    return clip.image ? clip.image->imageOrientation() : 0;
}

std::shared_ptr<AVAssetReader> QNGLTransVideoView::createVideoReader(const std::shared_ptr<AVAsset>& asset, CMTime time) {
    if (!asset) return nullptr;
    const auto tracks = asset->tracksWithMediaType(AVMediaTypeVideo);
    if (tracks.empty()) return nullptr;
    const CMTime duration = asset->duration();
    // In a 10 s asset, time 3 reads from 3 to 10, a negative or non-numeric time reads from 0, and
    // time 12 is brought back to 10, leaving an empty range.
    CMTime start = CMTIME_IS_NUMERIC(time) && time > kCMTimeZero ? time : kCMTimeZero;
    if (start > duration) start = duration;
    auto reader = AVAssetReader::assetReaderWithAsset(asset, nullptr);
    if (!reader) return nullptr;
    auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(
        tracks.back(), AVOutputSettings{{kCVPixelBufferPixelFormatTypeKey, kCVPixelFormatType_32BGRA}});
    // The range and the output both have to be in place before startReading; a reader accepts
    // neither afterwards.
    reader->setTimeRange(CMTimeRangeMake(start, duration - start));
    if (reader->canAddOutput(output)) reader->addOutput(output);
    if (reader->startReading()) return reader;
    std::fprintf(stderr, "Error reading at %.3f (start %.3f)\n", CMTimeGetSeconds(time), CMTimeGetSeconds(start));
    return nullptr;
}

CVPixelBufferRef QNGLTransVideoView::nextSampleOf(QNAssetSectionInfo& clip, double* lineTime) {
    // The clock matters only when a reader is opened. While it is still reading, each call takes
    // the next sample whatever the time, so playback advances one frame per call. A reader that
    // has finished or failed is replaced by one starting at the current time.
    if (!clip.videoReader || clip.videoReader->status() != AVAssetReaderStatus::Reading)
        clip.videoReader = createVideoReader(clip.video, clip.getTimeInAsset(currTime_.load()));
    if (!clip.videoReader || clip.videoReader->status() != AVAssetReaderStatus::Reading) return nullptr;
    const auto sample = clip.videoReader->outputs().front()->copyNextSampleBuffer();
    // No sample means the track has ended or reading failed; lineTime is then left unwritten.
    // Otherwise it is the clip's start plus the sample's time: a clip at 4 with a sample at 1.5 is
    // due at 5.5.
    if (!sample) return nullptr;
    *lineTime = seconds(clip.beginCMTime) + seconds(CMSampleBufferGetOutputPresentationTimeStamp(sample));
    return CMSampleBufferGetImageBuffer(sample);
}

void QNGLTransVideoView::waitUntilDue(double lineTime) {
    // A frame due at 5.50 when the clock says 5.46 waits 0.04 s. A late frame gives a negative
    // wait and goes on at once; it is not dropped.
    const double wait = lineTime - currTime_.load();
    if (wait > 0 && sleeper) sleeper(wait);
}

CVOpenGLESTextureRef QNGLTransVideoView::renderSide(QNAssetSectionInfo& clip) {
    // A still has no frame times, so it is drawn at once with no wait.
    if (!clip.video) return frameTexture(stillBuffer(clip), stillOrientation(clip), true);
    double due = 0;
    const auto frame = nextSampleOf(clip, &due);
    if (!frame) return nullptr;
    // Drawn before the wait, so the GL work is done by the time the frame is due and no section is
    // held during the sleep.
    auto texture = frameTexture(frame, clip.orientation, true);
    waitUntilDue(due);
    return texture;
}

CVPixelBufferRef QNGLTransVideoView::capturedFrame(const QNAssetSectionInfo& clip, ExportRun* run) {
    if (!clip.video) return stillBuffer(clip);
    // Line time becomes clip time: a clip starting at 4 is at 1.5 when the line is at 5.5. A time
    // outside the clip gives no frame.
    const double local = currTime_.load() - seconds(clip.beginCMTime);
    if (local < 0 || local > seconds(clip.durationCMTime)) return nullptr;
    // 600 stands in when the asset reports no usable timescale. With it, a local time of 1.4999999
    // s becomes 899.99994 units and rounds to 900, where truncating would give 899.
    const CMTimeScale scale = clip.video->duration().timescale > 0 ? clip.video->duration().timescale : 600;
    // Rounded, not truncated: a clock summed in doubles runs a hair below a
    // frame's time, and truncating would show the frame before it.
    const CMTime at = CMTimeMake(std::llround(local * scale), scale);
    // seek has no run, so it captures this one frame and keeps nothing open between calls.
    if (!run) return PPVideoUtils::capturePixelBufferFromVideo(clip.video, at);
    // The transition reads on with the decoder of the clip's plain stretch.
    if (CVPixelBufferRef plain = plainFrame(clip, *run)) return bgraCopy(plain, *run);
    // Reached when plainFrame gave nothing, either because the clip has no plain decoder or
    // because that decoder had no usable frame.
    auto& generator = run->generators[&clip];
    if (!generator) generator = PPVideoUtils::getImageGenerator(clip.video);
    return generator->copyPixelBufferAtTime(at, nullptr, nullptr);
}

CVPixelBufferRef QNGLTransVideoView::plainFrame(const QNAssetSectionInfo& clip, ExportRun& run) {
    if (!clip.video) return nullptr;
    auto found = run.plainDecoders.find(&clip);
    if (found == run.plainDecoders.end()) {
        std::unique_ptr<VideoTrackDecoder> decoder;
        const auto tracks = clip.video->tracksWithMediaType(AVMediaTypeVideo);
        const CGSize size = videoSize();
        // Both tests must hold for frames to skip GL, because nothing later would turn or scale
        // them. For a 1280x720 export, an unrotated 1280x720 track passes; a 1920x1080 one, or one
        // with a rotation, does not.
        if (!tracks.empty() && CGAffineTransformIsIdentity(tracks.front()->preferredTransform()) &&
            tracks.front()->naturalSize() == size) {
            decoder = VideoTrackDecoder::open(*tracks.front(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr);
        }
        // A null decoder is stored as well, so a clip that has to be drawn is examined once per
        // export, not once per frame.
        found = run.plainDecoders.emplace(&clip, std::move(decoder)).first;
    }
    if (!found->second) return nullptr;
    const double local = currTime_.load() - seconds(clip.beginCMTime);
    if (local < 0 || local > seconds(clip.durationCMTime)) return nullptr;
    const CMTimeScale scale = clip.video->duration().timescale > 0 ? clip.video->duration().timescale : 600;
    // Rounded to the asset's timescale as in capturedFrame, so both routes ask for the same
    // instant.
    const auto frame = found->second->frameAtTime(CMTimeMake(std::llround(local * scale), scale), nullptr);
    if (!frame) return nullptr;
    // A clip the decoder cannot keep in its own layout is drawn from here on.
    if (frame->pixelBuffer->pixelFormatType() != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange) {
        // The entry stays in the map with no decoder, so later calls return early and do not open
        // another.
        found->second.reset();
        return nullptr;
    }
    return frame->pixelBuffer;
}

CVPixelBufferRef QNGLTransVideoView::bgraCopy(const CVPixelBufferRef& frame, ExportRun& run) {
    const CVPixelBufferRef copy =
        CVPixelBufferPoolTake(run.bgraPool, frame->width(), frame->height(), kCVPixelFormatType_32BGRA, 4);
    if (!copy) return nullptr;
    // The frame must be NV12, which plainFrame has checked: plane 0 holds luma and plane 1 the
    // interleaved chroma. Row strides are passed apart from the width because rows may be padded.
    convertNV12ToBGRA(frame->baseAddressOfPlane(0), frame->bytesPerRowOfPlane(0), frame->baseAddressOfPlane(1),
                      frame->bytesPerRowOfPlane(1), int(frame->width()), int(frame->height()),
                      copy->baseAddressOfPlane(0), copy->bytesPerRowOfPlane(0));
    return copy;
}

CVOpenGLESTextureRef QNGLTransVideoView::capturedSide(const QNAssetSectionInfo& clip, bool flip, ExportRun* run) {
    const auto frame = capturedFrame(clip, run);
    // Captured frames come upright; a still turns by its own orientation.
    return frame ? frameTexture(frame, clip.video ? 0 : stillOrientation(clip), flip) : nullptr;
}

// --- Playback -------------------------------------------------------------

void QNGLTransVideoView::renderAtTime(double t) {
    // Worked out again for each frame, because the view may have been resized or an export may
    // have left its own size behind. frameTexture draws at whatever is stored here.
    const CGSize size = getMinDisplayedSize();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        displayedVideoSize_ = size;
    }
    const auto found = sectionInfoAtTime(t);
    if (!found) return;
    // Each side is read and waited for outside a GL section of its own: a
    // section holds up every thread's GL work, the window's drawing too.
    if (auto clip = std::dynamic_pointer_cast<QNAssetSectionInfo>(found)) {
        auto frame = renderSide(*clip);
        auto section = QNGLContext::useImageProcessingContext();
        if (section.isCurrent()) display(frame);
    } else if (auto trans = std::dynamic_pointer_cast<QNTransSectionInfo>(found)) {
        if (seconds(trans->durationOfCMTime) <= 0 || !trans->from || !trans->to) return;
        auto from = renderSide(*trans->from);
        // With no first picture the second clip is not read, so its reader does not move on.
        if (!from) return;
        auto to = renderSide(*trans->to);
        auto section = QNGLContext::useImageProcessingContext();
        if (to && section.isCurrent()) displayTrans(*trans, from, to);
    }
}

void QNGLTransVideoView::seek(double t) {
    const CGSize size = getMinDisplayedSize();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        displayedVideoSize_ = size;
    }
    const auto found = sectionInfoAtTime(t);
    // One section covers both capture and drawing, unlike in renderAtTime, because nothing here
    // waits for a frame to fall due.
    auto section = QNGLContext::useImageProcessingContext();
    if (!section.isCurrent()) return;
    if (!found) {
        // An empty line shows no picture of a clip that has gone.
        if (allAssetSectionInfos.empty() && bindOnScreen()) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            present();
        }
        // In a line that still has clips, a time outside them leaves the last picture on screen.
        return;
    }
    if (auto clip = std::dynamic_pointer_cast<QNAssetSectionInfo>(found)) {
        display(capturedSide(*clip, true, nullptr));
    } else if (auto trans = std::dynamic_pointer_cast<QNTransSectionInfo>(found)) {
        if (!trans->from || !trans->to) return;
        auto from = capturedSide(*trans->from, true, nullptr);
        if (!from) return;
        auto to = capturedSide(*trans->to, true, nullptr);
        if (to) displayTrans(*trans, from, to);
    }
}

// --- Export ---------------------------------------------------------------

std::shared_ptr<QNGLTransVideoView::ExportRun> QNGLTransVideoView::currentRun() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copied pointer keeps the run alive for its caller even if cancelWriter detaches it
    // halfway through a frame.
    return exportRun_;
}

bool QNGLTransVideoView::setupAssetWriter(NSErrorPtr* error) {
    cancelWriter();
    std::error_code ignored;
    // The error is ignored because there is usually no earlier file to remove.
    std::filesystem::remove(exportPath, ignored);
    auto run = std::make_shared<ExportRun>();
    run->writer = QNGLTransWriter::create(exportPath, videoSize(), error);
    // Failure leaves no current run and exportingVideo false, as cancelWriter above set them.
    if (!run->writer) return false;
    // Taken only now because videoSize() locks the same non-recursive mutex; inside the lock the
    // field is read directly.
    std::lock_guard<std::mutex> lock(mutex_);
    exportRun_ = run;
    displayedVideoSize_ = videoSize_;
    exportingVideo_ = true;
    return true;
}

CVPixelBufferRef QNGLTransVideoView::exportFrame(const std::shared_ptr<QNSectionInfo>& found, ExportRun& run) {
    auto section = QNGLContext::useImageProcessingContext();
    if (!section.isCurrent()) return nullptr;
    CVOpenGLESTextureRef drawn;
    if (auto clip = std::dynamic_pointer_cast<QNAssetSectionInfo>(found)) {
        // Not flipped, because this picture goes straight to the file. The two sides of an effect
        // below are flipped, as its shader expects for the screen too.
        drawn = capturedSide(*clip, false, &run);
    } else if (auto trans = std::dynamic_pointer_cast<QNTransSectionInfo>(found)) {
        if (!trans->from || !trans->to) return nullptr;
        // Both sides are finished before the blend target is bound below, since drawing each of
        // them uses the same off-screen framebuffer.
        auto from = capturedSide(*trans->from, true, &run);
        auto to = from ? capturedSide(*trans->to, true, &run) : nullptr;
        const CGSize size = displayedVideoSize();
        auto blended = newFrameBuffer(size);
        auto target = blended ? PPOpenGLHandler::renderTargetForPixelBuffer(blended, textureCache_) : nullptr;
        if (!to || !target) return nullptr;
        if (!offScreenFrameBuffer_) glGenFramebuffers(1, &offScreenFrameBuffer_);
        if (!PPOpenGLHandler::bindClearedRenderTarget(offScreenFrameBuffer_, target, blended) ||
            !drawTrans(*trans, from, to, progressOf(*trans), size))
            return nullptr;
        // The effect drew the pictures bottom row first: upright again for the file.
        auto upright = newFrameBuffer(size);
        drawn = copyTexture(CVOpenGLESTextureGetName(target), upright, 0, true);
    }
    if (!drawn) return nullptr;
    // The drawn pixels are read back into the buffer before it leaves, because the writer takes
    // the buffer and not the texture.
    CVOpenGLESTextureReadBack(drawn);
    return CVOpenGLESTextureGetPixelBuffer(drawn);
}

bool QNGLTransVideoView::exportFrameAtTime(double t) {
    // The frame keeps to this one run from start to end, even if another export is set up
    // meanwhile.
    const auto run = currentRun();
    if (!run || run->writer->isCancelled()) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set again for every frame because playback or a seek on the main thread may have put the
        // view's size here.
        displayedVideoSize_ = videoSize_;
    }
    const auto found = sectionInfoAtTime(t);
    if (!found) return false;
    // A clip between transitions goes to the writer as decoded; only what
    // must be drawn goes through GL. The GL section ends before the append,
    // which may wait for the encoder.
    CVPixelBufferRef frame;
    if (auto clip = std::dynamic_pointer_cast<QNAssetSectionInfo>(found)) frame = plainFrame(*clip, *run);
    // Covers effects, stills, clips that must be turned or scaled, and a plain decoder that gave
    // no frame.
    if (!frame) frame = exportFrame(found, *run);
    return frame && run->writer->appendPixelBuffer(frame, t);
}

void QNGLTransVideoView::finishWriter() {
    const auto run = currentRun();
    if (!run) return;
    // Weak, so a file still being completed does not keep the view alive. The run is held strongly
    // because its writer is needed for the path and the cancelled state.
    std::weak_ptr<UIView> weak = weak_from_this();
    run->writer->finish([weak, run](const NSErrorPtr& error) {
        dispatch_async(dispatch_get_main_queue(), [weak, run, error] {
            auto self = std::static_pointer_cast<QNGLTransVideoView>(weak.lock());
            const std::string path = run->writer->path();
            if (!self || run->writer->isCancelled() || self->currentRun() != run) {
                // Nobody asks for this file any more.
                std::error_code ignored;
                if (!error) std::filesystem::remove(path, ignored);
                return;
            }
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                // Cleared before the blocks run and with the lock released, so a block may start
                // the next export: setupAssetWriter then finds no old run to cancel.
                self->exportRun_.reset();
            }
            self->exportingVideo_ = false;
            if (self->exportEndedBlock) self->exportEndedBlock();
            if (error) {
                if (self->didFailedBlock) self->didFailedBlock(error);
            } else if (self->didWrittenBlock) {
                self->didWrittenBlock(path);
            }
        });
    });
}

void QNGLTransVideoView::cancelWriter() {
    std::shared_ptr<ExportRun> run;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapped out under the lock but cancelled outside it, so the writer is never called with
        // the mutex held. With no run, only the flag is reset.
        run.swap(exportRun_);
    }
    exportingVideo_ = false;
    if (run) run->writer->cancel();
}

void QNGLTransVideoView::clearAll() {
    exportingVideo_ = false;
    // Deleting GL names needs the context current, and the section also waits for a draw in
    // progress on another thread.
    auto section = QNGLContext::useImageProcessingContext();
    if (onScreenFrameBuffer_) glDeleteFramebuffers(1, &onScreenFrameBuffer_);
    if (renderBuffer_) glDeleteRenderbuffers(1, &renderBuffer_);
    if (offScreenFrameBuffer_) glDeleteFramebuffers(1, &offScreenFrameBuffer_);
    // Zero is what bindOnScreen, copyTexture and exportFrame test before making these objects
    // again; a stale name would be bound after its deletion.
    onScreenFrameBuffer_ = renderBuffer_ = offScreenFrameBuffer_ = 0;
    commonProgram_.reset();
    transProgram_.reset();
    QNGLContext::sharedImageProcessingContext()->clearCache();
}
