/*
 * Synthesises short sound effects and adds them to the bundle as M4A files. A recipe builds mono
 * layers from tones, voices and filtered noise, shapes them over time and places them in a stereo
 * mix at a start time, pan and level, often with reverb as the last step. addSoundEffects walks
 * the table, runs the recipe or the instrument renderer, encodes the mix to a work folder and
 * reads the bytes back for the bundle. Times are in seconds and frequencies in hertz throughout.
 * The mix length comes from the table and not from the recipe, so the two have to be kept in step.
 */
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/ResourceKinds.h"
#include "resources/generator/SoundEncoding.h"
#include "resources/generator/SoundKit.h"
#include "resources/generator/WorkFolder.h"

#include <array>
#include <string>
#include <vector>

// The sound library's effects: animals, people, nature, objects, sports,
// military and transport, synthesised by the kit from fixed seeds (the few
// that are instruments are scored for the synthesiser instead).
namespace {

using namespace sound;
using Formants = std::array<double, 3>;

// The clamp makes the end values hold outside the ramp: lerp(105, 140, t / 0.8) stays at 140 after
// 0.8 seconds, so callers need no range check of their own.
double lerp(double a, double b, double t) { return a + (b - a) * std::clamp(t, 0.0, 1.0); }

// gain is given the time in seconds from the start of this sound, not from the start of the mix.
Mono scaled(Mono m, const std::function<double(double)>& gain) {
    for (size_t i = 0; i < m.size(); ++i) m[i] = float(m[i] * gain(double(i) / kRate));
    return m;
}

// The filter remembers past samples, so they must be processed in order. It is taken by value,
// which keeps this run's state away from the caller's copy.
Mono filtered(Mono m, Biquad filter) {
    for (float& s : m) s = float(filter.process(s));
    return m;
}

// A short burst of band-limited noise: claps, knocks, clicks, footsteps.
Mono burst(double seconds, double centre, double q, double decay, uint64_t seed) {
    // The noise is filtered before the envelope is applied, so the 1 ms attack stays sharp and is
    // not smeared by the filter.
    return scaled(filtered(whiteNoise(seconds, seed), Biquad::bandpass(centre, q)), [decay](double t) { return attackDecay(t, 0.001, decay); });
}

// Imitates a struck object by adding up sine-like partials given as frequency and gain.
Mono modal(double seconds, std::initializer_list<std::pair<double, double>> partials, double decay) {
    Mono out(at(seconds), 0);
    int k = 0;
    for (const auto& [frequency, gain] : partials) {
        // Later partials die away faster, as in real struck objects. A decay of 0.6 gives 0.6,
        // 0.4, 0.3 and 0.24 for four partials, so their order in the list matters.
        const double d = decay / (1 + 0.5 * k++);
        const Mono partial = tone(seconds, [f = frequency](double) { return f; }, [d, g = gain](double t) { return g * attackDecay(t, 0.001, d); });
        // Relies on tone returning at least at(seconds) samples, the length out was created with.
        for (size_t i = 0; i < out.size(); ++i) out[i] += partial[i];
    }
    return out;
}

using Recipe = void (*)(Stereo&);

// ---- Animals
void birdSong(Stereo& m) {
    pixels::Random random(31);
    double t = 0.1;
    // The last chirp starts before 3.2 and lasts at most 0.16, which leaves the end of the 3.6
    // second mix to the reverb.
    while (t < 3.2) {
        const double length = random.range(0.06, 0.16), base = random.range(2800, 4200), rise = random.range(-1500, 1800);
        // On top of the straight glide from base to base + rise, the pitch trembles by 300 Hz
        // forty times a second.
        Mono chirp = tone(length, [=](double u) { return base + rise * u / length + 300 * std::sin(2 * M_PI * 40 * u); },
                          [=](double u) { return window(u, 0, length, length * 0.3); });
        place(m, chirp, t, random.range(-0.4, 0.4), 0.8);
        t += length + random.range(0.02, 0.25);
    }
    reverb(m, 0.6, 0.2);
}

void catMeow(Stereo& m) {
    // Both pitch ramps meet at 760 Hz after 0.35 seconds, so the glide has no jump. The first
    // formant then climbs from 400 to 800 while the second falls from 2300 to 1300, which opens
    // the vowel.
    Mono meow = voice(1.2, [](double t) { return t < 0.35 ? lerp(520, 760, t / 0.35) : lerp(760, 420, (t - 0.35) / 0.8); },
                      [](double t) { return t < 0.3 ? Formants{400, 2300, 3000} : Formants{lerp(400, 800, (t - 0.3) * 3), lerp(2300, 1300, (t - 0.3) * 2), 2800}; },
                      [](double t) { return window(t, 0.02, 1.15, 0.12); }, 0.05, 41);
    place(m, meow, 0.1, 0, 1);
    reverb(m, 0.4, 0.12);
}

void cowMoo(Stereo& m) {
    // The pitch rises from 105 to 140 Hz, holds, and from 1.4 seconds falls by 40 Hz a second, to
    // about 108 at the end.
    Mono moo = voice(2.2, [](double t) { return lerp(105, 140, t / 0.8) - (t > 1.4 ? (t - 1.4) * 40 : 0); },
                     [](double t) { return t < 0.25 ? Formants{250, 900, 2400} : Formants{lerp(250, 600, (t - 0.25) * 3), 1000, 2400}; },
                     [](double t) { return window(t, 0.05, 2.15, 0.3); }, 0.08, 43);
    place(m, moo, 0.1, 0, 1);
    reverb(m, 0.8, 0.15);
}

void dogBark(Stereo& m) {
    for (int i = 0; i < 3; ++i) {
        Mono bark = voice(0.22, [](double t) { return lerp(380, 260, t / 0.22); }, [](double) { return Formants{700, 1300, 2600}; },
                          [](double t) { return attackDecay(t, 0.01, 0.06); }, 0.6, 44 + i);
        // The extra 0.25 delays only the last bark; the three start at 0.1, 0.48 and 1.11.
        place(m, bark, 0.1 + i * 0.38 + (i == 2 ? 0.25 : 0), 0, 1);
    }
    reverb(m, 0.5, 0.15);
}

void duckQuack(Stereo& m) {
    for (int i = 0; i < 3; ++i) {
        Mono quack = voice(0.28, [](double t) { return lerp(300, 230, t / 0.28); }, [](double) { return Formants{900, 1500, 2900}; },
                           [](double t) { return window(t, 0, 0.27, 0.03); }, 0.25, 51 + i);
        place(m, quack, 0.1 + i * 0.42, 0, 1);
    }
}

void frogCroak(Stereo& m) {
    for (int i = 0; i < 3; ++i) {
        // The 28 Hz modulation moves the gain between 0.1 and 1, which breaks the steady 140 Hz
        // voice into a rattle.
        Mono croak = voice(0.5, [](double) { return 140.0; }, [](double) { return Formants{350, 1100, 2300}; },
                           [](double t) { return window(t, 0, 0.48, 0.04) * (0.55 + 0.45 * std::sin(2 * M_PI * 28 * t)); }, 0.1, 61 + i);
        place(m, croak, 0.1 + i * 0.8, -0.2 + i * 0.2, 1);
    }
    reverb(m, 1.0, 0.2);
}

// ---- People
void applause(Stereo& m) {
    pixels::Random random(71);
    for (int i = 0; i < 900; ++i) {
        const double t = random.range(0, 4.2);
        const double swell = window(t, 0, 4.5, 1.2);
        // Claps are kept with a likelihood that follows the swell, so the applause thickens and
        // thins by the number of claps, not by their loudness.
        if (random.next() > swell) continue;
        place(m, burst(0.05, random.range(900, 2600), 1.5, 0.012, 1000 + i), t, random.range(-0.9, 0.9), 0.4);
    }
    reverb(m, 0.7, 0.25);
}

void crowdCheer(Stereo& m) {
    // The centre of the band drifts from 800 up to 1200 Hz and down to about 400, so the crowd
    // noise does not sound like a constant hiss.
    const Mono bed = sweepBandpass(pink(5, 72), 1.2, [](double t) { return 800 + 400 * std::sin(t); });
    place(m, scaled(bed, [](double t) { return window(t, 0, 5, 1.2); }), 0, 0, 0.9);
    pixels::Random random(73);
    for (int i = 0; i < 14; ++i) {
        const double start = random.range(0.2, 3), pitch = random.range(220, 420), length = random.range(0.8, 1.6);
        // A voice climbs by 40 percent over its own length, so 300 Hz ends at 420 whether the
        // shout is short or long.
        Mono woo = voice(length, [=](double t) { return pitch * (1 + 0.4 * t / length); }, [](double) { return Formants{350, 800, 2500}; },
                         [=](double t) { return window(t, 0, length, 0.2); }, 0.1, 100 + i);
        place(m, woo, start, random.range(-0.8, 0.8), 0.35);
    }
    reverb(m, 1.2, 0.3);
}

void footsteps(Stereo& m) {
    for (int i = 0; i < 7; ++i) {
        // A step is a low thud followed 20 ms later by a quiet, bright scuff. Both use the same
        // pan, which switches sides with the foot.
        place(m, burst(0.12, 160, 1.2, 0.03, 80 + i), 0.1 + i * 0.55, i % 2 ? 0.25 : -0.25, 1);
        place(m, burst(0.05, 2200, 2, 0.01, 90 + i), 0.12 + i * 0.55, i % 2 ? 0.25 : -0.25, 0.25);
    }
    reverb(m, 0.5, 0.15);
}

void heartbeat(Stereo& m) {
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 2; ++k) {
            // k selects the first or second thump of a beat; the second is higher and softer.
            // Beats come every 0.86 seconds, about 70 a minute.
            Mono thump = tone(0.25, [k](double t) { return (k ? 70.0 : 55.0) - 20 * t; }, [k](double t) { return attackDecay(t, 0.01, 0.05) * (k ? 0.7 : 1); }, 4, 0.55);
            place(m, thump, 0.1 + i * 0.86 + k * 0.22, 0, 1);
            // The seed 110 + i * 2 + k gives the ten bursts different noise.
            place(m, burst(0.12, 140, 1.5, 0.03, 110 + i * 2 + k), 0.1 + i * 0.86 + k * 0.22, 0, 0.5);
        }
    }
}

