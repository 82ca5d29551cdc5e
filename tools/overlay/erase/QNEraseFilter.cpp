/*
 * Draws each frame upright with GL, reads it back to memory and lets OpenCV fill the masked places
 * there. The setters leave the current mask record alone: they build a new one and swap the
 * pointer under maskMutex_. A render takes that pointer once, so its matrix, boxes and radius
 * belong together even if a setter runs meanwhile.
 */
#include "tools/overlay/erase/QNEraseFilter.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/filters/QNMultiPassSupport.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLContext.h"
#include "platform/gl/GLProgram.h"
#include "platform/graphics/CGImage.h"

QNEraseFilter::QNEraseFilter() : mask_(std::make_shared<Mask>()) {}

void QNEraseFilter::initPrograms() {
    auto section = QNGLContext::useImageProcessingContext();
    setCommonProgram(setupCommonProgram());
}

std::shared_ptr<const QNEraseFilter::Mask> QNEraseFilter::mask() const {
    std::lock_guard guard(maskMutex_);
    return mask_;
}

void QNEraseFilter::setMask(std::shared_ptr<const Mask> mask) {
    std::lock_guard guard(maskMutex_);
    mask_ = std::move(mask);
}

// Box size depends on the radius, so the boxes are cut again here. The record is read and swapped
// under separate locks, so setters belong on one thread; otherwise one could overwrite the other's
// change. A radius below 1 becomes 1.
void QNEraseFilter::setRadius(int radius) {
    auto next = std::make_shared<Mask>(*mask());
    next->radius = std::max(1, radius);
    next->boxes = boxesForMask(next->matrix, next->radius);
    setMask(std::move(next));
}

int QNEraseFilter::radius() const { return mask()->radius; }

void QNEraseFilter::setInpaintMaskImage(UIImagePtr image) {
    auto next = std::make_shared<Mask>();
    // The radius carries over from the current record. A null image leaves the matrix and the
    // boxes empty, and frames are then drawn without any filling.
    next->radius = radius();
    next->image = image;
    if (image) next->matrix = createMaskMat(*image);
    next->boxes = boxesForMask(next->matrix, next->radius);
    setMask(std::move(next));
}

UIImagePtr QNEraseFilter::inpaintMaskImage() const { return mask()->image; }
cv::Mat QNEraseFilter::maskImageMat() const { return mask()->matrix; }
std::vector<cv::Rect> QNEraseFilter::inpaintBoxes() const { return mask()->boxes; }

cv::Mat QNEraseFilter::createMaskMat(const UIImage& image) {
    const auto& pixels = image.CGImage();
    if (!pixels || pixels->width() == 0 || pixels->height() == 0) return {};
    // Wraps the image's bytes without copying them; the conversion below writes into a matrix of
    // its own, so the result does not depend on the image's lifetime.
    const cv::Mat bgra(static_cast<int>(pixels->height()), static_cast<int>(pixels->width()), CV_8UC4,
                       const_cast<uint8_t*>(pixels->data()), pixels->bytesPerRow());
    cv::Mat grey;
    // Alpha is ignored, but premultiplied transparent pixels are black and give 0. Red at alpha
    // 0.4 is stored as 102 and gives a grey of about 30, so it counts as painted.
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
    return grey;
}

