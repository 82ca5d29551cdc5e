#pragma once
// Masked filters: they blur, mosaic, sharpen or sketch only where the shape
// mask (the second image; only its alpha matters) is not clear, and pass the
// source everywhere else. The mask's texture coordinates go through
// `transformMatrix` (4x4, column-major, identity at first), so the shape can
// move from frame to frame; the matrix is copied whole under a lock on get
// and set, so a frame never sees half of a new one.
#include <array>
#include <mutex>

#include "engine/gl/QNTwoInputFilter.h"

using QNMatrix4 = std::array<float, 16>;

class QNMovePartBlurBaseFilter : public QNTwoInputFilter {
public:
    explicit QNMovePartBlurBaseFilter(const std::string& fragmentShaderString);

    QNMatrix4 transformMatrix() const;
    void setTransformMatrix(const QNMatrix4& matrix);

protected:
    QNMovePartBlurBaseFilter(const std::string& vertexShaderString, const std::string& fragmentShaderString);
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

private:
    mutable std::mutex matrixMutex_;
    QNMatrix4 transformMatrix_;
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

private:
    mutable std::mutex offsetsMutex_;
    std::array<float, 50> texCoordOffsets_{};
};

class QNPartGaussianBlurFilter : public QNPartBlurBaseFilter {
public:
    QNPartGaussianBlurFilter();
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
};

class QNPartFrostedGlassFilter : public QNMovePartBlurBaseFilter {
public:
    QNPartFrostedGlassFilter();

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
};

// Square cells of `sizeFactor` pixels.
class QNPartSquareMosaicFilter : public QNMovePartBlurBaseFilter {
public:
    QNPartSquareMosaicFilter();

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
};

// Hexagonal cells of `sizeFactor` texture units.
class QNPartHexagonalMosaicFilter : public QNMovePartBlurBaseFilter {
public:
    QNPartHexagonalMosaicFilter();

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
};

class QNPartSketchFilter : public QNMovePartBlurBaseFilter {
public:
    QNPartSketchFilter();

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
};
