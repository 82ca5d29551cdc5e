#pragma once
// The magnifier: in each frame the pixels of a selected rectangle that lie
// inside a shape mask are enlarged by a factor and drawn in one corner of
// the frame (the rectangle then marked with the shape at 10 % opacity) or
// centred on the rectangle itself (display location 4).
//
// Positions and sizes are pixels of the upright frame (inputTextureSize,
// origin top-left). Settings may change on the main thread while a frame
// renders: they sit under a lock and a frame copies them once at its start;
// the enlarged buffer is remade inside the image-processing context's
// section, which a frame holds from start to end. A size or scale that is not
// positive keeps the previous buffer. Without a mask or an area size the
// frame is drawn upright with no lens. A selected area beyond the frame's
// edge repeats the edge pixels.
#include <memory>
#include <mutex>
#include <vector>

#include "engine/gl/KKGLBaseFilter.h"
#include "platform/graphics/UIImage.h"

class QNMagnifierBaseFilter : public KKGLBaseFilter {
public:
    QNMagnifierBaseFilter();
    ~QNMagnifierBaseFilter() override;

    double areaOrginX() const;
    double areaOrginY() const;
    void setAreaOrigin(double x, double y);
    CGSize selectedAreaSize() const;
    void setSelectedAreaSize(CGSize size);
    double scaleOfMagnifier() const;
    void setScaleOfMagnifier(double scale);
    // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right, 4 on the area.
    long displayLocationType() const;
    void setDisplayLocationType(long type);
    UIImagePtr shapeMaskImage() const;
    // Only the mask's alpha counts (inside where above 0); stretched over the area.
    void setShapeMaskImage(UIImagePtr image);
    // Where the enlarged picture goes for a corner location (origin and size).
    CGRect displayRegion() const;

    // One frame into the destination; the caller holds the image-processing
    // context's section.
    void render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    // Upright frames of a video-range NV12 source go straight into a
    // video-range NV12 destination: the source's bytes, with the enlarged
    // picture and the marked area alone drawn over them as render draws
    // them. The caller holds the image-processing context's section.
    bool drawsVideoRangeFrames() const override;
    bool drawVideoRangePixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

    static const char* const kCropVertexShader;
    static const char* const kCropFragmentShader;
    static const char* const kMarkVertexShader;
    static const char* const kMarkFragmentShader;

protected:
    void initPrograms() override;
    void initTextureBuffers() override;

private:
    struct Settings {
        double areaX = 0, areaY = 0;
        CGSize areaSize = CGSizeZero;
        double scale = 2.0;
        long location = 0;
        CVPixelBufferRef mask;
        std::shared_ptr<QNGLFbo> magnified;
        CGRect region = CGRectZero;
    };
    void updateMagnifiedTexBuffer();
    void updateDisplayRegion();
    std::shared_ptr<GLProgram> setupProgram(const char* vertexShader, const char* fragmentShader, bool withSecondCoordinate);
    void renderSelectedArea(const Settings& settings, const QNGLFbo& source, GLuint maskTexture);
    void markSelectedArea(const Settings& settings, GLuint maskTexture);
    // The mask's texture for the frame, made when the mask changed; 0 without one.
    GLuint maskTextureFor(const Settings& settings);
    bool hasLens(const Settings& settings, GLuint maskTexture) const;
    // Where the enlarged picture goes in the frame.
    static CGRect lensRegion(const Settings& settings);
    // The frame from tempBuffer_ with the lens over it, into the bound
    // target, whose pixel (0, 0) is the frame's (shiftX, shiftY).
    void drawFrameWithLens(const Settings& settings, GLuint maskTexture, bool lens, int shiftX, int shiftY);

    mutable std::mutex settingsMutex_;
    Settings settings_;
    UIImagePtr shapeMaskImage_;
    std::shared_ptr<GLProgram> cropSelectedAreaProgram_, markSelectedAreaProgram_;
    std::unique_ptr<QNGLFbo> tempBuffer_;
    // Frames only, inside the section.
    CVOpenGLESTextureRef maskImageTexture_;
    CVPixelBufferRef maskTextureImage_;
    std::vector<uint8_t> regionPixels_;
};

// The class the Magnifier tool installs.
class QNPartScaleFilter : public QNMagnifierBaseFilter {};