std::vector<cv::Rect> QNEraseFilter::boxesForMask(const cv::Mat& mask, int radius) {
    std::vector<cv::Rect> boxes;
    if (mask.empty()) return boxes;
    cv::Mat labels, stats, centroids;
    // Strokes that touch only at a corner count as one component. Label 0 is the background, which
    // is why the loop starts at 1.
    const int count = cv::connectedComponentsWithStats(mask != 0, labels, stats, centroids, 8, CV_32S);
    // Radius 2 gives 6, so a component 10 pixels wide gets a box 22 wide before it is clipped to
    // the frame.
    const int grow = 2 * radius + 2;
    const cv::Rect frame(0, 0, mask.cols, mask.rows);
    for (int i = 1; i < count; ++i) {
        const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT) - grow, stats.at<int>(i, cv::CC_STAT_TOP) - grow,
                           stats.at<int>(i, cv::CC_STAT_WIDTH) + 2 * grow, stats.at<int>(i, cv::CC_STAT_HEIGHT) + 2 * grow);
        boxes.push_back(box & frame);
    }
    // A merged box may reach another one: merge until none overlap.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t a = 0; a < boxes.size() && !merged; ++a)
            for (size_t b = a + 1; b < boxes.size() && !merged; ++b)
                if ((boxes[a] & boxes[b]).area() > 0) {
                    // The union is a bounding rectangle and may now reach a box already compared,
                    // so the scan starts over. Each merge removes one box, so the loop ends, and
                    // with disjoint boxes each painted pixel is filled once.
                    boxes[a] |= boxes[b];
                    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(b));
                    merged = true;
                }
    }
    return boxes;
}

void QNEraseFilter::inpaintFrame(cv::Mat& bgra, const cv::Mat& mask, const std::vector<cv::Rect>& boxes, int radius) {
    for (const cv::Rect& box : boxes) {
        // A view into the frame, not a copy: the last conversion has the same size and type, so it
        // writes straight back into bgra. The detour through BGR is needed because cv::inpaint
        // takes no four-channel image.
        cv::Mat region = bgra(box);
        cv::Mat bgr, filled;
        cv::cvtColor(region, bgr, cv::COLOR_BGRA2BGR);
        cv::inpaint(bgr, mask(box), filled, radius, cv::INPAINT_TELEA);
        cv::cvtColor(filled, region, cv::COLOR_BGR2BGRA);
    }
}

void QNEraseFilter::render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    const auto current = mask();
    auto section = QNGLContext::useImageProcessingContext();
    const CGSize frame = inputTextureSize();
    const auto width = static_cast<size_t>(frame.width), height = static_cast<size_t>(frame.height);
    if (!section.isCurrent() || !commonProgram() || !destination || !source || width == 0 || height == 0 ||
        CVPixelBufferGetWidth(destination) != width || CVPixelBufferGetHeight(destination) != height ||
        (!current->matrix.empty() &&
         (static_cast<size_t>(current->matrix.cols) != width || static_cast<size_t>(current->matrix.rows) != height))) {
        reportDrawFailure();
        return;
    }
    CVOpenGLESTextureRef sourceTexture = PPOpenGLHandler::textureForPixelBuffer(source, textureCache());
    CVOpenGLESTextureRef destinationTexture = PPOpenGLHandler::renderTargetForPixelBuffer(destination, textureCache());
    if (!sourceTexture || !destinationTexture) {
        reportDrawFailure();
        return;
    }
    // The frame upright, straight into the destination.
    beginRenderTexture(destinationTexture, frame.width, frame.height, true);
    QNGLContext::setActiveShaderProgram(commonProgram());
    PPOpenGLHandler::bindTexture(CVOpenGLESTextureGetName(sourceTexture), 0);
    glUniform1i(commonProgram()->uniformIndex("inputImageTexture"), 0);
    multipass::drawQuad(*commonProgram(), PPOpenGLHandler::positionQuad(), quadTextureData());
    glBindTexture(GL_TEXTURE_2D, 0);

    CVPixelBufferLockBaseAddress(destination, 0);
    // Must come after the quad and before the filling, which works on the drawn pixels in memory.
    CVOpenGLESTextureReadBack(destinationTexture);
    if (!current->boxes.empty()) {
        // Uses the buffer's own memory and row stride, so the filling lands in the destination
        // directly and has to end before the unlock.
        cv::Mat pixels(static_cast<int>(height), static_cast<int>(width), CV_8UC4, CVPixelBufferGetBaseAddress(destination),
                       CVPixelBufferGetBytesPerRow(destination));
        inpaintFrame(pixels, current->matrix, current->boxes, current->radius);
    }
    CVPixelBufferUnlockBaseAddress(destination, 0);
    sourceTexture.reset();
    destinationTexture.reset();
    clearTextureCache();
}
