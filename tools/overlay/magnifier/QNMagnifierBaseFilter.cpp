/*
 * Draws each frame with an enlarged, shape-cut copy of a selected area over it. Setters change
 * settings_ under settingsMutex_, and a draw copies the settings once so that it works on one
 * consistent set. In both entry points the frame goes into tempBuffer_, renderSelectedArea cuts
 * the area into the magnified buffer, and drawFrameWithLens puts frame, mark and lens into the
 * target. The NV12 entry copies the planes and redraws only the boxes that the lens and the mark
 * touch. initPrograms and initTextureBuffers must have run before a draw.
 */
#include "tools/overlay/magnifier/QNMagnifierBaseFilter.h"

#include <cmath>

#include "engine/filters/QNMaskBox.h"
#include "engine/filters/QNMultiPassSupport.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLContext.h"
#include "engine/gl/QNGLFbo.h"
#include "engine/media/PPImageUtils.h"
#include "platform/gl/GLProgram.h"
#include "platform/media/PixelConversion.h"

// Carries two coordinates: the first picks the area out of the frame, the second spans the whole
// mask, so the shape is stretched over the area whatever its size.
const char* const QNMagnifierBaseFilter::kCropVertexShader =
    "attribute vec4 position; attribute vec4 inputTextureCoordinate; attribute vec4 inputTextureCoordinate2; "
    "varying vec2 textureCoordinate; varying vec2 textureCoordinate2; void main() { gl_Position = position; "
    "textureCoordinate = inputTextureCoordinate.xy; textureCoordinate2 = inputTextureCoordinate2.xy; }";
// The mask's alpha is a yes or no test: any value above zero keeps the frame's pixel in full, so
// soft edges of the shape turn hard. Pixels outside become transparent, which lets the frame show
// through when the lens is blended.
const char* const QNMagnifierBaseFilter::kCropFragmentShader =
    "precision mediump float; varying vec2 textureCoordinate; varying vec2 textureCoordinate2; uniform sampler2D "
    "inputImageTexture; uniform sampler2D inputImageTexture2; void main() { float alphaOfShape = "
    "texture2D(inputImageTexture2, textureCoordinate2).a; if (alphaOfShape > 0.0) { gl_FragColor = "
    "texture2D(inputImageTexture, textureCoordinate); } else { gl_FragColor = vec4(0.0, 0.0, 0.0, 0.0); } }";
const char* const QNMagnifierBaseFilter::kMarkVertexShader =
    "attribute vec4 position; attribute vec4 inputTextureCoordinate; varying vec2 textureCoordinate; void main() { "
    "gl_Position = position; textureCoordinate = inputTextureCoordinate.xy; }";
// The mask's alpha only tells inside from outside; how strongly the mark shows comes from the
// uniform.
const char* const QNMagnifierBaseFilter::kMarkFragmentShader =
    "precision mediump float; varying vec2 textureCoordinate; uniform sampler2D inputImageTexture; uniform float "
    "alpha; void main() { vec4 maskImageColor=texture2D(inputImageTexture, textureCoordinate); float alphaOfShape = "
    "maskImageColor.a; if (alphaOfShape > 0.0) { gl_FragColor = vec4(maskImageColor.rgb, alpha); } else { "
    "gl_FragColor = vec4(0.0, 0.0, 0.0, 0.0); } }";

namespace {
// The whole texture in the same corner order that corners() writes, so positions and coordinates
// pair up vertex by vertex.
constexpr GLfloat kFullCoordinates[8] = {0, 0, 1, 0, 0, 1, 1, 1};

// The strip's corners (x0, y0), (x1, y0), (x0, y1), (x1, y1).
void corners(double x0, double y0, double x1, double y1, GLfloat out[8]) {
    const GLfloat strip[8] = {GLfloat(x0), GLfloat(y0), GLfloat(x1), GLfloat(y0),
                              GLfloat(x0), GLfloat(y1), GLfloat(x1), GLfloat(y1)};
    std::copy(strip, strip + 8, out);
}
}  // namespace

