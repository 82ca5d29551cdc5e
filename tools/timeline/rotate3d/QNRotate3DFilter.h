#pragma once
// The Rotate+ filter: the upright source frame laid out as a flat quad two
// units wide and 2·h/w high, turned, scaled and seen in perspective through a
// Core Animation 3-D transform, over a background image stretched to the
// whole output frame.
//
// - The tool configures a filter on the main thread (background image,
//   source binding, transform) before installing it as the current filter;
//   nothing changes while it renders. The background texture is made from
//   the image on the first frame and kept.
// - render(destination, source) runs on the compositor's rendering queue,
//   inside the caller's section of the image-processing context. No depth
//   test and no blending: the picture covers the background where it lands;
//   where it is seen edge-on only the background shows. A frame that cannot
//   be drawn (a program that did not link, a buffer without texture) is
//   reported through reportDrawFailure.
#include "engine/gl/KKGLBaseFilter.h"
#include "platform/animation/CATransform3D.h"
#include "platform/graphics/UIImage.h"

#include <array>

class QNRotate3DFilter : public KKGLBaseFilter {
public:
    QNRotate3DFilter();
    ~QNRotate3DFilter() override;

    // The source binding: rotation code and display size (KKGLBaseFilter's),
    // then the quad's height and the projection that undoes it.
    void configByRotationMode(QNRotationMode rotationMode, CGSize displaySize, float durationSeconds);
    // The transform's sixteen numbers, row by row, in single precision.
    void setupMatrixBy3DTransform(const CATransform3D& transform);
    // x' = x, y' = y·w/h, z' = (z + w)/2, w' = w, stored row by row.
    void setupOrthoMatrixForSize(CGSize size);
    // Before the first frame; an empty image leaves the background black.
    void setBgImage(const std::shared_ptr<const UIImage>& image);

    void render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

    const std::array<float, 16>& transformMatrix() const { return transformMatrix_; }
    const std::array<float, 16>& orthographicMatrix() const { return orthographicMatrix_; }
    float normalizedHeight() const { return normalizedHeight_; }

protected:
    void initPrograms() override;

private:
    void renderBgImage();

    std::array<float, 16> transformMatrix_{};
    std::array<float, 16> orthographicMatrix_{};
    float normalizedHeight_ = 1;
    CVPixelBufferRef bgImageBuffer_;
    CVOpenGLESTextureRef bgImageTexture_;
    std::shared_ptr<GLProgram> rotateProgram_;
};
