/*
 * Composes looping tracks and short instrument clips as lists of timed notes, synthesises them and
 * adds them to the bundle as M4A files. The composer functions only build a Score; render turns it
 * into note-on and note-off events in frame order and has the synthesiser fill the stretches
 * between them. addMusic takes one piece at a time through composing, rendering, encoding and
 * reading back, and stops at the first error. renderInstrumentEffect shares render but leaves the
 * mix unencoded for its caller. Each render makes its own synthesiser, so no notes carry over
 * between pieces.
 */
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/ResourceKinds.h"
#include "resources/generator/SoundEncoding.h"
#include "resources/generator/SoundKit.h"
#include "resources/generator/WorkFolder.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

// The sound library's music and instrument clips: note sequences composed
// here from fixed seeds, played by libfluidsynth with Debian's General MIDI
// soundfont (TimGM6mb). The soundfont is pinned by its checksum, so the same
// sources always give the same bytes. Music loops: the tail that rings past
// the end is folded back onto the start, so the loop point has no gap.
namespace {

using namespace sound;

constexpr const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
// In bytes; checkSoundFont compares it with the installed file, so it has to change together with
// the soundfont.
constexpr unsigned long long kSoundFontSize = 5969788;
// Channels count from zero here, so 9 is General MIDI's channel 10, where the key picks a
// percussion instrument and not a pitch.
constexpr int kDrums = 9;

// Start and length are in seconds from the start of the piece; render converts them to frames.
// Notes need not be listed in time order, since render sorts the events.
struct Note {
    double start;
    double length;
    int channel;
    int key;
    int velocity;
};

struct Score {
    std::vector<std::pair<int, int>> programs;  // channel, General MIDI program
    std::vector<Note> notes;
    // Length of the finished mix, not of the last note: a clip is cut here, while a loop wraps
    // what comes later.
    double seconds = 0;
    bool loops = false;
};

// Chord tones from a root (MIDI) and a quality.
std::vector<int> chord(int root, const char* quality) {
    // Copied into a string so that == compares the text and not the pointers.
    const std::string q = quality;
    if (q == "m") return {root, root + 3, root + 7};
    if (q == "7") return {root, root + 4, root + 7, root + 10};
    if (q == "m7") return {root, root + 3, root + 7, root + 10};
    if (q == "maj7") return {root, root + 4, root + 7, root + 11};
    // Any other quality, the empty string included, gives a major triad: root 60 yields 60, 64,
    // 67.
    return {root, root + 4, root + 7};
}

// Starts each key `spread` seconds after the one before, so the order of the keys is the direction
// of the stroke. With a spread of 0.012, three keys start at 0, 0.012 and 0.024 s after `at`.
// Every key keeps the full length, so the releases are staggered too.
void strum(Score& s, double at, double length, int channel, const std::vector<int>& keys, int velocity, double spread) {
    for (size_t i = 0; i < keys.size(); ++i) s.notes.push_back({at + i * spread, length, channel, keys[i], velocity});
}

void drum(Score& s, double at, int key, int velocity) { s.notes.push_back({at, 0.1, kDrums, key, velocity}); }

// The chord of one bar. The composers index their tables with bar % 4, so each table needs exactly
// four entries.
struct Progression {
    int root;
    const char* quality;
};

Score brightMorning() {
    Score s;
    s.programs = {{0, 25}, {1, 33}};
    s.loops = true;
    const double beat = 0.5;
    const Progression bars[] = {{60, ""}, {55, ""}, {57, "m"}, {53, ""}};
    for (int bar = 0; bar < 12; ++bar) {
        const Progression p = bars[bar % 4];
        const double t0 = bar * 4 * beat;
        for (int eighth = 0; eighth < 8; ++eighth) {
            const double t = t0 + eighth * beat / 2;
            // Strums fall on eighths 0, 2, 3, 4, 6 and 7, with 0 and 4 accented at velocity 80.
            if (eighth % 2 == 0 || eighth == 3 || eighth == 7) strum(s, t, beat, 0, chord(p.root, p.quality), eighth % 4 ? 62 : 80, 0.012);
            // The bass plays two octaves under the root and steps up a fifth on eighth 6: in the
            // first bar 36, then 43, then 36 again.
            s.notes.push_back({t, beat / 2 * 0.9, 1, p.root - 24 + (eighth == 6 ? 7 : 0), 90});
            drum(s, t, 42, eighth % 2 ? 45 : 65);
        }
        for (int b = 0; b < 4; ++b) drum(s, t0 + b * beat, b % 2 ? 38 : 36, b % 2 ? 85 : 100);
    }
    // 12 bars of 4 beats at 0.5 s make 24 s. The other five loops also come to 24 s, so a change
    // of tempo needs a new bar count to keep that length.
    s.seconds = 12 * 4 * beat;
    return s;
}

Score chillPiano() {
    Score s;
    s.programs = {{0, 4}, {1, 32}};
    s.loops = true;
    const double beat = 0.75;
    const Progression bars[] = {{62, "m7"}, {55, "7"}, {60, "maj7"}, {57, "m7"}};
    const int scale[] = {72, 74, 76, 79, 81, 84};
    // The fixed seed makes the melody repeatable. Each draw advances the generator, so adding,
    // dropping or reordering one changes the notes after it.
    pixels::Random random(4);
    for (int bar = 0; bar < 8; ++bar) {
        const Progression p = bars[bar % 4];
        const double t0 = bar * 4 * beat;
        strum(s, t0, 2 * beat, 0, chord(p.root, p.quality), 60, 0.02);
        strum(s, t0 + 2.5 * beat, 1.4 * beat, 0, chord(p.root, p.quality), 48, 0.02);
        s.notes.push_back({t0, 3.8 * beat, 1, p.root - 24, 70});
        for (int b = 0; b < 4; ++b) {
            // Up to three draws per beat: whether a note sounds, whether it is delayed by half a
            // beat (0.375 s), and which scale entry it takes. The braces evaluate left to right,
            // which fixes the order of the last two. A draw of 0.5 picks entry 3, key 79; the
            // index stays in the table only for draws below 1.
            if (random.next() < 0.6) s.notes.push_back({t0 + b * beat + 0.5 * beat * (random.next() < 0.3), beat, 0, scale[size_t(random.next() * 6)], 72});
            drum(s, t0 + b * beat, b % 2 ? 37 : 36, b % 2 ? 45 : 60);
            drum(s, t0 + b * beat + beat / 2, 42, 32);
        }
    }
    s.seconds = 8 * 4 * beat;
    return s;
}

Score epicDrums() {
    Score s;
    s.programs = {{0, 61}, {1, 48}};
    s.loops = true;
    const double beat = 60.0 / 90;
    const Progression bars[] = {{50, "m"}, {46, ""}, {48, ""}, {50, "m"}};
    // Nine bars over four chords: bar 8 takes entry 0 again, so the loop ends on the chord it
    // starts with.
    for (int bar = 0; bar < 9; ++bar) {
        const Progression p = bars[bar % 4];
        const double t0 = bar * 4 * beat;
        strum(s, t0, 4 * beat, 1, chord(p.root, p.quality), 70, 0);
        if (bar % 2 == 0) strum(s, t0, 2 * beat, 0, chord(p.root + 12, p.quality), 78, 0);
        for (int sixteenth = 0; sixteenth < 16; ++sixteenth) {
            const double t = t0 + sixteenth * beat / 4;
            if (sixteenth % 4 == 0) drum(s, t, 36, 115);
            if (sixteenth == 6 || sixteenth == 14) drum(s, t, 38, 100);
            // A falling tom run closes bars 2, 5 and 8: sixteenths 10 to 15 play keys 47, 45, 43,
            // 41, 47, 45.
            if (sixteenth >= 10 && bar % 3 == 2) drum(s, t, 47 - (sixteenth - 10) % 4 * 2, 100);
            if (sixteenth == 3 || sixteenth == 11) drum(s, t, 41, 95);
        }
        if (bar % 4 == 0) drum(s, t0, 49, 100);
    }
    s.seconds = 9 * 4 * beat;
    return s;
}

Score happyUkulele() {
    Score s;
    s.programs = {{0, 24}, {1, 73}};
    s.loops = true;
    const double beat = 60.0 / 110;
    const Progression bars[] = {{60, ""}, {65, ""}, {67, ""}, {60, ""}};
    const int melody[] = {76, 79, 81, 79, 77, 76, 74, 72};
    for (int bar = 0; bar < 11; ++bar) {
        const Progression p = bars[bar % 4];
        const double t0 = bar * 4 * beat;
        const double strums[] = {0, 1, 1.5, 2.5, 3, 3.5};
        for (double at : strums) {
            // Built anew for each stroke, because the reversal below changes the keys in place.
            std::vector<int> keys = chord(p.root, p.quality);
            if (at != std::floor(at)) std::reverse(keys.begin(), keys.end());  // up-strum
            strum(s, t0 + at * beat, beat * 0.45, 0, keys, at == 0 ? 92 : 70, 0.015);
        }
        drum(s, t0 + beat, 39, 80);
        drum(s, t0 + 3 * beat, 39, 80);
        if (bar % 2 == 1) {
            for (int i = 0; i < 4; ++i) s.notes.push_back({t0 + i * beat, beat * 0.9, 1, melody[(bar * 4 + i) % 8], 58});
        }
    }
    // 44 beats of 60/110 s are 24 s.
    s.seconds = 11 * 4 * beat;
    return s;
}

Score lullabyBells() {
    Score s;
    s.programs = {{0, 10}, {1, 8}};
    s.loops = true;
    const double beat = 60.0 / 90;
    const int pentatonic[] = {72, 74, 76, 79, 81, 84};
    const Progression bars[] = {{60, ""}, {57, "m"}, {65, ""}, {67, ""}};
    pixels::Random random(12);
    int index = 2;
    for (int bar = 0; bar < 12; ++bar) {
        // Three beats to the bar, unlike the four of the other loops; the length below uses the
        // same 3.
        const double t0 = bar * 3 * beat;
        strum(s, t0, 3 * beat, 1, chord(bars[bar % 4].root, bars[bar % 4].quality), 40, 0.05);
        for (int b = 0; b < 3; ++b) {
            // A random walk: each note moves a small step from the last, so the tune has no wide
            // leaps. The clamp keeps the index within the six entries of the scale, and a step
            // past either end stays on the end note.
            index = std::clamp(index + int(random.range(-2, 3)), 0, 5);
            // Notes last one and a half beats, so each rings half a beat into the next.
            s.notes.push_back({t0 + b * beat, beat * 1.5, 0, pentatonic[index], b == 0 ? 85 : 65});
        }
    }
    s.seconds = 12 * 3 * beat;
    return s;
}

Score retroArcade() {
    Score s;
    s.programs = {{0, 80}, {1, 81}};
    s.loops = true;
    const double beat = 0.4;
    const Progression bars[] = {{57, "m"}, {53, ""}, {60, ""}, {55, ""}};
    for (int bar = 0; bar < 15; ++bar) {
        const Progression p = bars[bar % 4];
        const double t0 = bar * 4 * beat;
        const std::vector<int> keys = chord(p.root + 12, p.quality);
        for (int sixteenth = 0; sixteenth < 16; ++sixteenth) {
            const double t = t0 + sixteenth * beat / 4;
            // Cycling three chord tones over sixteen steps shifts the pattern against the beat:
            // bar 0 begins 69, 72, 76, 69. The second half of the bar is an octave higher. The % 3
            // matches the triads used here; a seventh chord would lose its top tone.
            s.notes.push_back({t, beat / 4 * 0.8, 0, keys[sixteenth % 3] + (sixteenth >= 8 ? 12 : 0), 70});
            // The bass alternates octaves on the eighths: 45, 57, 45, 57 in bar 0.
            if (sixteenth % 2 == 0) s.notes.push_back({t, beat / 2 * 0.7, 1, p.root - 12 + (sixteenth % 4 ? 12 : 0), 80});
        }
        for (int b = 0; b < 4; ++b) drum(s, t0 + b * beat, b % 2 ? 38 : 36, 90);
    }
    s.seconds = 15 * 4 * beat;
    return s;
}

// Builds a one-shot score. `loops` stays false, so render adds no tail and `seconds` must leave
// room for the last note to die away.
Score clip(std::vector<std::pair<int, int>> programs, double seconds, std::vector<Note> notes) {
    Score s;
    s.programs = std::move(programs);
    s.seconds = seconds;
    s.notes = std::move(notes);
    return s;
}

Score drumFill() {
    // No programs are needed, as all the notes go to the drum channel.
    Score s = clip({}, 2.5, {});
    const int toms[] = {50, 50, 48, 48, 47, 47, 45, 45, 43, 43, 41, 41};
    // Velocity climbs from 80 to 113 as the toms descend; the last hit is at 1.1 s, just ahead of
    // the closing crash and kick.
    for (int i = 0; i < 12; ++i) drum(s, i * 0.1, toms[i], 80 + i * 3);
    drum(s, 1.25, 49, 110);
    drum(s, 1.25, 36, 120);
    return s;
}

Score guitarStrum() {
    Score s = clip({{0, 25}}, 3.5, {});
    strum(s, 0.05, 3, 0, {52, 57, 62, 67, 71, 76}, 95, 0.02);
    // The same six keys in reverse order give the softer return stroke.
    strum(s, 0.9, 2.2, 0, {76, 71, 67, 62, 57, 52}, 75, 0.015);
    return s;
}

Score harpGlissando() {
    Score s = clip({{0, 46}}, 4, {});
    const int scale[] = {0, 2, 4, 5, 7, 9, 11};
    // i / 7 counts octaves and i % 7 the step of the major scale: i = 9 gives 48 + 12 + 4 = 64,
    // and the last, i = 21, gives 84.
    for (int i = 0; i < 22; ++i) s.notes.push_back({0.05 + i * 0.06, 2.5, 0, 48 + (i / 7) * 12 + scale[i % 7], 70 + i});
    return s;
}

Score pianoChord() {
    Score s = clip({{0, 0}}, 3.5, {});
    // At 4 ms apart the six keys are heard as one chord, not as a strum.
    strum(s, 0.05, 3, 0, {48, 55, 60, 64, 67, 72}, 90, 0.004);
    return s;
}

Score trumpetFanfare() {
    Score s = clip({{0, 56}, {1, 57}}, 4.5, {});
    const std::array<std::pair<double, int>, 7> line = {{{0, 67}, {0.22, 67}, {0.44, 67}, {0.66, 72}, {1.3, 67}, {1.6, 72}, {1.9, 76}}};
    for (size_t i = 0; i < line.size(); ++i) {
        // A note lasts until the next one starts; the last has no successor and gets a fixed 1.8
        // s. Only 90% of that is held, which leaves a gap so the repeated 67s sound as separate
        // notes.
        const double length = i + 1 < line.size() ? line[i + 1].first - line[i].first : 1.8;
        s.notes.push_back({0.05 + line[i].first, length * 0.9, 0, line[i].second, 100});
        // The second trumpet doubles the line an octave lower and softer.
        s.notes.push_back({0.05 + line[i].first, length * 0.9, 1, line[i].second - 12, 80});
    }
    return s;
}

Score xylophoneScale() {
    Score s = clip({{0, 13}}, 3, {});
    const int scale[] = {72, 74, 76, 77, 79, 81, 83, 84};
    for (int i = 0; i < 8; ++i) s.notes.push_back({0.05 + i * 0.2, 0.5, 0, scale[i], 95});
    return s;
}

Score bugleCall() {
    Score s = clip({{0, 56}}, 5, {});
    const std::array<std::pair<double, int>, 8> line = {{{0, 67}, {0.3, 72}, {0.6, 76}, {0.9, 79}, {1.5, 76}, {1.8, 72}, {2.1, 76}, {2.4, 79}}};
    for (size_t i = 0; i < line.size(); ++i) {
        // Same scheme as the fanfare, held for 85%: the first note sounds for 0.255 s of its 0.3
        // s.
        const double length = i + 1 < line.size() ? line[i + 1].first - line[i].first : 1.6;
        s.notes.push_back({0.05 + line[i].first, length * 0.85, 0, line[i].second, 105});
    }
    return s;
}

Score marchingDrums() {
    Score s = clip({}, 6.5, {});
    const double beat = 0.5;
    for (int b = 0; b < 12; ++b) {
        drum(s, b * beat, 36, b % 2 ? 90 : 115);
        drum(s, b * beat + beat / 2, 38, 85);
        // Every fourth beat gets two extra snare strokes leading into the next: for b = 3 at 1.875
        // and 1.9375 s.
        if (b % 4 == 3) {
            drum(s, b * beat + beat * 0.75, 38, 75);
            drum(s, b * beat + beat * 0.875, 38, 80);
        }
    }
    return s;
}

Score snareRoll() {
    Score s = clip({}, 3.5, {});
    // A crescendo of 64 strokes 40 ms apart, velocity 40 to 103, ending at 2.52 s before the
    // accent at 2.6 s. Velocity tops out at 127 in MIDI, which limits how many strokes this slope
    // allows.
    for (int i = 0; i < 64; ++i) drum(s, i * 0.04, 38, 40 + i);
    drum(s, 2.6, 38, 127);
    drum(s, 2.6, 49, 110);
    return s;
}

Score doorbell() {
    Score s = clip({{0, 11}}, 3.5, {});
    s.notes.push_back({0.02, 1.2, 0, 76, 110});
    s.notes.push_back({0.7, 2.2, 0, 72, 110});
    return s;
}

// The soundfont as shipped by the pinned Debian package.
NSErrorPtr checkSoundFont() {
    // Opening with ate puts the position at the end, so tellg below gives the file size without
    // reading the contents.
    std::ifstream file(kSoundFont, std::ios::binary | std::ios::ate);
    if (!file) return generatorError(std::string(kSoundFont) + " is missing: install timgm6mb-soundfont (scripts/install-deps)");
    if (static_cast<unsigned long long>(file.tellg()) != kSoundFontSize) {
        return generatorError(std::string(kSoundFont) + " is not the pinned TimGM6mb soundfont (size differs)");
    }
    return nullptr;
}

NSErrorPtr render(const Score& score, Stereo& mix) {
    // The synthesiser's notes about the soundfont would fill the build log.
    static std::once_flag quiet;
    // The log functions are global to the library, so they are set once per process and not per
    // render.
    std::call_once(quiet, [] {
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
    if (NSErrorPtr error = checkSoundFont()) return error;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.reverb.active", 1);
    fluid_settings_setint(settings, "synth.chorus.active", 1);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_settings_setnum(settings, "synth.gain", 0.4);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (!synth || fluid_synth_sfload(synth, kSoundFont, 1) == FLUID_FAILED) {
        // The synthesiser refers to its settings, so it is deleted first, here and after
        // rendering.
        if (synth) delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        return generatorError(std::string("fluidsynth could not load ") + kSoundFont);
    }
    // Programs are chosen after the soundfont is loaded, since they are looked up among its
    // presets.
    for (const auto& [channel, program] : score.programs) fluid_synth_program_change(synth, channel, program);

    struct Event {
        size_t frame;
        bool on;
        int channel, key, velocity;
    };
    std::vector<Event> events;
    for (const Note& note : score.notes) {
        events.push_back({at(note.start), true, note.channel, note.key, note.velocity});
        events.push_back({at(note.start + note.length), false, note.channel, note.key, 0});
    }
    // At the same frame, releases go before strikes. When a chord is struck again just as its
    // earlier notes end, as in brightMorning at 0.5 s, the opposite order would release the new
    // notes at once. The stable sort keeps score order for the remaining ties.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.frame != b.frame ? a.frame < b.frame : (!a.on && b.on);
    });
    // Music rings on past its end; that tail is folded onto the start.
    const double tail = score.loops ? 3.0 : 0.0;
    // A 24 s loop is rendered for 27 s, a clip for just its own length.
    const size_t total = at(score.seconds + tail);
    std::vector<float> left(total), right(total);
    size_t frame = 0, next = 0;
    while (frame < total) {
        // Sends everything due by this frame before any more audio is made, so that it affects the
        // samples that follow.
        while (next < events.size() && events[next].frame <= frame) {
            const Event& e = events[next++];
            if (e.on) fluid_synth_noteon(synth, e.channel, e.key, e.velocity);
            else fluid_synth_noteoff(synth, e.channel, e.key);
        }
        // Renders up to the next event or the end, in blocks of at most 4096 frames. A longer gap
        // simply takes several passes with no event due.
        const size_t until = std::min(total, next < events.size() ? std::max(events[next].frame, frame + 1) : total);
        const size_t count = std::min<size_t>(until - frame, 4096);
        fluid_synth_write_float(synth, int(count), left.data() + frame, 0, 1, right.data() + frame, 0, 1);
        frame += count;
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);

    mix = Stereo(score.seconds);
    for (size_t i = 0; i < total; ++i) {
        // For a 24 s loop, the sample at 25 s is added to the one at 1 s. The modulo requires a
        // mix of at least one frame.
        const size_t target = i % mix.frames();
        mix.left[target] += left[i];
        mix.right[target] += right[i];
    }
    finish(mix, -3);
    return nullptr;
}

}  // namespace

