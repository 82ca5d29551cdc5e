#pragma once
// The glare filter of the BlingBling tool: the frame's highlights bloom from
// a four-level blur pyramid and grow 1 to 9 star streaks, turning by a set
// rate each rendered frame, with an afterglow that fades by 0.3 a frame; the
// glare is screened over the upright frame. At the highest threshold (1) only
// the brightest pixels, white and near it, glow.
//
// - Parameters are atomics, clamped by their setters on the main thread and
//   read once at the start of each render, so one frame never mixes two
//   settings.
// - A render holds the filter's mutex for the whole frame (its framebuffers,
//   the streak angle and the afterglow toggle are the filter's own), and the
//   image-processing context's section. The streak angle and the afterglow
//   carry over from frame to frame, preview and export alike. A frame drawn
//   with other settings than the one before starts without afterglow: a
//   paused frame redrawn after a change shows the new look alone, not what is
//   left of however many frames the player drew ahead with the old one.
// - Configure once with configByRotationMode before the first render. Every
//   buffer side and offset divisor is at least one pixel, so a tiny source
//   still draws. A missing program or framebuffer is reported as a failed
//   draw, so the compositor shows the source instead.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/gl/KKGLBaseFilter.h"

class QNGLFbo;

class QNFlareFilter : public KKGLBaseFilter {
public:
    QNFlareFilter();
    ~QNFlareFilter() override;

    void render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

    void setStreakCount(int count);
    int streakCount() const { return streakCount_.load(); }
    void setStreakRotateRate(int degreesPerFrame);
    int streakRotateRate() const { return streakRotateRate_.load(); }
    void setStreakIntensity(int intensity);
    int streakIntensity() const { return streakIntensity_.load(); }
    void setSpotIntensity(int intensity);
    int spotIntensity() const { return spotIntensity_.load(); }
    void setHlThreshold(float threshold);
    float hlThreshold() const { return hlThreshold_.load(); }
    void setHlGrayScale(bool grayScale);
    bool hlGrayScale() const { return hlGrayScale_.load(); }

    // Degrees; 45 at creation, grown by the rotate rate at each render.
    float startAngle() const;
    // The step of streak i of n at `angle` degrees over a W x H frame, in
    // texture coordinates of the quarter-size buffers.
    static std::array<float, 2> stepSizeForAngle(float angleDegrees, CGSize frame);
    // The angles in degrees of the n streaks from a start angle.
    static std::array<float, 9> streakAngles(float startAngle, int count);

    // The quarter-size level: floor(W / 4) x floor(H / 4), each at least 1.
    static CGSize levelSize(CGSize frame, int level);

protected:
    void initPrograms() override;
    void initTextureBuffers() override;

private:
    struct Settings {
        int streakCount, rotateRate, streakIntensity, spotIntensity;
        float threshold;
        bool grayScale;
        bool operator==(const Settings&) const = default;
    };
    struct Programs;
    struct Buffers;

    void pass(const std::shared_ptr<GLProgram>& program, QNGLFbo& destination,
              std::initializer_list<GLuint> textures);
    // The level's blur along its rows or its columns, from the texture into the destination.
    void blurPass(size_t level, bool rows, QNGLFbo& destination, GLuint texture, CGSize frame);
    void genStarStreaks(const Settings& settings, CGSize frame);
    void mergeStreaks(int count);

    std::atomic<int> streakCount_{4};
    std::atomic<int> streakRotateRate_{0};
    std::atomic<int> streakIntensity_{5};
    std::atomic<int> spotIntensity_{5};
    std::atomic<float> hlThreshold_{0.85f};
    std::atomic<bool> hlGrayScale_{false};

    mutable std::mutex lock_;
    float startAngle_ = 45;
    int m_AFToggle_ = 0;
    std::optional<Settings> lastSettings_;
    std::unique_ptr<Programs> programs_;
    std::unique_ptr<Buffers> buffers_;
};
