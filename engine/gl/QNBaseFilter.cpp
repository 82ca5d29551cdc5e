/*
 * Runs a filter's frame operation and turns failure reports into a bool result, carrying
 * per-thread drawing state around it. drawPixelBuffer calls the virtual renderPixelBuffer through
 * drawReportingFailure; drawing code below it calls reportDrawFailure, which sets a thread-local
 * flag read when the draw returns. The scale and the unturned mark travel the same way: set before
 * the draw, read by whatever runs inside it, put back afterwards. The source binding sits behind
 * one mutex, while named parameters are atomics in a map that is looked up without a lock.
 */
#include "engine/gl/QNBaseFilter.h"

QNSharedSlot<QNBaseFilter> QNBaseFilter::currentFilter_;

void QNBaseFilter::setCurrFilter(std::shared_ptr<QNBaseFilter> filter) {
    currentFilter_.store(std::move(filter));
}

std::shared_ptr<QNBaseFilter> QNBaseFilter::getCurrFilter() { return currentFilter_.load(); }

namespace {
// Thread-local, so a preview and an export drawing at the same time do not see each other's
// failures, turn or scale; work that a draw callback hands to another thread does not see them
// either.
thread_local bool drawFailedOnThisThread = false;
thread_local bool drawUnturnedOnThisThread = false;
thread_local double drawingScaleOnThisThread = 1.0;
}

void QNBaseFilter::drawAtScale(double scale, const std::function<void()>& draw) {
    const double scaleBefore = drawingScaleOnThisThread;
    drawingScaleOnThisThread = scale;
    draw();
    // Restoring the earlier value rather than 1 lets calls nest: 0.5 outside and 1.0 inside gives
    // 0.5 again for the rest of the outer draw.
    drawingScaleOnThisThread = scaleBefore;
}

double QNBaseFilter::drawingScale() { return drawingScaleOnThisThread; }

CGSize QNBaseFilter::sizeAtDrawingScale(CGSize size) {
    return CGSizeMake(size.width * drawingScaleOnThisThread, size.height * drawingScaleOnThisThread);
}

void QNBaseFilter::renderPixelBuffer(const CVPixelBufferRef&, const CVPixelBufferRef&) { reportDrawFailure(); }

bool QNBaseFilter::drawPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    return drawReportingFailure([&] { renderPixelBuffer(destination, source); });
}

bool QNBaseFilter::drawReportingFailure(const std::function<void()>& draw) {
    // A filter may draw another one inside its frame: the outer frame keeps
    // what was reported before, and fails with its inner one.
    const bool failedBefore = drawFailedOnThisThread;
    // Cleared first so the result covers this draw alone, even when an earlier one left the flag
    // set.
    drawFailedOnThisThread = false;
    draw();
    const bool failed = drawFailedOnThisThread;
    drawFailedOnThisThread = failedBefore || failed;
    return !failed;
}

void QNBaseFilter::reportDrawFailure() { drawFailedOnThisThread = true; }

bool QNBaseFilter::drawUnturnedPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    const bool unturnedBefore = drawUnturnedOnThisThread;
    drawUnturnedOnThisThread = true;
    // Same-size buffers: a cube sampled while a preview frame is drawn small
    // must not see that frame's scale.
    bool drawn = false;
    drawAtScale(1.0, [&] { drawn = drawPixelBuffer(destination, source); });
    drawUnturnedOnThisThread = unturnedBefore;
    return drawn;
}

bool QNBaseFilter::drawsUnturnedOnThisThread() { return drawUnturnedOnThisThread; }

void QNBaseFilter::setRotationMode(QNRotationMode rotationMode, CGSize displaySize, float durationSeconds) {
    std::lock_guard guard(bindingMutex_);
    fDuration_ = durationSeconds;
    rotaionMode_ = rotationMode;
    inputTextureSize_ = displaySize;
}

float QNBaseFilter::fDuration() const {
    std::lock_guard guard(bindingMutex_);
    return fDuration_;
}

void QNBaseFilter::setFDuration(float durationSeconds) {
    std::lock_guard guard(bindingMutex_);
    fDuration_ = durationSeconds;
}

QNRotationMode QNBaseFilter::rotaionMode() const {
    std::lock_guard guard(bindingMutex_);
    return rotaionMode_;
}

void QNBaseFilter::setRotaionMode(QNRotationMode rotationMode) {
    std::lock_guard guard(bindingMutex_);
    rotaionMode_ = rotationMode;
}

CGSize QNBaseFilter::inputTextureSize() const {
    std::lock_guard guard(bindingMutex_);
    return inputTextureSize_;
}

void QNBaseFilter::setInputTextureSize(CGSize size) {
    std::lock_guard guard(bindingMutex_);
    inputTextureSize_ = size;
}

bool QNBaseFilter::setValue(const std::string& key, double value) {
    auto found = properties_.find(key);
    if (found == properties_.end()) return false;
    // Value first, generation second: whoever sees the new generation also reads the new value or
    // a later one.
    found->second.store(value);
    parametersChanged();
    return true;
}

std::optional<double> QNBaseFilter::valueForKey(const std::string& key) const {
    auto found = properties_.find(key);
    if (found == properties_.end()) return std::nullopt;
    return found->second.load();
}

void QNBaseFilter::defineProperty(const std::string& key, double initialValue) {
    // try_emplace keeps the first value when a key is defined twice, so a derived constructor
    // cannot change a base's initial value this way.
    properties_.try_emplace(key, initialValue);
}

double QNBaseFilter::propertyValue(const std::string& key) const { return valueForKey(key).value_or(0.0); }

bool QNBaseFilter::drawVideoRangePixelBuffer(const CVPixelBufferRef&, const CVPixelBufferRef&) { return false; }
