#pragma once
// Colour adjustments: one-pass filters that change each pixel by its own
// colour (brightness, exposure, levels, white balance, sepia ...). Their
// parameters are the double properties named in each class; initial values
// are set by the constructors. L is the luminance with the weights
// (0.2125, 0.7154, 0.0721).
#include <array>
#include <mutex>

#include "engine/filters/QNUniformFilter.h"

class QNOriginalFilter : public QNUniformFilter {
public:
    QNOriginalFilter();
    bool isPointwise() const override { return true; }
    bool isChannelwise() const override { return true; }
};

class QNBrightnessFilter : public QNUniformFilter {
public:
    QNBrightnessFilter();
    bool isPointwise() const override { return true; }
    bool isChannelwise() const override { return true; }
};

class QNExposureFilter : public QNUniformFilter {
public:
    QNExposureFilter();
    bool isPointwise() const override { return true; }
    bool isChannelwise() const override { return true; }
};

class QNContrastFilter : public QNUniformFilter {
public:
    QNContrastFilter();
    bool isPointwise() const override { return true; }
    bool isChannelwise() const override { return true; }
};

class QNSaturationFilter : public QNUniformFilter {
public:
    QNSaturationFilter();
    bool isPointwise() const override { return true; }
};

class QNGammaFilter : public QNUniformFilter {
public:
    QNGammaFilter();
    bool isPointwise() const override { return true; }
    bool isChannelwise() const override { return true; }
};

class QNOpacityFilter : public QNUniformFilter {
public:
    QNOpacityFilter();
    bool isPointwise() const override { return true; }
    bool isChannelwise() const override { return true; }
};

// "temperature" in kelvin (5000 neutral) and "tint".
class QNWhiteBalanceFilter : public QNUniformFilter {
public:
    QNWhiteBalanceFilter();
    bool isPointwise() const override { return true; }

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
};

// Levels per channel: input minimum, middle (gamma), maximum and the output
// range. The setters may run on any thread; a frame reads one whole set.
class QNLevelsFilter : public QNUniformFilter {
public:
    QNLevelsFilter();
    bool isPointwise() const override { return true; }
    bool isChannelwise() const override { return true; }

    void setMin(double min, double gamma, double max, double minOut, double maxOut);
    void setMin(double min, double gamma, double max);
    void setRedMin(double min, double gamma, double max, double minOut, double maxOut);
    void setRedMin(double min, double gamma, double max);
    void setGreenMin(double min, double gamma, double max, double minOut, double maxOut);
    void setGreenMin(double min, double gamma, double max);
    void setBlueMin(double min, double gamma, double max, double minOut, double maxOut);
    void setBlueMin(double min, double gamma, double max);

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    void setChannel(int channel, double min, double gamma, double max, double minOut, double maxOut);

private:
    // minimum, middle, maximum, minimum output, maximum output; each r, g, b.
    std::mutex levelsMutex_;
    std::array<std::array<float, 3>, 5> levels_{};
};

// `red` (green, blue) drives the maximum of its channel alone.
class QNRedLevelsFilter : public QNLevelsFilter {
public:
    QNRedLevelsFilter();
    bool setValue(const std::string& key, double value) override;
};

class QNGreenLevelsFilter : public QNLevelsFilter {
public:
    QNGreenLevelsFilter();
    bool setValue(const std::string& key, double value) override;
};

class QNBlueLevelsFilter : public QNLevelsFilter {
public:
    QNBlueLevelsFilter();
    bool setValue(const std::string& key, double value) override;
};

class QNRGBFilter : public QNUniformFilter {
public:
    QNRGBFilter();
    bool isPointwise() const override { return true; }
    bool isChannelwise() const override { return true; }

protected:
    // Sets `key`; when it is `soleKey`, zeroes the other two channels first.
    bool setSoleChannel(const std::string& soleKey, const std::string& key, double value);
};

// Keeps one channel: setting it zeroes the other two.
class QNRedFilter : public QNRGBFilter {
public:
    QNRedFilter();
    bool setValue(const std::string& key, double value) override;
};

class QNGreenFilter : public QNRGBFilter {
public:
    QNGreenFilter();
    bool setValue(const std::string& key, double value) override;
};

class QNBlueFilter : public QNRGBFilter {
public:
    QNBlueFilter();
    bool setValue(const std::string& key, double value) override;
};

class QNColorInvertFilter : public QNUniformFilter {
public:
    QNColorInvertFilter();
    bool isPointwise() const override { return true; }
    bool isChannelwise() const override { return true; }
};

class QNLuminanceFilter : public QNUniformFilter {
public:
    QNLuminanceFilter();
    bool isPointwise() const override { return true; }
};

class QNLuminanceThresholdFilter : public QNUniformFilter {
public:
    QNLuminanceThresholdFilter();
    // Reads its source at its own coordinate alone.
    bool drawsScaled() const override { return true; }
};

class QNSolarizeFilter : public QNUniformFilter {
public:
    QNSolarizeFilter();
    // Reads its source at its own coordinate alone.
    bool drawsScaled() const override { return true; }
};

class QNSepiaFilter : public QNUniformFilter {
public:
    QNSepiaFilter();
    bool isPointwise() const override { return true; }
};

// Four colours over blocks of 1/200 x 1/320 of the frame.
class QNCGAColorspaceFilter : public QNUniformFilter {
public:
    QNCGAColorspaceFilter();
    // A frame drawn small averages the blocks its pixels cover.
    bool drawsScaled() const override { return true; }

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
};

// "vignetteStart", "vignetteEnd"; the centre and colour through setters.
class QNVignetteFilter : public QNUniformFilter {
public:
    QNVignetteFilter();
    // Its circle is in texture units.
    bool drawsScaled() const override { return true; }
    void setVignetteCenter(CGPoint center);
    CGPoint vignetteCenter() const;
    void setVignetteColor(double red, double green, double blue);

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

private:
    mutable std::mutex mutex_;
    CGPoint center_{0.5, 0.5};
    std::array<double, 3> color_{0, 0, 0};
};

class QNFeatherFilter : public QNUniformFilter {
public:
    QNFeatherFilter();
};

class QNColorPackingFilter : public QNUniformFilter {
public:
    QNColorPackingFilter();

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
};