void laughter(Stereo& m) {
    for (int i = 0; i < 7; ++i) {
        const double pitch = 260 - i * 8;
        Mono ha = voice(0.16, [pitch](double t) { return pitch * (1 - t); }, [](double) { return Formants{800, 1250, 2600}; },
                        [](double t) { return window(t, 0, 0.15, 0.03); }, 0.35, 120 + i);
        // After four syllables there is a pause for breath: the starts go from 0.73 to 1.24
        // instead of 0.94.
        place(m, ha, 0.1 + i * 0.21 + (i > 3 ? 0.3 : 0), 0, 1);
    }
    reverb(m, 0.5, 0.15);
}

void whistling(Stereo& m) {
    const double notes[] = {1046, 1318, 1568, 1318, 1174, 1046, 1174, 1568};
    // Eight notes of 0.45 seconds fill the 3.6 seconds. The index is capped at 7 because a time at
    // the very end would otherwise point past the array. The slow sine in the gain swells once per
    // note.
    Mono tune = tone(3.6, [&](double t) { return notes[std::min<size_t>(7, size_t(t / 0.45))] * (1 + 0.012 * std::sin(2 * M_PI * 5.5 * t)); },
                     [](double t) { return window(t, 0.05, 3.55, 0.08) * (0.8 + 0.2 * std::sin(2 * M_PI * t / 0.45)); }, 3, 0.15);
    place(m, tune, 0, 0, 1);
    // A band of quiet noise around the melody's range adds the breath; its window matches the
    // tune's start and end.
    place(m, scaled(filtered(whiteNoise(3.6, 125), Biquad::bandpass(1300, 2)), [](double t) { return 0.35 * window(t, 0.05, 3.55, 0.1); }), 0, 0, 1);
    reverb(m, 0.6, 0.2);
}