// Used by the sound-effect kind too: the few effects that are instruments.
NSErrorPtr renderInstrumentEffect(const std::string& name, Stereo& mix) {
    // Names must match exactly; an unknown one returns an error and leaves the mix untouched.
    if (name == "Doorbell") return render(doorbell(), mix);
    if (name == "Bugle Call") return render(bugleCall(), mix);
    if (name == "Marching Drums") return render(marchingDrums(), mix);
    if (name == "Snare Roll") return render(snareRoll(), mix);
    return generatorError("no instrument score for " + name);
}

NSErrorPtr addMusic(const std::filesystem::path&, BundleOutput& bundle) {
    // The names become paths inside sounds.bundle, so renaming an entry moves its file in the
    // output.
    const std::vector<std::pair<std::string, Score (*)()>> pieces = {
        {"Music/Bright Morning", brightMorning},     {"Music/Chill Piano", chillPiano},
        {"Music/Epic Drums", epicDrums},             {"Music/Happy Ukulele", happyUkulele},
        {"Music/Lullaby Bells", lullabyBells},       {"Music/Retro Arcade", retroArcade},
        {"Instruments/Drum Fill", drumFill},         {"Instruments/Guitar Strum", guitarStrum},
        {"Instruments/Harp Glissando", harpGlissando}, {"Instruments/Piano Chord", pianoChord},
        {"Instruments/Trumpet Fanfare", trumpetFanfare}, {"Instruments/Xylophone Scale", xylophoneScale},
    };
    WorkFolder work;
    if (NSErrorPtr error = work.create("music")) return error;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const auto& [name, compose] = pieces[i];
        Stereo mix;
        if (NSErrorPtr error = render(compose(), mix)) return error;
        // The names contain a slash, which would point into a subfolder, so the work file is named
        // by index: 0.m4a, 1.m4a and so on.
        const std::filesystem::path file = work.path() / (std::to_string(i) + ".m4a");
        if (NSErrorPtr error = encodeM4A(mix, file.string())) return error;
        std::string bytes;
        if (NSErrorPtr error = work.read(file, bytes)) return error;
        if (NSErrorPtr error = bundle.add("sounds.bundle/" + name + ".m4a", std::move(bytes))) return error;
    }
    return nullptr;
}