QNMagnifierBaseFilter::QNMagnifierBaseFilter() = default;

QNMagnifierBaseFilter::~QNMagnifierBaseFilter() {
    // GL objects need a current context to be released. The section is taken before
    // settingsMutex_, the same order as in the draws; the reverse order could deadlock with one of
    // them.
    auto section = QNGLContext::useImageProcessingContext();
    maskImageTexture_.reset();
    tempBuffer_.reset();
    std::lock_guard guard(settingsMutex_);
    settings_.magnified.reset();
}

double QNMagnifierBaseFilter::areaOrginX() const {
    std::lock_guard guard(settingsMutex_);
    return settings_.areaX;
}

double QNMagnifierBaseFilter::areaOrginY() const {
    std::lock_guard guard(settingsMutex_);
    return settings_.areaY;
}

void QNMagnifierBaseFilter::setAreaOrigin(double x, double y) {
    std::lock_guard guard(settingsMutex_);
    settings_.areaX = x;
    settings_.areaY = y;
}

CGSize QNMagnifierBaseFilter::selectedAreaSize() const {
    std::lock_guard guard(settingsMutex_);
    return settings_.areaSize;
}

// The lock ends before updateMagnifiedTexBuffer runs, because that takes the context section and
// then this mutex itself. Holding the mutex across the call would lock it twice.
// setScaleOfMagnifier does the same.
void QNMagnifierBaseFilter::setSelectedAreaSize(CGSize size) {
    {
        std::lock_guard guard(settingsMutex_);
        settings_.areaSize = size;
    }
    updateMagnifiedTexBuffer();
}

double QNMagnifierBaseFilter::scaleOfMagnifier() const {
    std::lock_guard guard(settingsMutex_);
    return settings_.scale;
}

void QNMagnifierBaseFilter::setScaleOfMagnifier(double scale) {
    {
        std::lock_guard guard(settingsMutex_);
        settings_.scale = scale;
    }
    updateMagnifiedTexBuffer();
}

long QNMagnifierBaseFilter::displayLocationType() const {
    std::lock_guard guard(settingsMutex_);
    return settings_.location;
}

void QNMagnifierBaseFilter::setDisplayLocationType(long type) {
    std::lock_guard guard(settingsMutex_);
    settings_.location = type;
    updateDisplayRegion();
}

UIImagePtr QNMagnifierBaseFilter::shapeMaskImage() const {
    std::lock_guard guard(settingsMutex_);
    return shapeMaskImage_;
}

void QNMagnifierBaseFilter::setShapeMaskImage(UIImagePtr image) {
    // Converted before the lock is taken, so a draw waiting to copy the settings is not held up by
    // it. A null image clears the mask, and frames are then drawn without a lens.
    CVPixelBufferRef mask = image && image->CGImage() ? PPImageUtils::pixelBufferFromCGImage(image->CGImage()) : nullptr;
    std::lock_guard guard(settingsMutex_);
    shapeMaskImage_ = std::move(image);
    settings_.mask = std::move(mask);
}

CGRect QNMagnifierBaseFilter::displayRegion() const {
    std::lock_guard guard(settingsMutex_);
    return settings_.region;
}

void QNMagnifierBaseFilter::updateMagnifiedTexBuffer() {
    // A frame holds the section from start to end, so it never sees the buffer change.
    auto section = QNGLContext::useImageProcessingContext();
    CGSize size;
    double scale;
    {
        std::lock_guard guard(settingsMutex_);
        size = settings_.areaSize;
        scale = settings_.scale;
    }
    // With an empty area or a scale of 0 or less, the previous buffer and region stay in place.
    if (size.width <= 0 || size.height <= 0 || scale <= 0) return;
    // The enlarged size: an area of 200 x 100 at scale 1.5 gets a buffer of 300 x 150.
    auto buffer = std::make_shared<QNGLFbo>(CGSizeMake(size.width * scale, size.height * scale));
    std::lock_guard guard(settingsMutex_);
    settings_.magnified = std::move(buffer);
    updateDisplayRegion();
}