// ---- Nature
void crickets(Stereo& m) {
    pixels::Random random(131);
    for (int voiceIndex = 0; voiceIndex < 3; ++voiceIndex) {
        const double f = random.range(4200, 5200), rate = random.range(1.4, 2.2), pan = random.range(-0.7, 0.7);
        Mono chirps = tone(5, [f](double) { return f; }, [=](double t) {
            // phase runs from 0 to 1 once per chirp, and sound is let through only in the first
            // quarter. At a rate of 2 that is 0.125 seconds of chirp and 0.375 of silence.
            const double phase = std::fmod(t * rate, 1.0);
            return phase < 0.25 ? 0.5 + 0.5 * std::sin(2 * M_PI * 45 * t) : 0.0;
        });
        place(m, chirps, voiceIndex * 0.17, pan, 0.5);
    }
    place(m, scaled(brown(5, 132), [](double) { return 0.15; }), 0, 0, 1);
    reverb(m, 0.9, 0.25);
}

void oceanWaves(Stereo& m) {
    for (int side = 0; side < 2; ++side) {
        // Different noise on the two sides gives width, while the shared 4 second cycle makes both
        // sides break together. The cutoff opens from 300 to 2500 Hz at 2 and 6 seconds.
        const Mono surf = sweepLowpass(pink(8, 140 + side), 0.7, [](double t) { return 300 + 2200 * std::pow(0.5 - 0.5 * std::cos(2 * M_PI * t / 4), 2); });
        // The level follows the same cycle, so waves get louder as they get brighter, and it never
        // falls below 0.2.
        place(m, scaled(surf, [](double t) { return 0.2 + 0.8 * std::pow(0.5 - 0.5 * std::cos(2 * M_PI * t / 4), 1.5); }), 0, side ? 0.6 : -0.6, 1);
    }
}

