#include "engine/filters/QNGaussianGridBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/filters/QNRowSlices.h"

namespace {

constexpr float kWeights[5] = {1, 4, 7, 4, 1};

}  // namespace

QNGaussianGridBlur::QNGaussianGridBlur(double length, int frameWidth, int frameHeight) {
    auto tapAt = [](double offset) {
        const double below = std::floor(offset);
        Tap tap{int(below), int(std::lround((offset - below) * 256))};
        if (tap.fraction == 256) tap = {tap.at + 1, 0};
        return tap;
    };
    for (int i = 0; i < 5; ++i) {
        // The offset as the shader's uniform holds it, in single precision.
        const double offset = double(static_cast<float>(length * (i - 2)));
        across_[i] = tapAt(offset * frameWidth);
        down_[i] = tapAt(offset * frameHeight);
    }
}

void QNGaussianGridBlur::blur(const uint8_t* region, size_t regionBytesPerRow, const QNPixelBox& regionBox,
                              const QNPixelBox& box, const uint8_t* mask, size_t maskBytesPerRow, uint8_t* out,
                              size_t outBytesPerRow) const {
    if (box.empty() || regionBox.empty()) return;
    const int channels = 4 * box.width;
    auto clampRow = [&](int y) { return std::clamp(y, regionBox.y, regionBox.y + regionBox.height - 1); };
    auto regionRow = [&](int y) { return region + size_t(y - regionBox.y) * regionBytesPerRow; };
    int reachLeft = 0, reachRight = 1;
    for (const Tap& tap : across_) reachLeft = std::min(reachLeft, tap.at), reachRight = std::max(reachRight, tap.at + 1);
    const int lineChannels = 4 * (box.width + reachRight - reachLeft);
    // Row y's pixels from reachLeft before the box to reachRight after it, as
    // floats, the region's edge repeated beyond it.
    auto lineOf = [&](int y, std::vector<float>& line) {
        line.resize(size_t(lineChannels));
        const uint8_t* row = regionRow(y);
        for (int p = 0; p < box.width + reachRight - reachLeft; ++p) {
            const int x = std::clamp(box.x + reachLeft + p, regionBox.x, regionBox.x + regionBox.width - 1) - regionBox.x;
            for (int c = 0; c < 4; ++c) line[size_t(4 * p + c)] = row[4 * x + c];
        }
    };
    // acc += weight x bilinear tap across line, for the channels [from, to) of the box's row.
    auto addTapAcross = [&](const Tap& tap, float weight, const float* line, float* acc, int from, int to) {
        const float* near = line + 4 * (tap.at - reachLeft);
        const float* next = near + 4;
        const float a = weight * float(256 - tap.fraction) / 256, b = weight * float(tap.fraction) / 256;
        for (int k = from; k < to; ++k) acc[k] += a * near[k] + b * next[k];
    };

    // Across: the separable part for every row the box's taps reach down.
    int reachUp = 0, reachDown = 1;
    for (const Tap& tap : down_) reachUp = std::min(reachUp, tap.at), reachDown = std::max(reachDown, tap.at + 1);
    const int firstRow = clampRow(box.y + reachUp), lastRow = clampRow(box.y + box.height - 1 + reachDown);
    // The calling thread's, kept from frame to frame; the slices write it through `across`.
    thread_local std::vector<float> acrossRows;
    acrossRows.assign(size_t(lastRow - firstRow + 1) * size_t(channels), 0.0f);
    float* const across = acrossRows.data();
    QNInEvenRowSlices(lastRow - firstRow + 1, [&](int first, int end) {
        std::vector<float> line;
        for (int r = first; r < end; ++r) {
            lineOf(firstRow + r, line);
            float* acc = across + size_t(r) * size_t(channels);
            for (int i = 0; i < 5; ++i) addTapAcross(across_[i], kWeights[i], line.data(), acc, 0, channels);
        }
    });

    // Down, less the corrections, then the mask's choice.
    QNInEvenRowSlices(box.height, [&](int first, int end) {
        std::vector<float> line, sum(static_cast<size_t>(channels));
        for (int row = first; row < end; ++row) {
            const int y = box.y + row;
            const uint8_t* source = regionRow(y) + 4 * (box.x - regionBox.x);
            const uint8_t* alpha = mask ? mask + size_t(y) * maskBytesPerRow + 4 * size_t(box.x) + 3 : nullptr;
            uint8_t* to = out + size_t(row) * outBytesPerRow;
            // Only the columns from the mask's first to its last non-clear pixel of the row are blurred.
            int left = 0, right = box.width;
            while (alpha && left < right && !alpha[4 * left]) ++left;
            while (alpha && right > left && !alpha[4 * (right - 1)]) --right;
            std::copy(source, source + 4 * box.width, to);
            if (left == right) continue;
            const int from = 4 * left, until = 4 * right;
            std::fill(sum.begin() + from, sum.begin() + until, 0.0f);
            float* acc = sum.data();
            for (int j = 0; j < 5; ++j) {
                const Tap& tap = down_[j];
                const int near = clampRow(y + tap.at), next = clampRow(y + tap.at + 1);
                const float a = kWeights[j] * float(256 - tap.fraction) / 256, b = kWeights[j] * float(tap.fraction) / 256;
                const float* nearRow = across + size_t(near - firstRow) * size_t(channels);
                const float* nextRow = across + size_t(next - firstRow) * size_t(channels);
                for (int k = from; k < until; ++k) acc[k] += a * nearRow[k] + b * nextRow[k];
                if (j == 1 || j == 3) {
                    // The taps straight above and below the centre weigh 26, not 28.
                    const uint8_t* nearPixels = regionRow(near) + 4 * (box.x - regionBox.x);
                    const uint8_t* nextPixels = regionRow(next) + 4 * (box.x - regionBox.x);
                    const float c = -2.0f * float(256 - tap.fraction) / 256, d = -2.0f * float(tap.fraction) / 256;
                    for (int k = from; k < until; ++k) acc[k] += c * float(nearPixels[k]) + d * float(nextPixels[k]);
                }
            }
            // Beside the centre across 26 rather than 28, the centre 41 rather than 49.
            lineOf(y, line);
            addTapAcross(across_[1], -2.0f, line.data(), acc, from, until);
            addTapAcross(across_[3], -2.0f, line.data(), acc, from, until);
            addTapAcross(across_[2], -8.0f, line.data(), acc, from, until);
            for (int x = left; x < right; ++x) {
                if (alpha && !alpha[4 * x]) continue;
                for (int c = 0; c < 4; ++c)
                    to[4 * x + c] = uint8_t(std::clamp(acc[4 * x + c] / 273.0f + 0.5f, 0.0f, 255.0f));
            }
        }
    });
}