// Takes no lock itself: the caller must hold settingsMutex_. It has to run again whenever the
// buffer, the location or the frame size changes, as the region derives from all three.
void QNMagnifierBaseFilter::updateDisplayRegion() {
    if (!settings_.magnified) return;
    const CGSize frame = inputTextureSize();
    const double dw = settings_.magnified->size().width, dh = settings_.magnified->size().height;
    CGPoint origin{0, 0};
    // In a 1280 x 720 frame, a 300 x 150 lens starts at (980, 0) for 1, (0, 570) for 2 and (980,
    // 570) for 3. Other values give (0, 0); for 4, lensRegion works out the place at draw time.
    switch (settings_.location) {
        case 1: origin = {frame.width - dw, 0}; break;
        case 2: origin = {0, frame.height - dh}; break;
        case 3: origin = {frame.width - dw, frame.height - dh}; break;
        default: break;
    }
    settings_.region = CGRectMake(origin.x, origin.y, dw, dh);
}

std::shared_ptr<GLProgram> QNMagnifierBaseFilter::setupProgram(const char* vertexShader, const char* fragmentShader,
                                                               bool withSecondCoordinate) {
    const auto& context = QNGLContext::sharedImageProcessingContext();
    auto section = context->useAsCurrentContext();
    auto program = context->programForVertexShaderString(vertexShader, fragmentShader);
    // A program that is already initialized is returned as it is. A new one has its attributes
    // named before the link, since GL fixes their locations when it links.
    if (!program->initialized()) {
        program->addAttribute("position");
        program->addAttribute("inputTextureCoordinate");
        if (withSecondCoordinate) program->addAttribute("inputTextureCoordinate2");
        if (!program->link()) {
            PPOpenGLHandler::printProgramLog(*program);
            // Callers cope with null: without the crop program there is no lens, without the mark
            // program no mark, and without the common program no drawing.
            return nullptr;
        }
    }
    return program;
}

void QNMagnifierBaseFilter::initPrograms() {
    setCommonProgram(setupCommonProgram());
    cropSelectedAreaProgram_ = setupProgram(kCropVertexShader, kCropFragmentShader, true);
    markSelectedAreaProgram_ = setupProgram(kMarkVertexShader, kMarkFragmentShader, false);
}

void QNMagnifierBaseFilter::initTextureBuffers() {
    const CGSize size = inputTextureSize();
    // Below one pixel no buffer is made, and without one both draws refuse the frame.
    if (size.width >= 1 && size.height >= 1) tempBuffer_ = std::make_unique<QNGLFbo>(size);
    std::lock_guard guard(settingsMutex_);
    updateDisplayRegion();
}

void QNMagnifierBaseFilter::render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    auto section = QNGLContext::useImageProcessingContext();
    Settings settings;
    {
        std::lock_guard guard(settingsMutex_);
        // The copy also shares ownership of the magnified buffer and the mask, so a setter that
        // replaces them cannot free what this draw is using.
        settings = settings_;
    }
    const CGSize size = inputTextureSize();
    if (!section.isCurrent() || !destination || !source || !commonProgram() || !tempBuffer_ || size.width < 1 ||
        size.height < 1) {
        reportDrawFailure();
        return;
    }
    CVOpenGLESTextureRef sourceTexture = PPOpenGLHandler::textureForPixelBuffer(source, textureCache());
    CVOpenGLESTextureRef destinationTexture = PPOpenGLHandler::textureForPixelBuffer(destination, textureCache(), false);
    if (!sourceTexture || !destinationTexture) {
        reportDrawFailure();
        return;
    }
    // Fills tempBuffer_, which the lens and the frame are both drawn from, so it comes first.
    preHandler(sourceTexture, *tempBuffer_);

    const GLuint maskTexture = maskTextureFor(settings);
    const bool lens = hasLens(settings, maskTexture);
    // Done before the destination is bound, because it binds the magnified buffer as its own
    // target.
    if (lens) renderSelectedArea(settings, *tempBuffer_, maskTexture);
    beginRenderTexture(destinationTexture, size.width, size.height, true);
    drawFrameWithLens(settings, maskTexture, lens, 0, 0);
    glFlush();
    sourceTexture.reset();
    destinationTexture.reset();
    clearTextureCache();
}

