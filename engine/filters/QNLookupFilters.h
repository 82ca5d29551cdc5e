#pragma once
// Colour looks made from lookup images of the bundle: curve strips (rows
// 0.16666, 0.5 and 0.83333 hold the red, green and blue curves), 2-D blend
// maps, textures and 512x512 colour cubes of 8x8 tiles.
//
// Each filter makes the textures of its images on its first frame and keeps
// them for its life; a missing image leaves its unit unbound and the look
// degrades without a message.
#include <array>

#include "engine/filters/QNFilterSupport.h"
#include "engine/gl/QNThreeInputFilter.h"

// Source, a texture on unit 2, a 2-D blend map on unit 3 and curves on unit 4.
class QNHudsonFilter : public QNGLBaseFilter {
public:
    QNHudsonFilter();
    // Its maps are read in texture units.
    bool drawsScaled() const override { return true; }

protected:
    explicit QNHudsonFilter(const char* curvesImageName);
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

private:
    const char* curvesImageName_;
    std::array<CVOpenGLESTextureRef, 3> textures_;
};

class QNRiseFilter : public QNHudsonFilter {
public:
    QNRiseFilter();
};

class QNHefeFilter : public QNGLBaseFilter {
public:
    QNHefeFilter();
    // Its maps are read in texture units.
    bool drawsScaled() const override { return true; }

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

private:
    std::array<CVOpenGLESTextureRef, 5> textures_;
};

class QN1977Filter : public QNThreeInputFilter {
public:
    QN1977Filter();
    bool isPointwise() const override { return true; }
    bool isChannelwise() const override { return true; }
};

class QNNashvilleFilter : public QNTwoInputFilter {
public:
    QNNashvilleFilter();
    bool isPointwise() const override { return true; }
    bool isChannelwise() const override { return true; }
};

class QNXproIIFilter : public QNThreeInputFilter {
public:
    QNXproIIFilter();
    // Its maps are read in texture units.
    bool drawsScaled() const override { return true; }
};

class QNInkwellFilter : public QNTwoInputFilter {
public:
    QNInkwellFilter();
    bool isPointwise() const override { return true; }
};

// "threshold": how much of the curves replaces the colour.
class QNLordKelvinFilter : public QNTwoInputFilter {
public:
    QNLordKelvinFilter();
    bool isPointwise() const override { return true; }
    bool isChannelwise() const override { return true; }

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
};

class QNAmatorkaFilter : public QNTwoInputFilter {
public:
    QNAmatorkaFilter();
    bool isPointwise() const override { return true; }

protected:
    explicit QNAmatorkaFilter(const char* cubeImageName);
};

class QNMissEtikateFilter : public QNAmatorkaFilter {
public:
    QNMissEtikateFilter();
};
