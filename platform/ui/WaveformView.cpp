/*
 * Turns an audio file into a row of peaks and draws them as vertical lines. setAudioURL sends the
 * work to a global queue, where peaksForURL answers from the shared cache or has computePeaks
 * decode the file; the result returns to the main queue, is stored in peaks_ and triggers a
 * redraw. drawRect then asks columnPeaks to fit the peaks to the width at hand. The cache is
 * guarded by its mutex, while the view's own fields are touched only on the main queue.
 */
#include "platform/ui/WaveformView.h"

#include "platform/foundation/Dispatch.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AudioTrackDecoder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace fs = std::filesystem;

namespace {
constexpr int kDecodeRate = 22050;
constexpr int kChunkSeconds = 10;

using CacheKey = std::tuple<std::string, uintmax_t, fs::file_time_type::rep>;

// Never destroyed: a waveform still being computed on the global queue when
// the process exits stores its peaks after static destruction has begun.
std::mutex& cacheMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::map<CacheKey, std::shared_ptr<const WaveformPeaks>>& cache() {
    static auto* entries = new std::map<CacheKey, std::shared_ptr<const WaveformPeaks>>;
    return *entries;
}

std::shared_ptr<const WaveformPeaks> computePeaks(const fs::path& url, NSErrorPtr* error) {
    auto asset = AVURLAsset::URLAssetWithURL(url.string());
    const auto tracks = asset ? asset->tracksWithMediaType(AVMediaTypeAudio) : std::vector<AVAssetTrackPtr>{};
    if (tracks.empty()) {
        if (error) *error = asset && asset->error() ? asset->error()
                                                    : NSError::make("WaveformErrorDomain", 1, "The file has no audio.");
        return nullptr;
    }
    const AVAssetTrackPtr& track = tracks.front();
    auto decoder = AudioTrackDecoder::open(*track, kDecodeRate, 1, error);
    if (!decoder) return nullptr;
    const CMTimeRange range = track->timeRange();
    const double end = CMTimeGetSeconds(CMTimeRangeGetEnd(range));
    auto result = std::make_shared<WaveformPeaks>();
    // Measured from time 0, so a track that starts at 2 s and lasts 3 s counts as 5 s. With 0.0 as
    // the first argument, std::max also turns the NaN of an invalid time into 0, which leaves the
    // peaks empty.
    result->durationSeconds = std::max(0.0, end);
    const int64_t totalFrames = static_cast<int64_t>(std::llround(result->durationSeconds * kDecodeRate));
    // Integer division gives 220 frames a peak. The count below is rounded up so that a partial
    // last window has a slot: 22050 frames need (22050 + 219) / 220 = 101 peaks.
    const int framesPerPeak = kDecodeRate / WaveformPeaks::kPeaksPerSecond;
    result->peaks.assign(static_cast<size_t>((totalFrames + framesPerPeak - 1) / framesPerPeak), 0.0f);
    const int64_t chunkFrames = int64_t{kChunkSeconds} * kDecodeRate;
    for (int64_t first = 0; first < totalFrames; first += chunkFrames) {
        const int64_t count = std::min(chunkFrames, totalFrames - first);
        const auto samples = decoder->readRange(CMTimeRangeMake(CMTimeMake(first, kDecodeRate), CMTimeMake(count, kDecodeRate)), error);
        // One chunk that cannot be read discards the whole result, so a partial waveform is never
        // cached.
        if (samples.empty()) return nullptr;
        for (size_t i = 0; i < samples.size(); ++i) {
            // The index counts from the start of the file because a window can span two chunks:
            // peak 1002 starts at frame 220440, and the second chunk at 220500. Taking the maximum
            // with the stored value joins both parts.
            float& peak = result->peaks[static_cast<size_t>((first + static_cast<int64_t>(i)) / framesPerPeak)];
            peak = std::max(peak, std::min(1.0f, std::fabs(samples[i])));
        }
    }
    return result;
}
}  // namespace

