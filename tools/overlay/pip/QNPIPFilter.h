#pragma once
// The picture-in-picture filter: one pass over three inputs. Where the shape
// mask's alpha is above 0 the frame shows the foreground (the second video,
// its texture coordinates through its rotation quad and transformMatrix),
// elsewhere the background; a hard choice, no feathering.
//
// - Background and mask are sampled at the background's rotation quad, so
//   the tool hands the mask over in the background's stored orientation.
// - Built and configured on the main thread, drawn on a compositor's queue
//   through the three-buffer frame of QNGLBaseFilter, under the renderer
//   context's lock. Setters store plain values under the filter's mutex; a
//   frame reads them once. The mask's texture follows the mask buffer.
// - A frame without a mask, or without a foreground, is reported as not
//   drawn, so the compositor shows the background instead.
// - The picture-in-picture slot is its own, apart from QNBaseFilter's.
#include <mutex>

#include "engine/gl/QNSharedSlot.h"
#include "engine/gl/QNTwoInputFilter.h"
#include "platform/gl/GLKMath.h"

class QNPIPFilter : public QNTwoInputFilter {
public:
    QNPIPFilter();
    ~QNPIPFilter() override;

    static void setCurrFilter(std::shared_ptr<QNPIPFilter> filter);
    static std::shared_ptr<QNPIPFilter> getCurrFilter();

    // The foreground's quad for its rotation code; the asset is not needed.
    void setPIPRotationMode(QNRotationMode rotationMode);

    void setMaskImage(CVPixelBufferRef mask);
    CVPixelBufferRef maskImage() const;
    void setTransformMatrix(const GLKMatrix4& matrix);
    GLKMatrix4 transformMatrix() const;
    const GLfloat* pipQuadVertexData() const;

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

private:
    mutable std::mutex settingsMutex_;
    CVPixelBufferRef maskImage_;
    GLKMatrix4 transformMatrix_ = GLKMatrix4Identity;
    const GLfloat* pipQuadVertexData_ = nullptr;
    // Touched only by frames, under the renderer context's lock.
    CVPixelBufferRef maskTextureImage_;
    CVOpenGLESTextureRef maskImageTexture_;

    static QNSharedSlot<QNPIPFilter> currentFilter_;
};
