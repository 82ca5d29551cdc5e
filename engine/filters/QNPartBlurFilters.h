#pragma once
// Masked filters: they blur, mosaic, sharpen or sketch only where the shape
// mask (the second image; only its alpha matters) is not clear, and pass the
// source everywhere else. The mask's texture coordinates go through
// `transformMatrix` (4x4, column-major, identity at first), so the shape can
// move from frame to frame; the matrix is copied whole under a lock on get
// and set, so a frame never sees half of a new one.
//
// Bound upright, they draw video-range NV12 frames over the box the mask can
// reach alone (plus as far as the effect reads around a pixel): only that
// part is converted, drawn and converted back; the rest of the frame is the
// source's bytes. The box is the full-frame drawing's own pixels: the shader
// runs at the same coordinates with the same source texels around it. A
// member that can draws the box on the processor instead when the mask lies
// texel for pixel on the frame (its size, not moved): the Gaussian blur.
#include <array>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/filters/QNMaskBox.h"
#include "engine/gl/QNTwoInputFilter.h"

using QNMatrix4 = std::array<float, 16>;

class QNMovePartBlurBaseFilter : public QNTwoInputFilter {
public:
    explicit QNMovePartBlurBaseFilter(const std::string& fragmentShaderString);

    ~QNMovePartBlurBaseFilter() override;

    QNMatrix4 transformMatrix() const;
    void setTransformMatrix(const QNMatrix4& matrix);

    bool drawsVideoRangeFrames() const override;
    bool drawVideoRangePixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    // The frame pixels a frame of that size drawn now can change (see QNMaskBox).
    QNPixelBox changedPixels(int width, int height);

protected:
    QNMovePartBlurBaseFilter(const std::string& vertexShaderString, const std::string& fragmentShaderString);
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    // How far from a pixel, in pixels of a frame of that size, the effect
    // reads the source (across, down); empty where it may read anywhere.
    virtual std::optional<CGSize> sourceReach(CGSize frame) const;
    // Whether the member has drawBoxOnProcessor.
    virtual bool drawsBoxOnProcessor() const;
    // Draws `box` of a frame of that size into `out` (box-sized BGRA) from
    // the BGRA `region` around it as the shader would, keeping the source
    // where `mask` (BGRA at the frame's pixels) is clear. Any thread,
    // several at once.
    virtual void drawBoxOnProcessor(const uint8_t* region, size_t regionBytesPerRow, const QNPixelBox& regionBox,
                                    const QNPixelBox& box, CGSize frame, const uint8_t* mask, size_t maskBytesPerRow,
                                    uint8_t* out, size_t outBytesPerRow) const;

private:
    // The box of the mask image, measured once per image.
    QNMaskBox maskBox();
    // Draws `box` of the frame from the `region` of the source around it
    // into boxPixels_; under the renderer context's lock.
    bool drawBox(const CVPixelBufferRef& source, const QNPixelBox& region, const QNPixelBox& box);

    mutable std::mutex matrixMutex_;
    QNMatrix4 transformMatrix_;
    std::mutex maskBoxMutex_;
    CVPixelBufferRef maskBoxImage_;
    QNMaskBox maskBox_;
    // Touched only by frames, under the renderer context's lock: the
    // frame-sized source texture whose region a frame updates, a buffer of
    // the frame's size for the uniforms that measure it, and the pixels of
    // the region and of the drawn box.
    GLuint sourceTexture_ = 0;
    int sourceTextureWidth_ = 0, sourceTextureHeight_ = 0;
    CVPixelBufferRef frameSizeBuffer_;
    std::vector<uint8_t> regionPixels_;
    CVPixelBufferRef boxPixels_;
};

// Adds a 5x5 sampling grid spaced `length` texture units apart.
class QNPartBlurBaseFilter : public QNMovePartBlurBaseFilter {
public:
    explicit QNPartBlurBaseFilter(const std::string& fragmentShaderString);

    bool setValue(const std::string& key, double value) override;
    void setLength(double length) { setValue("length", length); }
    double length() const { return propertyValue("length"); }
    // 25 pairs: entry 5i + j is (length (i - 2), length (j - 2)).
    std::array<float, 50> texCoordOffsets() const;

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    std::optional<CGSize> sourceReach(CGSize frame) const override;

private:
    mutable std::mutex offsetsMutex_;
    std::array<float, 50> texCoordOffsets_{};
};

class QNPartGaussianBlurFilter : public QNPartBlurBaseFilter {
public:
    QNPartGaussianBlurFilter();

protected:
    bool drawsBoxOnProcessor() const override { return true; }
    void drawBoxOnProcessor(const uint8_t* region, size_t regionBytesPerRow, const QNPixelBox& regionBox,
                            const QNPixelBox& box, CGSize frame, const uint8_t* mask, size_t maskBytesPerRow,
                            uint8_t* out, size_t outBytesPerRow) const override;
};

class QNPartMeanBlurFilter : public QNPartBlurBaseFilter {
public:
    QNPartMeanBlurFilter();
};

class QNPartErodeBlurFilter : public QNPartBlurBaseFilter {
public:
    QNPartErodeBlurFilter();
};

class QNPartDilateBlurFilter : public QNPartBlurBaseFilter {
public:
    QNPartDilateBlurFilter();
};

class QNPartSharpenFilter : public QNPartBlurBaseFilter {
public:
    QNPartSharpenFilter();
};

// "radialLength" and "radialCount" (a whole number of samples, at most 256).
class QNPartRadialBlurFilter : public QNMovePartBlurBaseFilter {
public:
    QNPartRadialBlurFilter();

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    std::optional<CGSize> sourceReach(CGSize frame) const override;
};

class QNPartFrostedGlassFilter : public QNMovePartBlurBaseFilter {
public:
    QNPartFrostedGlassFilter();

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    std::optional<CGSize> sourceReach(CGSize frame) const override;
};

// Square cells of `sizeFactor` pixels.
class QNPartSquareMosaicFilter : public QNMovePartBlurBaseFilter {
public:
    QNPartSquareMosaicFilter();

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    std::optional<CGSize> sourceReach(CGSize frame) const override;
};

// Hexagonal cells of `sizeFactor` texture units.
class QNPartHexagonalMosaicFilter : public QNMovePartBlurBaseFilter {
public:
    QNPartHexagonalMosaicFilter();

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    std::optional<CGSize> sourceReach(CGSize frame) const override;
};

class QNPartSketchFilter : public QNMovePartBlurBaseFilter {
public:
    QNPartSketchFilter();

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    std::optional<CGSize> sourceReach(CGSize frame) const override;
};
