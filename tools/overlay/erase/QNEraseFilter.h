#pragma once
// The Erase tool's filter: each frame drawn upright into the destination,
// then the painted places filled in from their surroundings by Telea
// inpainting, working only on the painted places.
//
// - Telea changes only masked pixels and reads a bounded neighbourhood, so
//   the mask is cut once into boxes: each painted component's bounding box
//   grown by 2 x radius + 2 (the outer band Telea measures plus its reach),
//   overlapping boxes merged. A frame is inpainted box by box, which gives
//   exactly the pixels of inpainting the whole frame.
// - The mask and the radius are set on the main thread before an export and
//   swapped in whole; a render reads them once.
// - The destination stays locked from GL's read-back to the last write of
//   its pixels; nothing else draws into it meanwhile.
// - A frame whose size is not the mask's, or the filter's bound size, is
//   reported as not drawn, so the compositor shows the source instead.
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/gl/KKGLBaseFilter.h"
#include "platform/graphics/UIImage.h"

class QNEraseFilter : public KKGLBaseFilter {
public:
    QNEraseFilter();

    void render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

    void setRadius(int radius);
    int radius() const;
    // The painted mask (transparent where nothing is painted); builds the
    // mask matrix and its boxes. Empty clears the mask.
    void setInpaintMaskImage(UIImagePtr image);
    UIImagePtr inpaintMaskImage() const;
    // The grey mask matrix: non-zero = fill in. Empty without a mask.
    cv::Mat maskImageMat() const;
    std::vector<cv::Rect> inpaintBoxes() const;

    // The grey mask of a premultiplied BGRA image.
    static cv::Mat createMaskMat(const UIImage& image);
    // The boxes to inpaint for a mask at a radius.
    static std::vector<cv::Rect> boxesForMask(const cv::Mat& mask, int radius);
    // Inpaints a BGRA frame in place, box by box.
    static void inpaintFrame(cv::Mat& bgra, const cv::Mat& mask, const std::vector<cv::Rect>& boxes, int radius);

protected:
    void initPrograms() override;

private:
    struct Mask {
        UIImagePtr image;
        cv::Mat matrix;
        std::vector<cv::Rect> boxes;
        int radius = 2;
    };
    std::shared_ptr<const Mask> mask() const;
    void setMask(std::shared_ptr<const Mask> mask);

    mutable std::mutex maskMutex_;
    std::shared_ptr<const Mask> mask_;
};
