#pragma once
// A view that plays one transition effect between two still pictures, drawn
// with OpenGL ES 2 on the shared image-processing context into its own
// framebuffer, whose colour renderbuffer takes its storage from the view's GL
// layer (EAGLContext::renderbufferStorage) and is presented to it
// (presentRenderbuffer).
//
// - startPlay schedules a repeating main-run-loop timer every 2 / fps s; each
//   step (play) advances progress by 1 / fps, starting again from 0 once it
//   has passed 1, and draws: 1/30, 2/30 ... 31/30, then 1/30 again.
// - Buffers and the program are made on the first display after a reset;
//   the two picture textures once per view, shared with the other views that
//   show the same picture turned the same way while any of them holds it. An
//   effect that does not link draws nothing (its logs printed); a framebuffer
//   that cannot be completed logs "Failure with framebuffer generation",
//   resets (which stops the timer) and the view stays as it was until it is
//   filled again.
// - Going away resets, drops the pictures, and empties the shared program
//   cache. Main thread. The GL splice screens build on this view; the
//   developer transition view is this view with other attributes, unflipped
//   pictures and a slower timer (the protected settings).
#include "platform/gl/CVOpenGLESTextureCache.h"
#include "platform/ui/UIView.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

class CAEAGLLayer;
class GLProgram;
class NSTimer;
class UIImage;

class QNTransGLView : public UIView {
public:
    explicit QNTransGLView(CGRect frame);
    ~QNTransGLView() override;

    void startPlay();
    void stop();
    // One timer step.
    void play();
    void reset();
    // Draws one frame at the current progress.
    void display();
    bool initializeBuffers();
    void initProgramWithVerShaderString(const std::string& vertexShaderString, const std::string& fragmentShaderString);
    void flushPixelBufferCache();

    std::string vertexShaderStr;
    std::string fragmentShaderStr;
    std::shared_ptr<const UIImage> fromImage;
    std::shared_ptr<const UIImage> toImage;
    nlohmann::json otherUniforms;
    double pixelWidth = 0;
    double pixelHeight = 0;
    double progress = 0;
    double fps = 30;

    bool isPlaying() const { return transTimer_ != nullptr; }
    const std::shared_ptr<NSTimer>& transTimer() const { return transTimer_; }
    const std::shared_ptr<CAEAGLLayer>& glLayer() const { return glLayer_; }
    // The linked program, or empty.
    const std::shared_ptr<GLProgram>& program() const { return program_; }
    // Frames presented since the view was made.
    long displayedFrames() const { return displayedFrames_; }
    // The pictures' textures, once displayed.
    const CVOpenGLESTextureRef& fromTexture() const { return fromTexture_; }
    const CVOpenGLESTextureRef& toTexture() const { return toTexture_; }

protected:
    // Attributes bound before the program links; those after "position" are
    // fed the quad's texture coordinates, (0, 0) to (1, 1).
    std::vector<std::string> attributeNames_{"position"};
    // GL's first row is the picture's bottom: the pictures go in upside down.
    bool flipsPictures_ = true;
    // Progress steps of 1 / fps per timer interval.
    double framesPerTick_ = 2;

private:
    std::shared_ptr<CAEAGLLayer> glLayer_;
    std::shared_ptr<NSTimer> transTimer_;
    std::shared_ptr<GLProgram> program_;
    GLuint frameBufferHandle_ = 0;
    GLuint colorBufferHandle_ = 0;
    GLint width_ = 0;
    GLint height_ = 0;
    CVOpenGLESTextureCacheRef textureCache_;
    CVOpenGLESTextureRef fromTexture_;
    CVOpenGLESTextureRef toTexture_;
    long displayedFrames_ = 0;
};