void rain(Stereo& m) {
    place(m, filtered(pink(6, 150), Biquad::highpass(800, 0.7)), 0, 0, 0.5);
    pixels::Random random(151);
    for (int i = 0; i < 260; ++i) {
        // Drops start no later than 5.9 and last 0.03, so the last one still ends inside the 6
        // second mix.
        place(m, burst(0.03, random.range(2000, 6000), 4, 0.006, 2000 + i), random.range(0, 5.9), random.range(-1, 1), 0.35);
    }
}

void stream(Stereo& m) {
    pixels::Random random(161);
    place(m, filtered(pink(6, 160), Biquad::bandpass(1200, 0.8)), 0, 0, 0.6);
    for (int i = 0; i < 120; ++i) {
        const double f = random.range(400, 1400), length = random.range(0.03, 0.08);
        // A bubble ends at three times its starting pitch; the fast upward sweep is what makes it
        // sound like water.
        Mono bubble = tone(length, [=](double t) { return f * (1 + 2 * t / length); }, [=](double t) { return window(t, 0, length, length / 3); });
        place(m, bubble, random.range(0, 5.9), random.range(-0.8, 0.8), 0.25);
    }
    reverb(m, 0.4, 0.15);
}

void thunder(Stereo& m) {
    place(m, burst(0.4, 2500, 0.5, 0.06, 170), 0.2, 0.2, 1);
    // The cutoff sinks from 990 towards 90 Hz, passing about 421 after 1.2 seconds, so the rumble
    // grows duller as it fades.
    const Mono rumble = sweepLowpass(brown(7.5, 171), 0.7, [](double t) { return 900 * std::exp(-t / 1.2) + 90; });
    place(m, scaled(rumble, [](double t) { return attackDecay(t, 0.15, 1.8) * (0.7 + 0.3 * std::sin(2 * M_PI * 1.3 * t)); }), 0.25, -0.1, 1.6);
    reverb(m, 2.0, 0.35);
}

void wind(Stereo& m) {
    for (int side = 0; side < 2; ++side) {
        // The sides sweep with periods of 5.3 and 6.3 seconds and different starting phases, so
        // the gusts drift between the speakers instead of moving together.
        const Mono gust = sweepBandpass(pink(7, 180 + side), 3, [side](double t) { return 500 + 350 * std::sin(2 * M_PI * t / (5.3 + side) + side); });
        place(m, scaled(gust, [](double t) { return 0.6 + 0.4 * std::sin(2 * M_PI * t / 3.1); }), 0, side ? 0.7 : -0.7, 1);
    }
}

// ---- Objects
void cameraShutter(Stereo& m) {
    place(m, burst(0.05, 3500, 2, 0.008, 190), 0.1, 0, 1);
    place(m, burst(0.08, 900, 1.5, 0.02, 191), 0.11, 0, 0.6);
    // The first two bursts form the opening click; this one, 0.12 seconds after the first, is the
    // closing.
    place(m, burst(0.05, 3000, 2, 0.01, 192), 0.22, 0, 0.8);
    reverb(m, 0.3, 0.1);
}

void clockTicking(Stereo& m) {
    for (int i = 0; i < 6; ++i) {
        // Even steps are the brighter tick, odd ones the tock. The 1.0 in the start time keeps the
        // division in floating point, so it agrees with the 0.5 on the next line.
        place(m, burst(0.04, i % 2 ? 2600 : 3400, 6, 0.006, 200 + i), 0.1 + i * 1.0 / 2, 0, 1);
        place(m, modal(0.08, {{i % 2 ? 1900.0 : 2400.0, 0.5}}, 0.01), 0.1 + i * 0.5, 0, 0.6);
    }
}

