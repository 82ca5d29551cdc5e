#pragma once
// An audio waveform view: given an audio file, it draws the whole file's
// waveform across its width by itself, a vertical line per point column as tall
// as the loudest sample in that stretch of time.
//
// Peaks (the largest absolute sample, channels mixed to mono, in windows of
// 1/100 s) are computed once per file and kept in a process-wide cache keyed by
// the path, size and modification time, so several views of one clip decode it
// once. A view computes them on a global queue and redraws on the main queue;
// a file without readable audio draws nothing. The cache is thread safe; the
// view is main-thread only.
#include "platform/foundation/NSError.h"
#include "platform/ui/UIView.h"

#include <filesystem>
#include <memory>
#include <vector>

struct WaveformPeaks {
    static constexpr int kPeaksPerSecond = 100;
    double durationSeconds = 0;
    std::vector<float> peaks;  // 0...1, one per 1/100 s
};

class WaveformView : public UIView {
public:
    explicit WaveformView(CGRect frame = CGRectZero);

    const std::filesystem::path& audioURL() const { return audioURL_; }
    void setAudioURL(std::filesystem::path url);
    const UIColorPtr& waveColor() const { return waveColor_; }
    void setWaveColor(UIColorPtr color);

    // The file's peaks, decoded at most once per file (cached); null with an
    // error when it has no readable audio. Callable from any thread.
    static std::shared_ptr<const WaveformPeaks> peaksForURL(const std::filesystem::path& url, NSErrorPtr* error);
    // The peaks the view draws (null until computed).
    const std::shared_ptr<const WaveformPeaks>& peaks() const { return peaks_; }
    // The height of the line in each point column, 0...1.
    std::vector<float> columnPeaks(size_t columns) const;

    bool drawsOwnContent() const override { return peaks_ != nullptr; }
    void drawRect(CGRect rect) override;

private:
    std::filesystem::path audioURL_;
    std::shared_ptr<const WaveformPeaks> peaks_;
    UIColorPtr waveColor_;
    unsigned request_ = 0;
};
