/*
 * Gathers every entry under sounds.bundle/, decodes each through a temporary file, and draws them
 * all as rows of one PNG added to the sheets. Decoding finishes before drawing starts, because the
 * image height depends on the number of sounds. The first entry that fails ends the run with an
 * error, and no sheet is added.
 */
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AudioTrackDecoder.h"
#include "resources/generator/BundleOutput.h"
#include "resources/generator/ContactSheets.h"
#include "resources/generator/Fft.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/IconDrawing.h"
#include "resources/generator/WorkFolder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

// The sound library's contact sheet: for every sound, decoded back from the
// bundle, its title and duration, its waveform and its spectrogram (time
// across, frequency up on a log scale from 50 Hz to 16 kHz).
namespace {

constexpr double kWaveWidth = 420, kSpectrumWidth = 300, kRowHeight = 44, kTitleWidth = 230;
// At 44.1 kHz this spans about 23 ms and gives frequency bins about 43 Hz wide.
constexpr size_t kWindow = 1024;
constexpr int kBands = 40;

// Samples are at 44.1 kHz, the rate the decoder is asked for; drawRow relies on it for durations
// and frequencies.
struct Decoded {
    std::string title;
    std::vector<float> mono;
};

void drawRow(cairo_t* cr, const Decoded& sound, double y) {
    const double seconds = sound.mono.size() / 44100.0;
    char label[160];
    std::snprintf(label, sizeof label, "%s  %02d:%02d", sound.title.c_str(), int(seconds) / 60, int(std::lround(seconds)) % 60);
    icon::white(cr, 0.85);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    cairo_move_to(cr, 8, y + kRowHeight / 2 + 4);
    cairo_show_text(cr, label);

    // Waveform: the range of the samples under each column.
    const double x0 = kTitleWidth, mid = y + kRowHeight / 2;
    icon::rgb(cr, 0x4FC3F7);
    const size_t columns = size_t(kWaveWidth);
    for (size_t c = 0; c < columns; ++c) {
        // Integer bounds make neighbouring columns meet without gaps: 44100 samples give 105 per
        // column. Sounds shorter than the column count still get one sample each.
        const size_t from = sound.mono.size() * c / columns, to = std::max(from + 1, sound.mono.size() * (c + 1) / columns);
        float low = 0, high = 0;
        for (size_t i = from; i < to && i < sound.mono.size(); ++i) low = std::min(low, sound.mono[i]), high = std::max(high, sound.mono[i]);
        // Full scale is 20 units either side of the middle: high 0.5 and low -0.25 give a bar 15
        // tall, starting 10 above it. The 0.5 minimum keeps silence visible as a thin line.
        cairo_rectangle(cr, x0 + c, mid - high * (kRowHeight / 2 - 2), 1, std::max(0.5, (high - low) * (kRowHeight / 2 - 2)));
    }
    cairo_fill(cr);

    // Spectrogram.
    const double sx = kTitleWidth + kWaveWidth + 10;
    const size_t spectrumColumns = size_t(kSpectrumWidth / 2);
    for (size_t c = 0; c < spectrumColumns; ++c) {
        // Windows are spread evenly over the sound, so a long one is sampled rather than fully
        // covered. One no longer than the window starts at 0 in every column, with zeros filling
        // the rest.
        const size_t start = sound.mono.size() > kWindow ? (sound.mono.size() - kWindow) * c / spectrumColumns : 0;
        std::vector<std::complex<double>> data(kWindow);
        for (size_t i = 0; i < kWindow && start + i < sound.mono.size(); ++i) {
            // The Hann taper reduces the spectral leakage that hard window edges would cause.
            data[i] = sound.mono[start + i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / kWindow));
        }
        sound::fft(data);
        for (int band = 0; band < kBands; ++band) {
            // 320 is 16000 / 50, so each band's upper edge is about 1.155 times its lower one.
            const double f0 = 50 * std::pow(320.0, double(band) / kBands), f1 = 50 * std::pow(320.0, double(band + 1) / kBands);
            // Low bands are narrower than a bin, so each takes at least one: bands 0 to 3 all read
            // bin 1.
            const size_t b0 = size_t(f0 * kWindow / 44100), b1 = std::max(b0 + 1, size_t(f1 * kWindow / 44100));
            double energy = 0;
            for (size_t b = b0; b < b1 && b < kWindow / 2; ++b) energy = std::max(energy, std::abs(data[b]));
            // Maps -20 dB to 0 and 40 dB to 1; a magnitude of 10 is 20 dB and gives 0.67. The
            // small offset keeps log10 away from zero.
            const double level = std::clamp((20 * std::log10(energy + 1e-9) + 20) / 60, 0.0, 1.0);
            cairo_set_source_rgb(cr, level, level * level * 0.9, 0.25 + 0.5 * level * (1 - level));
            // Band 0 sits at the bottom. The extra 0.5 overlaps the band below, hiding seams.
            cairo_rectangle(cr, sx + c * 2, y + kRowHeight - 2 - (band + 1) * (kRowHeight - 4) / kBands, 2, (kRowHeight - 4) / kBands + 0.5);
            cairo_fill(cr);
        }
    }
}

}  // namespace

NSErrorPtr addSoundSheet(const BundleOutput& bundle, BundleOutput& sheets) {
    WorkFolder work;
    if (NSErrorPtr error = work.create("sound-sheet")) return error;
    std::vector<Decoded> sounds;
    for (const auto& [path, bytes] : bundle.files()) {
        if (path.rfind("sounds.bundle/", 0) != 0) continue;
        // Numbering by sounds decoded so far gives each file its own name, whatever characters its
        // path holds.
        const std::string file = std::to_string(sounds.size()) + ".m4a";
        if (NSErrorPtr error = work.write(file, bytes)) return error;
        auto asset = AVURLAsset::URLAssetWithURL((work.path() / file).string());
        const auto tracks = asset ? asset->tracksWithMediaType(AVMediaTypeAudio) : std::vector<AVAssetTrackPtr>{};
        NSErrorPtr error;
        // A missing asset, a missing audio track and a failed open all leave decoder null and
        // share one error.
        auto decoder = tracks.empty() ? nullptr : AudioTrackDecoder::open(*tracks[0], 44100, 1, &error);
        if (!decoder) return generatorError(path + " does not decode for its contact sheet");
        std::vector<float> samples = decoder->readRange(tracks[0]->timeRange(), &error);
        if (samples.empty()) return generatorError(path + " decodes to nothing");
        std::string title = path.substr(std::string("sounds.bundle/").size());
        // Drops a four-character extension: sounds.bundle/rain.m4a becomes rain.
        title = title.substr(0, title.size() - 4);
        sounds.push_back({title, std::move(samples)});
    }
    // A bundle without sounds is no error; it just gets no sheet.
    if (sounds.empty()) return nullptr;
    // Rows start at 32, below the heading, which leaves 8 under the last: ten sounds make 480.
    const double height = sounds.size() * kRowHeight + 40;
    std::string png = renderIconPNG(kTitleWidth + kWaveWidth + kSpectrumWidth + 24, height, 1, [&](cairo_t* cr) {
        drawSheetHeading(cr, "sounds (" + std::to_string(sounds.size()) + "): waveform, spectrogram 50 Hz - 16 kHz");
        for (size_t i = 0; i < sounds.size(); ++i) drawRow(cr, sounds[i], 32 + i * kRowHeight);
    });
    if (png.empty()) return generatorError("could not draw the sound contact sheet");
    return sheets.add("sounds.png", std::move(png));
}