void doorKnock(Stereo& m) {
    for (int i = 0; i < 3; ++i) {
        place(m, burst(0.15, 180, 2, 0.03, 210 + i), 0.1 + i * 0.22, 0, 1);
        place(m, modal(0.2, {{240.0, 0.6}, {610.0, 0.3}}, 0.04), 0.1 + i * 0.22, 0, 0.8);
    }
    reverb(m, 0.5, 0.2);
}

void glassClink(Stereo& m) {
    // The two glasses ring 40 ms apart with slightly different pitches and opposite pans, so they
    // are heard as two objects and not as one bell.
    place(m, modal(2.2, {{2637.0, 0.7}, {5274.0 * 1.01, 0.4}, {7020.0, 0.25}, {9300.0, 0.15}}, 0.6), 0.05, -0.1, 1);
    place(m, modal(2.0, {{2794.0, 0.6}, {5600.0, 0.35}, {7460.0, 0.2}}, 0.55), 0.09, 0.1, 0.8);
    reverb(m, 0.8, 0.15);
}

void phoneRing(Stereo& m) {
    for (int ring = 0; ring < 2; ++ring) {
        // The tone switches between 1300 and 1650 Hz every 25 ms, which gives the electronic
        // warble.
        Mono tones = tone(1.6, [](double t) { return std::fmod(t * 20, 1.0) < 0.5 ? 1300.0 : 1650.0; }, [](double t) { return window(t, 0, 1.6, 0.01); }, 4, 0.4);
        place(m, tones, 0.1 + ring * 2.4, 0, 1);
    }
    reverb(m, 0.3, 0.1);
}

// ---- Sports
void basketballBounce(Stereo& m) {
    double t = 0.1, interval = 0.6;
    for (int i = 0; i < 7; ++i) {
        place(m, tone(0.2, [](double u) { return 120 - 50 * u; }, [](double u) { return attackDecay(u, 0.002, 0.05); }, 4, 0.5), t, 0, 1 - i * 0.1);
        place(m, modal(0.3, {{310.0, 0.3}, {540.0, 0.2}, {890.0, 0.1}}, 0.08), t, 0, 1 - i * 0.1);
        place(m, burst(0.05, 1500, 1, 0.01, 230 + i), t, 0, 0.6);
        t += interval;
        // Shortening the gap by a fifth makes the bounces crowd together: 0.6, 0.48, 0.384 and so
        // on, while the level falls by 0.1 per bounce.
        interval *= 0.8;
    }
    reverb(m, 1.0, 0.25);
}

void boxingBell(Stereo& m) {
    // The strikes are 0.45 apart but ring for 2.5 seconds, so they overlap; the last ends at 3.45,
    // inside the 3.6 second mix.
    for (int i = 0; i < 3; ++i) place(m, fmBell(2.5, 880, 1.41, 3, 0.9), 0.05 + i * 0.45, 0, 0.8);
    reverb(m, 1.2, 0.2);
}

void refereeWhistle(Stereo& m) {
    for (int blast = 0; blast < 2; ++blast) {
        const double length = blast ? 1.0 : 0.3;
        // Pitch and level use the same 28 Hz sine and rise together, like the ball rattling in a
        // whistle.
        Mono whistle = tone(length, [](double t) { return 2900 + 120 * std::sin(2 * M_PI * 28 * t); }, [length](double t) { return window(t, 0, length, 0.02) * (0.7 + 0.3 * std::sin(2 * M_PI * 28 * t)); });
        place(m, whistle, 0.1 + blast * 0.5, 0, 1);
        place(m, scaled(filtered(whiteNoise(length, 240 + blast), Biquad::bandpass(2900, 4)), [length](double t) { return 0.3 * window(t, 0, length, 0.02); }), 0.1 + blast * 0.5, 0, 1);
    }
    reverb(m, 1.0, 0.2);
}

