#pragma once
// The root of every frame filter: renders one source pixel buffer into one
// destination pixel buffer, and holds the process-wide current filter.
//
// - The current-filter slot is written on the main thread and read on the
//   compositors' rendering queues (QNSharedSlot): a reader always gets a
//   whole filter and keeps it alive for its frame.
// - Parameters are doubles in a table of named properties that subclasses
//   define in their constructors (the table's keys never change afterwards);
//   setValue/valueForKey drive them by name from any thread, and a change
//   takes effect on the next frame.
// - The source binding (duration, rotation code, display size) is set before
//   the filter is installed and read on the rendering queue; it is guarded.
// - A frame that cannot be drawn as the filter means (a program that did not
//   link, an incomplete framebuffer, no GL context, no source) is reported by
//   the drawing code through reportDrawFailure on the rendering thread;
//   drawPixelBuffer turns that into its result, so a compositor can show the
//   source instead of a cleared or stale buffer.
// - A pointwise filter (isPointwise) maps each pixel from its own colour
//   alone, so its effect can be sampled once into a colour cube; the
//   parameter generation changes whenever a parameter does, telling a cube's
//   owner to sample it again. drawUnturnedPixelBuffer draws as if the filter
//   were bound to an upright source, for sampling a colour lattice.
// - A filter that drawsScaled can draw its full-size source into a
//   destination smaller than its bound size (a preview drawn at the size it
//   is seen) so that the frame looks like its full-size frame scaled down:
//   inside drawAtScale it multiplies whatever it measures in destination
//   pixels by drawingScale(). Any other filter is only ever drawn at full
//   size.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/gl/QNRotationMode.h"
#include "engine/gl/QNSharedSlot.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/media/CVPixelBuffer.h"

class QNBaseFilter : public std::enable_shared_from_this<QNBaseFilter> {
public:
    QNBaseFilter() = default;
    virtual ~QNBaseFilter() = default;
    QNBaseFilter(const QNBaseFilter&) = delete;
    QNBaseFilter& operator=(const QNBaseFilter&) = delete;

    static void setCurrFilter(std::shared_ptr<QNBaseFilter> filter);
    static std::shared_ptr<QNBaseFilter> getCurrFilter();

    // Destination first, source second. The root draws nothing (and reports
    // it as a failure).
    virtual void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source);
    // renderPixelBuffer, then whether the frame was drawn: false when a
    // failure was reported on this thread while it ran.
    bool drawPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source);
    // Marks the frame being drawn on this thread as not drawn.
    static void reportDrawFailure();
    // Runs `draw` on this thread and says whether no failure was reported
    // meanwhile; drawPixelBuffer is this around renderPixelBuffer.
    static bool drawReportingFailure(const std::function<void()>& draw);

    // True for a filter whose output pixel depends on that pixel's input
    // colour alone (not its position, neighbours, time or the frame size).
    virtual bool isPointwise() const { return false; }
    // True for a pointwise filter whose every output channel depends on the
    // same input channel alone (curves, levels, brightness ...).
    virtual bool isChannelwise() const { return false; }
    // Changes with every parameter change (any thread).
    uint64_t parametersGeneration() const { return parametersGeneration_.load(); }
    // drawPixelBuffer without the source binding's turn, at drawing scale 1;
    // same-size buffers.
    bool drawUnturnedPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source);
    // True inside drawUnturnedPixelBuffer on this thread: the drawing code
    // then ignores the turn of the source binding.
    static bool drawsUnturnedOnThisThread();

    // False unless the class says it draws right at any scale (see above).
    virtual bool drawsScaled() const { return false; }

    // A filter that changes only part of the frame may draw an upright frame
    // from a video-range NV12 source straight into a video-range NV12
    // destination of the same size, treating only the part it changes and
    // copying the rest untouched. drawsVideoRangeFrames says whether it may
    // now (its binding and parameters allow it); drawVideoRangePixelBuffer
    // gives false, with the destination undefined, where it could not.
    virtual bool drawsVideoRangeFrames() const { return false; }
    virtual bool drawVideoRangePixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source);
    // Runs `draw` on this thread with drawingScale() at `scale` (0 < scale <= 1):
    // the destination over the bound size.
    static void drawAtScale(double scale, const std::function<void()>& draw);
    // 1 outside drawAtScale.
    static double drawingScale();
    // A size in destination pixels at the drawing scale.
    static CGSize sizeAtDrawingScale(CGSize size);

    // Binds the filter to its source: the rotation code, the display size and
    // the duration of the source video (what the asset-based binding reads
    // from the asset).
    virtual void setRotationMode(QNRotationMode rotationMode, CGSize displaySize, float durationSeconds);

    float fDuration() const;
    void setFDuration(float durationSeconds);
    QNRotationMode rotaionMode() const;
    void setRotaionMode(QNRotationMode rotationMode);
    CGSize inputTextureSize() const;
    void setInputTextureSize(CGSize size);

    // False, changing nothing, when the filter has no property of that name.
    virtual bool setValue(const std::string& key, double value);
    std::optional<double> valueForKey(const std::string& key) const;

protected:
    // Constructors only: adds a property with its initial value.
    void defineProperty(const std::string& key, double initialValue);
    // The property's value; 0 for a name that was never defined.
    double propertyValue(const std::string& key) const;
    // For parameters held outside the property table.
    void parametersChanged() { parametersGeneration_.fetch_add(1); }

private:
    mutable std::mutex bindingMutex_;
    float fDuration_ = 0;
    QNRotationMode rotaionMode_ = QNRotationModeNone;
    CGSize inputTextureSize_;
    std::map<std::string, std::atomic<double>, std::less<>> properties_;
    std::atomic<uint64_t> parametersGeneration_{0};

    static QNSharedSlot<QNBaseFilter> currentFilter_;
};