GLuint QNMagnifierBaseFilter::maskTextureFor(const Settings& settings) {
    if (!settings.mask) return 0;
    // The texture is kept between frames and made again only when the settings hold a different
    // mask buffer. maskTextureImage_ remembers which buffer it was made from.
    if (!maskImageTexture_ || maskTextureImage_ != settings.mask) {
        maskImageTexture_ = PPOpenGLHandler::textureForPixelBuffer(settings.mask, textureCache(), false);
        maskTextureImage_ = settings.mask;
    }
    return maskImageTexture_ ? CVOpenGLESTextureGetName(maskImageTexture_) : 0;
}

// A missing piece is no error: the frame is then drawn or copied without a lens.
bool QNMagnifierBaseFilter::hasLens(const Settings& settings, GLuint maskTexture) const {
    return maskTexture && settings.magnified && cropSelectedAreaProgram_ && settings.areaSize.width > 0 &&
           settings.areaSize.height > 0;
}

CGRect QNMagnifierBaseFilter::lensRegion(const Settings& settings) {
    // Location 4 centres the lens on the area. For an area of 200 x 100 at (400, 300) and a 300 x
    // 150 buffer, it starts at 400 - 50 = 350 and 300 - 25 = 275.
    if (settings.location != 4 || !settings.magnified) return settings.region;
    const double dw = settings.magnified->size().width, dh = settings.magnified->size().height;
    return CGRectMake(settings.areaX - (dw - settings.areaSize.width) / 2,
                      settings.areaY - (dh - settings.areaSize.height) / 2, dw, dh);
}