void stadiumHorn(Stereo& m) {
    // The three notes form a B flat major chord. The slight 5 Hz vibrato is shared, so they blend
    // into one horn.
    for (double f : {233.0, 293.0, 349.0}) {
        Mono horn = tone(2.8, [f](double t) { return f * (1 + 0.003 * std::sin(2 * M_PI * 5 * t)); }, [](double t) { return window(t, 0.02, 2.7, 0.1); }, 12, 0.8);
        place(m, filtered(horn, Biquad::lowpass(1800, 0.7)), 0.05, 0, 0.5);
    }
    reverb(m, 2.0, 0.35);
}

void startingPistol(Stereo& m) {
    place(m, burst(0.3, 1800, 0.4, 0.04, 250), 0.2, 0, 1);
    // A low burst at the same instant as the bright crack gives the shot its weight; the strong
    // reverb supplies the open space.
    place(m, burst(0.5, 200, 0.7, 0.08, 251), 0.2, 0, 0.8);
    reverb(m, 1.6, 0.45);
}

void tennisRally(Stereo& m) {
    for (int i = 0; i < 6; ++i) {
        // Hits alternate between the two sides every 0.85 seconds, and the short 900 Hz tone below
        // must keep the same time and pan to fuse with them.
        place(m, burst(0.08, 700, 1.5, 0.015, 260 + i), 0.15 + i * 0.85, i % 2 ? 0.7 : -0.7, 1);
        place(m, tone(0.06, [](double) { return 900.0; }, [](double u) { return attackDecay(u, 0.001, 0.01); }), 0.15 + i * 0.85, i % 2 ? 0.7 : -0.7, 0.3);
    }
    reverb(m, 1.2, 0.25);
}

// ---- Military
void explosion(Stereo& m) {
    place(m, burst(0.5, 1200, 0.4, 0.08, 270), 0.1, 0, 1);
    // The cutoff falls much faster than in thunder, from 2560 to about 980 Hz within 0.4 seconds,
    // so the blast turns into a low boom almost at once.
    const Mono boom = sweepLowpass(brown(5, 271), 0.8, [](double t) { return 2500 * std::exp(-t / 0.4) + 60; });
    place(m, scaled(boom, [](double t) { return attackDecay(t, 0.01, 1.2); }), 0.1, 0, 1.8);
    reverb(m, 1.8, 0.3);
}

void helicopter(Stereo& m) {
    const Mono noise = filtered(pink(6, 280), Biquad::lowpass(700, 0.8));
    // The fourth power narrows the eleven pulses a second into separate blade beats: a quarter of
    // the way through a cycle the gain is already down to 0.0625.
    place(m, scaled(noise, [](double t) { return window(t, 0, 6, 1) * std::pow(0.5 + 0.5 * std::cos(2 * M_PI * 11 * t), 4); }), 0, 0, 1);
    place(m, tone(6, [](double) { return 1650.0; }, [](double t) { return 0.04 * window(t, 0, 6, 1); }), 0, 0, 1);
}

void morseRadio(Stereo& m) {
    // "SOS" twice.
    const char* code = "... --- ...   ... --- ...";
    double t = 0.2;
    for (const char* c = code; *c; ++c) {
        // A space adds 0.2 to the 0.08 already left after the previous mark, so letters are 0.28
        // apart and the three spaces between words make 0.68.
        if (*c == ' ') {
            t += 0.2;
            continue;
        }
        // A dash lasts three times as long as a dot, as Morse code requires.
        const double length = *c == '.' ? 0.08 : 0.24;
        place(m, tone(length, [](double) { return 700.0; }, [length](double u) { return window(u, 0, length, 0.005); }, 5, 0.35), t, 0, 0.8);
        t += length + 0.08;
    }
    place(m, scaled(filtered(whiteNoise(t + 0.3, 290), Biquad::bandpass(1800, 0.8)), [](double u) { return 0.25 + 0.08 * std::sin(2 * M_PI * 3 * u); }), 0, 0, 1);
}