// A changed size or modification time makes a new key, so an edited file is decoded afresh.
// Failures are not stored and are tried again on the next call.
std::shared_ptr<const WaveformPeaks> WaveformView::peaksForURL(const fs::path& url, NSErrorPtr* error) {
    std::error_code code;
    const uintmax_t size = fs::file_size(url, code);
    const auto modified = code ? fs::file_time_type{} : fs::last_write_time(url, code);
    const CacheKey key{fs::absolute(url, code).string(), size, modified.time_since_epoch().count()};
    {
        std::lock_guard lock(cacheMutex());
        if (auto found = cache().find(key); found != cache().end()) return found->second;
    }
    // Runs without the lock, so a long decode does not hold up other lookups. If two threads miss
    // the same file together, emplace keeps the entry that came first.
    auto peaks = computePeaks(url, error);
    if (peaks) {
        std::lock_guard lock(cacheMutex());
        cache().emplace(key, peaks);
    }
    return peaks;
}

WaveformView::WaveformView(CGRect frame) : UIView(frame), waveColor_(UIColor::colorWithWhite(1, 0.85)) {}

void WaveformView::setWaveColor(UIColorPtr color) {
    waveColor_ = std::move(color);
    setNeedsDisplay();
}

void WaveformView::setAudioURL(fs::path url) {
    audioURL_ = std::move(url);
    peaks_.reset();
    setNeedsDisplay();
    // Numbers the request so that a slow result for an earlier file is dropped once a newer one
    // has been set.
    const unsigned request = ++request_;
    // Needs the view to be owned by a shared_ptr already, so this cannot be called from a
    // constructor. The weak reference lets the view go away during the decode.
    std::weak_ptr<UIView> weakSelf = shared_from_this();
    dispatch_async(dispatch_get_global_queue(), [weakSelf, request, url = audioURL_] {
        auto peaks = peaksForURL(url, nullptr);
        dispatch_async(dispatch_get_main_queue(), [weakSelf, request, peaks] {
            auto self = std::static_pointer_cast<WaveformView>(weakSelf.lock());
            if (!self || self->request_ != request) return;
            self->peaks_ = peaks;
            self->setNeedsDisplay();
        });
    });
}

std::vector<float> WaveformView::columnPeaks(size_t columns) const {
    std::vector<float> heights(columns, 0.0f);
    if (!peaks_ || peaks_->peaks.empty() || columns == 0) return heights;
    const auto& source = peaks_->peaks;
    for (size_t c = 0; c < columns; ++c) {
        // Column edges share one formula, so no peak is skipped: 10 peaks in 4 columns split at 0,
        // 2, 5, 7 and 10. With fewer peaks than columns, begin + 1 still gives each column one
        // peak, and neighbours repeat it.
        const size_t begin = c * source.size() / columns;
        const size_t end = std::max(begin + 1, (c + 1) * source.size() / columns);
        heights[c] = *std::max_element(source.begin() + static_cast<std::ptrdiff_t>(begin),
                                       source.begin() + static_cast<std::ptrdiff_t>(std::min(end, source.size())));
    }
    return heights;
}

void WaveformView::drawRect(CGRect rect) {
    CGContextRef context = UIGraphicsGetCurrentContext();
    if (!context || !peaks_) return;
    const size_t columns = static_cast<size_t>(std::max(0.0, std::floor(rect.size.width)));
    const auto heights = columnPeaks(columns);
    const double middle = CGRectGetMidY(rect);
    const double half = rect.size.height / 2;
    context->setStrokeColor(waveColor_ ? waveColor_->CGColor() : CGColor{1, 1, 1, 1});
    context->setLineWidth(1);
    std::vector<CGPoint> segments;
    segments.reserve(columns * 2);
    for (size_t c = 0; c < columns; ++c) {
        // The half point centres a line of width 1 on its column.
        const double x = rect.origin.x + c + 0.5;
        const double extent = std::max(0.5, heights[c] * half);
        segments.push_back({x, middle - extent});
        segments.push_back({x, middle + extent});
    }
    context->strokeLineSegments(segments);
}
