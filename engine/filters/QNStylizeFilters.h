#pragma once
// Stylising one-pass effects: edges (sketch, toon, emboss), pixellation,
// a refracting sphere and a watercolour wash.
#include <array>
#include <mutex>

#include "engine/filters/QNUniformFilter.h"
#include "engine/gl/QNTwoInputFilter.h"

class QNSketchFilter : public QNUniformFilter {
public:
    QNSketchFilter();
    bool drawsScaled() const override { return true; }

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
};

class QNToonFilter : public QNUniformFilter {
public:
    QNToonFilter();
    bool drawsScaled() const override { return true; }

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
};

// "intensity" rebuilds the 3x3 convolution matrix (row by row).
class QNEmbossFilter : public QNUniformFilter {
public:
    QNEmbossFilter();
    bool drawsScaled() const override { return true; }
    bool setValue(const std::string& key, double value) override;
    std::array<float, 9> convolutionMatrix() const;
    void setConvolutionMatrix(const std::array<float, 9>& matrix);

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

private:
    mutable std::mutex mutex_;
    std::array<float, 9> convolutionMatrix_{};
};

class QNGLEmbossGreyFilter : public QNUniformFilter {
public:
    QNGLEmbossGreyFilter();
    bool drawsScaled() const override { return true; }
};

// "fractionalWidthOfAPixel": cell width in texture units, never below one
// pixel of the input (1/2048 while the input width is unknown).
class QNPixellateFilter : public QNUniformFilter {
public:
    QNPixellateFilter();
    bool drawsScaled() const override { return true; }
    bool setValue(const std::string& key, double value) override;

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
};

// Shared by the filters that work in a circle about a centre of the upright
// frame: the centre is stored turned into the stored frame's coordinates and
// the aspect ratio is fixed on the first frame.
class QNCircleFilter : public QNUniformFilter {
public:
    void setCenter(CGPoint uprightCenter);
    CGPoint center() const;

protected:
    QNCircleFilter(const std::string& fragmentShaderString, std::vector<QNUniformBinding> bindings);
    // Uploads the bindings, the centre under `centerUniform` and "aspectRatio".
    void uploadCircle(const CVPixelBufferRef& source, const char* centerUniform);

private:
    mutable std::mutex mutex_;
    CGPoint center_{0.5, 0.5};
    double aspectRatio_ = 0;
};

class QNPixellatePositionFilter : public QNCircleFilter {
public:
    QNPixellatePositionFilter();
    bool drawsScaled() const override { return true; }
    bool setValue(const std::string& key, double value) override;

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
};

class QNSphereRefractionFilter : public QNCircleFilter {
public:
    QNSphereRefractionFilter();

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
};

class QNWatercolorFilter : public QNTwoInputFilter {
public:
    QNWatercolorFilter();

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
};