// ---- Transportation
void airplaneFlyby(Stereo& m) {
    const double length = 7;
    // The aircraft is nearest at 3.5 seconds, where the cutoff peaks at 2800 Hz. The level, pan
    // and pitch curves below are centred on the same moment and must move with it.
    const Mono roar = sweepLowpass(pink(length, 300), 0.7, [](double t) { return 300 + 2500 * std::exp(-std::pow((t - 3.5) / 1.5, 2)); });
    for (int side = 0; side < 2; ++side) {
        const double pan = side ? 1 : -1;
        // The tanh terms are mirror images, so the same roar fades from one side to the other and
        // is split evenly at 3.5 seconds. Separate noise per side would not sound like one moving
        // source.
        place(m, scaled(roar, [pan](double t) { return window(t, 0, 7, 1) * (0.5 + 0.5 * std::tanh(pan * (t - 3.5))) * (0.3 + std::exp(-std::pow((t - 3.5) / 1.8, 2))); }), 0, pan, 1);
    }
    // The engine tone drops from about 470 to 370 Hz as it passes, imitating the Doppler effect.
    place(m, tone(length, [](double t) { return 420 * (1 + 0.12 * std::tanh(-(t - 3.5))); }, [](double t) { return 0.15 * std::exp(-std::pow((t - 3.5) / 1.5, 2)); }, 6, 0.6), 0, 0, 1);
}

void bicycleBell(Stereo& m) {
    for (int i = 0; i < 2; ++i) {
        place(m, fmBell(1.4, 2100, 1.7, 2.5, 0.35), 0.05 + i * 0.3, 0, 0.8);
        // A second bell, higher and 20 ms late, rubs against the first to give the rattling ring.
        place(m, fmBell(1.4, 2350, 1.7, 2, 0.35), 0.07 + i * 0.3, 0, 0.5);
    }
}

void carHorn(Stereo& m) {
    for (int blast = 0; blast < 2; ++blast) {
        const double length = blast ? 0.9 : 0.3;
        // The two notes sound together in both blasts, first for 0.3 and then for 0.9 seconds.
        for (double f : {405.0, 510.0}) {
            place(m, filtered(tone(length, [f](double) { return f; }, [length](double t) { return window(t, 0, length, 0.01); }, 14, 0.85), Biquad::lowpass(2500, 0.9)), 0.1 + blast * 0.45, 0, 0.5);
        }
    }
}

void engineStart(Stereo& m) {
    // Starter cranking, then the engine catching and idling.
    for (int i = 0; i < 6; ++i) place(m, burst(0.12, 300, 1, 0.05, 310 + i), 0.1 + i * 0.14, 0, 0.6);
    // The rate surges to 68 Hz half a second in, then settles at an idle of 28. The engine enters
    // at 0.95, after the last crank has started at 0.8, and ends at 5.15, just inside the mix.
    const Mono rumble = tone(4.2, [](double t) { return 28 + 40 * std::exp(-std::pow((t - 0.5) / 0.4, 2)); }, [](double t) { return window(t, 0, 4.2, 0.05); }, 20, 0.85);
    place(m, filtered(rumble, Biquad::lowpass(900, 0.8)), 0.95, 0, 1);
    place(m, scaled(filtered(brown(4.2, 319), Biquad::lowpass(400, 0.7)), [](double t) { return 0.4 * window(t, 0, 4.2, 0.05); }), 0.95, 0, 1);
}

void shipHorn(Stereo& m) {
    for (double f : {92.5, 110.0}) {
        // The long 0.25 fades and the low cutoff keep the start soft, as a large horn is slow to
        // speak.
        place(m, filtered(tone(3.5, [f](double) { return f; }, [](double t) { return window(t, 0.05, 3.4, 0.25); }, 24, 0.9), Biquad::lowpass(800, 0.7)), 0.05, 0, 0.5);
    }
    reverb(m, 2.5, 0.4);
}

void trainWhistle(Stereo& m) {
    for (int blast = 0; blast < 2; ++blast) {
        const double length = blast ? 1.6 : 0.7;
        for (double f : {554.0, 659.0, 831.0}) {
            // The three notes make a C sharp minor chord that sags by one percent a second. The
            // noise added after the loop has the same length and fades, so steam and pitch stop
            // together.
            place(m, tone(length, [f](double t) { return f * (1 - 0.01 * t); }, [length](double t) { return window(t, 0, length, 0.08); }, 3, 0.3), 0.1 + blast * 0.95, 0, 0.3);
        }
        place(m, scaled(filtered(whiteNoise(length, 330 + blast), Biquad::bandpass(1500, 1.5)), [length](double t) { return 0.3 * window(t, 0, length, 0.08); }), 0.1 + blast * 0.95, 0, 1);
    }
    reverb(m, 1.6, 0.3);
}

// The name is a category and a title joined by a slash, and it serves as the path of the file
// inside sounds.bundle.
struct Effect {
    const char* name;
    // Length of the whole mix, which has to cover the last placed sound and leave room for its
    // reverb.
    double seconds;
    Recipe recipe;  // null: an instrument score
};