void QNMagnifierBaseFilter::drawFrameWithLens(const Settings& settings, GLuint maskTexture, bool lens, int shiftX,
                                              int shiftY) {
    // The upright frame, then the lens over it.
    const CGSize size = inputTextureSize();
    // The viewport keeps the full frame's size and only moves, so a small target receives just its
    // own part. With a shift of (350, 274), that pixel of the frame lands at the target's (0, 0),
    // and whatever falls outside the target is dropped.
    glViewport(-shiftX, -shiftY, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
    glDisable(GL_BLEND);
    QNGLContext::setActiveShaderProgram(commonProgram());
    multipass::drawFullQuad(*commonProgram(), tempBuffer_->texture(), 0, "inputImageTexture");
    if (lens) {
        const CGRect region = lensRegion(settings);
        // Drawn while the viewport still spans the frame, as its positions are relative to the
        // whole frame. Location 4 has no mark, since the lens is centred on the area itself.
        if (settings.location != 4 && markSelectedAreaProgram_) markSelectedArea(settings, maskTexture);
        glViewport(static_cast<GLint>(region.origin.x) - shiftX, static_cast<GLint>(region.origin.y) - shiftY,
                   static_cast<GLsizei>(region.size.width), static_cast<GLsizei>(region.size.height));
        // Blending keeps the frame visible where the lens buffer is transparent around the shape.
        glEnable(GL_BLEND);
        // The frame stays opaque.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        // Set again because markSelectedArea makes its own program active.
        QNGLContext::setActiveShaderProgram(commonProgram());
        multipass::drawFullQuad(*commonProgram(), settings.magnified->texture(), 2, "inputImageTexture");
        glDisable(GL_BLEND);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The NV12 path copies planes row by row and cannot turn them, so it is open only to frames that
// are already upright.
bool QNMagnifierBaseFilter::drawsVideoRangeFrames() const { return quadIsUpright(); }

bool QNMagnifierBaseFilter::drawVideoRangePixelBuffer(const CVPixelBufferRef& destination,
                                                      const CVPixelBufferRef& source) {
    constexpr OSType kNV12 = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    const CGSize size = inputTextureSize();
    const int width = int(size.width), height = int(size.height);
    // Sizes must match the frame exactly, and both must be even because one chroma pair serves a
    // block of 2 x 2 pixels. Returning here leaves the destination untouched.
    if (!destination || !source || source->pixelFormatType() != kNV12 || destination->pixelFormatType() != kNV12 ||
        int(source->width()) != width || int(source->height()) != height || int(destination->width()) != width ||
        int(destination->height()) != height || width % 2 || height % 2 || !drawsVideoRangeFrames() ||
        drawingScale() != 1.0) {
        return false;
    }
    auto section = QNGLContext::useImageProcessingContext();
    Settings settings;
    {
        std::lock_guard guard(settingsMutex_);
        settings = settings_;
    }
    if (!section.isCurrent() || !commonProgram() || !tempBuffer_) return false;
    // The whole frame goes over unconverted, so pixels outside the boxes keep their exact values.
    // Without a lens this copy is the finished frame.
    copyNV12(source->baseAddressOfPlane(0), source->bytesPerRowOfPlane(0), source->baseAddressOfPlane(1),
             source->bytesPerRowOfPlane(1), width, height, destination->baseAddressOfPlane(0),
             destination->bytesPerRowOfPlane(0), destination->baseAddressOfPlane(1), destination->bytesPerRowOfPlane(1));
    const GLuint maskTexture = maskTextureFor(settings);
    if (!hasLens(settings, maskTexture)) return true;

    auto pixelBox = [&](CGRect rect) {
        // Rounds outwards, so that partly covered pixels are included: a span from 350.4 to 649.2
        // becomes 350 to 650.
        const double x0 = std::floor(rect.origin.x), y0 = std::floor(rect.origin.y);
        const double x1 = std::ceil(rect.origin.x + rect.size.width), y1 = std::ceil(rect.origin.y + rect.size.height);
        return QNWidenedPixelBox({int(x0), int(y0), int(x1 - x0), int(y1 - y0)}, width, height, 0, 0);
    };
    const CGRect area = CGRectMake(settings.areaX, settings.areaY, settings.areaSize.width, settings.areaSize.height);
    std::vector<QNPixelBox> boxes = {pixelBox(lensRegion(settings))};
    // Outside location 4 the mark changes the area as well, so the area needs redrawing too.
    if (settings.location != 4) boxes.push_back(pixelBox(area));
    // What the frame's drawing reads of tempBuffer_: the boxes, and the area
    // the lens is cut from (edges repeat beyond the frame, as clamped).
    std::vector<QNPixelBox> reads = boxes;
    reads.push_back(pixelBox(area));
    // Clears errors left by earlier GL calls, so that the check after the uploads reports only
    // these uploads.
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindTexture(GL_TEXTURE_2D, tempBuffer_->texture());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const size_t lumaRow = source->bytesPerRowOfPlane(0), chromaRow = source->bytesPerRowOfPlane(1);
    for (const QNPixelBox& read : reads) {
        if (read.empty()) continue;
        // The scratch memory is a member, so its allocation is reused between boxes and frames. A
        // 300 x 150 box needs 180,000 bytes.
        regionPixels_.resize(size_t(read.width) * size_t(read.height) * 4);
        // A box at (350, 274) starts in luma row 274 and chroma row 137, at byte 350 in both, as a
        // two-byte chroma pair covers two pixels across. This holds only for boxes with an even
        // origin.
        convertNV12ToBGRA(source->baseAddressOfPlane(0) + size_t(read.y) * lumaRow + size_t(read.x), lumaRow,
                          source->baseAddressOfPlane(1) + size_t(read.y / 2) * chromaRow + size_t(read.x), chromaRow,
                          read.width, read.height, regionPixels_.data(), size_t(read.width) * 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, read.x, read.y, read.width, read.height, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                        regionPixels_.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) return false;
    // Reads the area from tempBuffer_, so all uploads have to be done by now.
    renderSelectedArea(settings, *tempBuffer_, maskTexture);
    // Every box is drawn with frame, mark and lens together, so where two boxes overlap they show
    // the same picture and their order does not matter.
    for (const QNPixelBox& box : boxes) {
        if (box.empty()) continue;
        CVPixelBufferRef pixels;
        if (CVPixelBufferCreate(size_t(box.width), size_t(box.height), kCVPixelFormatType_32BGRA, &pixels) !=
            kCVReturnSuccess) {
            return false;
        }
        CVOpenGLESTextureRef target = PPOpenGLHandler::textureForPixelBuffer(pixels, textureCache(), false);
        if (!target) return false;
        const bool drawn = QNBaseFilter::drawReportingFailure([&] {
            beginRenderTexture(target, box.width, box.height, true);
            // The box's origin is the shift, which brings that part of the frame to the corner of
            // the small target.
            drawFrameWithLens(settings, maskTexture, true, box.x, box.y);
            glFlush();
        });
        // The texture is given up after the flush and before the conversion below reads the same
        // buffer from memory.
        target.reset();
        clearTextureCache();
        if (!drawn) return false;
        const size_t toLuma = destination->bytesPerRowOfPlane(0), toChroma = destination->bytesPerRowOfPlane(1);
        // Writes the box back at the place it was cut from, with the same offsets into both planes
        // as the upload used.
        convertBGRAToNV12(pixels->baseAddressOfPlane(0), pixels->bytesPerRowOfPlane(0), box.width, box.height,
                          destination->baseAddressOfPlane(0) + size_t(box.y) * toLuma + size_t(box.x), toLuma,
                          destination->baseAddressOfPlane(1) + size_t(box.y / 2) * toChroma + size_t(box.x), toChroma);
    }
    return true;
}

void QNMagnifierBaseFilter::renderSelectedArea(const Settings& settings, const QNGLFbo& source, GLuint maskTexture) {
    const CGSize size = inputTextureSize();
    // The area as texture coordinates: in a 1280 x 720 frame, (400, 300) becomes about (0.31,
    // 0.42). Drawing it over the whole of a buffer scale times its size is what enlarges it.
    const double x0 = settings.areaX / size.width, y0 = settings.areaY / size.height;
    GLfloat area[8];
    corners(x0, y0, x0 + settings.areaSize.width / size.width, y0 + settings.areaSize.height / size.height, area);
    settings.magnified->activateFramebuffer();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_BLEND);
    const auto& program = cropSelectedAreaProgram_;
    QNGLContext::setActiveShaderProgram(program);
    PPOpenGLHandler::bindTexture(source.texture(), 0);
    glUniform1i(program->uniformIndex("inputImageTexture"), 0);
    PPOpenGLHandler::bindTexture(maskTexture, 1);
    glUniform1i(program->uniformIndex("inputImageTexture2"), 1);
    // The mask has a coordinate set of its own because drawQuad's set is taken up by the area.
    PPOpenGLHandler::setupVertexAttribArray("inputTextureCoordinate2", kFullCoordinates, *program);
    multipass::drawQuad(*program, PPOpenGLHandler::positionQuad(), area);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void QNMagnifierBaseFilter::markSelectedArea(const Settings& settings, GLuint maskTexture) {
    const CGSize size = inputTextureSize();
    // Positions run from -1 to 1 across the frame: x = 400 of 1280 gives -0.375, and a width of
    // 200 adds 0.3125.
    const double x0 = 2 * settings.areaX / size.width - 1, y0 = 2 * settings.areaY / size.height - 1;
    GLfloat positions[8];
    corners(x0, y0, x0 + 2 * settings.areaSize.width / size.width, y0 + 2 * settings.areaSize.height / size.height,
            positions);
    const auto& program = markSelectedAreaProgram_;
    QNGLContext::setActiveShaderProgram(program);
    PPOpenGLHandler::bindTexture(maskTexture, 1);
    glUniform1i(program->uniformIndex("inputImageTexture"), 1);
    // A faint tint: nine tenths of the frame's colour remains under the mark.
    glUniform1f(program->uniformIndex("alpha"), 0.1f);
    glEnable(GL_BLEND);
    // The frame stays opaque.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    multipass::drawQuad(*program, positions, kFullCoordinates);
    glDisable(GL_BLEND);
}