const Effect kEffects[] = {
    {"Animals/Bird Song", 3.6, birdSong},       {"Animals/Cat Meow", 1.6, catMeow},
    {"Animals/Cow Moo", 2.6, cowMoo},           {"Animals/Dog Bark", 1.6, dogBark},
    {"Animals/Duck Quack", 1.6, duckQuack},     {"Animals/Frog Croak", 2.8, frogCroak},
    {"People/Applause", 5, applause},           {"People/Crowd Cheer", 5.5, crowdCheer},
    {"People/Footsteps", 4.2, footsteps},       {"People/Heartbeat", 4.6, heartbeat},
    {"People/Laughter", 2.4, laughter},         {"People/Whistling", 4, whistling},
    {"Nature/Crickets at Night", 5.5, crickets}, {"Nature/Ocean Waves", 8, oceanWaves},
    {"Nature/Rain", 6, rain},                   {"Nature/Stream", 6, stream},
    {"Nature/Thunder", 8, thunder},             {"Nature/Wind", 7, wind},
    {"Objects/Camera Shutter", 1.2, cameraShutter}, {"Objects/Clock Ticking", 3.4, clockTicking},
    {"Objects/Door Knock", 1.6, doorKnock},     {"Objects/Doorbell", 3.5, nullptr},
    {"Objects/Glass Clink", 2.6, glassClink},   {"Objects/Phone Ring", 4.4, phoneRing},
    {"Sports/Basketball Bounce", 3.2, basketballBounce}, {"Sports/Boxing Bell", 3.6, boxingBell},
    {"Sports/Referee Whistle", 2.2, refereeWhistle}, {"Sports/Stadium Horn", 3.6, stadiumHorn},
    {"Sports/Starting Pistol", 2.5, startingPistol}, {"Sports/Tennis Rally", 5.6, tennisRally},
    {"Military/Bugle Call", 5, nullptr},        {"Military/Explosion", 6, explosion},
    {"Military/Helicopter", 6, helicopter},     {"Military/Marching Drums", 6.5, nullptr},
    {"Military/Morse Radio", 4.6, morseRadio},  {"Military/Snare Roll", 3.5, nullptr},
    {"Transportation/Airplane Flyby", 7, airplaneFlyby}, {"Transportation/Bicycle Bell", 2, bicycleBell},
    {"Transportation/Car Horn", 1.6, carHorn},  {"Transportation/Engine Start", 5.2, engineStart},
    {"Transportation/Ship Horn", 4.5, shipHorn}, {"Transportation/Train Whistle", 3.5, trainWhistle},
};

}  // namespace

// Declared outside the unnamed namespace on purpose: inside it, this would name a different
// function local to this file, and the call below would not link.
NSErrorPtr renderInstrumentEffect(const std::string& name, Stereo& mix);

// Handles the effects one after another and stops at the first error, which it returns; null means
// all were added. The work folder must be created before anything is encoded into it.
NSErrorPtr addSoundEffects(const std::filesystem::path&, BundleOutput& bundle) {
    WorkFolder work;
    if (NSErrorPtr error = work.create("sound-effects")) return error;
    for (size_t i = 0; i < std::size(kEffects); ++i) {
        const Effect& effect = kEffects[i];
        Stereo mix(effect.seconds);
        if (effect.recipe) {
            effect.recipe(mix);
            finish(mix, -3);
        } else {
            const std::string name = effect.name;
            // The renderer is given only the title, so "Objects/Doorbell" is looked up as
            // "Doorbell". finish is not called here for these mixes.
            if (NSErrorPtr error = renderInstrumentEffect(name.substr(name.find('/') + 1), mix)) return error;
        }
        // The work file is named by table index because the effect names contain slashes, which
        // would need subfolders.
        const std::filesystem::path file = work.path() / (std::to_string(i) + ".m4a");
        if (NSErrorPtr error = encodeM4A(mix, file.string())) return error;
        std::string bytes;
        // The encoder writes to a file while the bundle takes bytes, so the result is read back.
        if (NSErrorPtr error = work.read(file, bytes)) return error;
        if (NSErrorPtr error = bundle.add(std::string("sounds.bundle/") + effect.name + ".m4a", std::move(bytes))) return error;
    }
    return nullptr;
}
