/*
 * Makes small test clips with the ffmpeg command, derives damaged copies from them, and reads
 * frame numbers and orientation back from decoded pictures. mediaFixture chooses a name and a
 * recipe, makeStampedClip and the makeCached functions turn it into arguments, and
 * throughSharedCache copies a finished clip from the shared folder or runs ffmpeg under a lock.
 * What ffmpeg writes goes to a partial name and is renamed when complete, because an existing file
 * is taken as finished. The picture builders and readers share one 160x90 layout, so they have to
 * change together.
 */
#include "tests/support/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>

#include "tests/support/TestHome.h"

namespace quillon::test {

namespace {

namespace fs = std::filesystem;

// Box positions in the filter graphs and sampling points in the readers are in this size.
// pixelAtBase scales them to the size of the actual frame.
constexpr int kBaseWidth = 160;
constexpr int kBaseHeight = 90;

// Quoted for the shell that std::system starts, so that a path with spaces stays one argument.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs ffmpeg with the given arguments; on failure, fails the test with its log.
// Without the sanitizer builds' preloaded GL driver: it would only slow every
// start of ffmpeg.
bool runFfmpeg(const std::string& arguments, const fs::path& logPath) {
    // -nostdin keeps ffmpeg off the test's input, and -y lets it replace a partial file left by an
    // interrupted run instead of asking.
    const std::string command = "env -u LD_PRELOAD ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " > " +
                                quoted(logPath) + " 2>&1";
    if (std::system(command.c_str()) == 0) {
        std::error_code ignored;
        fs::remove(logPath, ignored);
        return true;
    }
    std::ifstream log(logPath);
    std::stringstream text;
    text << log.rdbuf();
    ADD_FAILURE() << "ffmpeg failed: " << command << "\n" << text.str();
    return false;
}

// Clips made by ffmpeg are kept in a folder that every test process of the
// build shares (QUILLON_FIXTURE_CACHE), under a hash of the whole recipe:
// the suite encodes each distinct clip once instead of once per test. Each
// test still gets its own copy.
uint64_t recipeHash(const std::string& recipe, uint64_t hash = 1469598103934665603ull) {
    // The cast to unsigned keeps bytes above 127 from being sign-extended into the upper bits of
    // the hash.
    for (const char c : recipe) hash = (hash ^ uint8_t(c)) * 1099511628211ull;  // FNV-1a
    return hash;
}

// The hash of a file's bytes, as text for a recipe; empty when it cannot be read.
std::string contentHash(const fs::path& path) {
    std::ifstream input(path, std::ios::binary);
    if (!input) return {};
    const std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    // The size goes in front of the hash, so an empty but readable file still gives text starting
    // with "0:" and differs from an unreadable one.
    return std::to_string(bytes.size()) + ":" + std::to_string(recipeHash(bytes));
}

// The entry's name is the recipe's hash as 16 hex digits, with `extension` given without its dot.
// An unset or empty folder variable gives an empty path, which turns sharing off in
// throughSharedCache.
fs::path sharedCacheFile(const std::string& recipe, const std::string& extension) {
    const char* folder = std::getenv("QUILLON_FIXTURE_CACHE");
    if (!folder || !*folder) return {};
    char name[32];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(recipeHash(recipe)));
    return fs::path(folder) / (std::string(name) + "." + extension);
}

// Copies through a temporary name, so that a reader never sees half a file.
bool copyWhole(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // The process id keeps two processes that copy to the same target out of each other's partial
    // file: process 123 writes clip.mp4.copy.123.mp4. It lies beside the target, so the rename
    // stays within one file system.
    const fs::path partial = to.string() + ".copy." + std::to_string(::getpid()) + to.extension().string();
    if (!fs::copy_file(from, partial, fs::copy_options::overwrite_existing, error)) return false;
    fs::rename(partial, to, error);
    if (error) fs::remove(partial, error);
    return !error;
}

// An entry that already exists is kept. The outcome of the copy is not reported, since the test
// has its clip either way.
void storeInSharedCache(const fs::path& made, const fs::path& cached) {
    if (cached.empty() || fs::exists(cached)) return;
    std::error_code error;
    fs::create_directories(cached.parent_path(), error);
    copyWhole(made, cached);
}

// Gives `path` the cached copy, or makes it with `make` and stores it. While
// one process makes an entry, the others that want it wait on its lock file
// and then copy: tests started together on an empty cache encode it once.
bool throughSharedCache(const fs::path& cached, const fs::path& path, const std::function<bool()>& make) {
    if (cached.empty()) return make();
    // Tried without the lock first: entries appear under their final name by a rename, so one that
    // exists is complete.
    if (fs::exists(cached) && copyWhole(cached, path)) return true;
    std::error_code error;
    fs::create_directories(cached.parent_path(), error);
    // O_CLOEXEC keeps the ffmpeg that `make` starts from inheriting the descriptor, and with it
    // the lock.
    const int lock = ::open((cached.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    // Blocks until the process holding the lock is done. If the lock file cannot be opened the
    // work goes on without it, at the cost of perhaps encoding a clip twice.
    if (lock >= 0) ::flock(lock, LOCK_EX);
    // Looked up again, because another process may have stored the entry during the wait.
    bool made = fs::exists(cached) && copyWhole(cached, path);
    if (!made && make()) {
        // Stored before the lock is released, so that the next process in line finds the entry.
        storeInSharedCache(path, cached);
        made = true;
    }
    // Closing releases the lock. The lock file stays, because deleting it would let a newcomer
    // lock a fresh file while others still wait on the old one.
    if (lock >= 0) ::close(lock);
    return made;
}

// The upright stamped picture, frame by frame, at 160x90.
std::string stampedPicture(int framesPerSecond, int frameRateDivisor, int frameCount) {
    std::ostringstream graph;
    // The source runs one frame longer than asked, so that the output limit and not the end of the
    // source sets the length: 25 frames at 25/1 give 1.04 seconds.
    graph << "color=c=0x404040:s=" << kBaseWidth << "x" << kBaseHeight << ":r=" << framesPerSecond << "/"
          << frameRateDivisor << ":d=" << (double(frameCount) + 1) * frameRateDivisor / framesPerSecond
          << ",format=yuv420p"
          << ",drawbox=x=0:y=0:w=20:h=20:color=red:t=fill"
          << ",drawbox=x=0:y=70:w=20:h=20:color=lime:t=fill";
    // One cell per bit of the frame number, lowest bit on the left. Frame 5 lights bits 0 and 2,
    // the cells at x = 16 and x = 48. Eight cells count to 255, then start again at 0. The commas
    // inside the expression are escaped because a bare comma would end the filter.
    for (int bit = 0; bit < 8; ++bit)
        graph << ",drawbox=x=" << 16 + 16 * bit << ":y=35:w=16:h=20:color=white:t=fill:enable='mod(floor(n/"
              << (1 << bit) << ")\\,2)'";
    return graph.str();
}

// Pure green behind a grey figure (40x50, moving 2 pixels a frame from x = 40)
// and the frame-number cells on a grey strip, where readFrameStamp reads them.
std::string greenScreenPicture(int framesPerSecond, int frameRateDivisor, int frameCount) {
    // The figure's source has no duration, so shortest=1 is what ends the overlay together with
    // the backdrop. In frame 3 the figure stands at x = 46.
    std::ostringstream graph;
    graph << "color=c=0x00FF00:s=" << kBaseWidth << "x" << kBaseHeight << ":r=" << framesPerSecond << "/"
          << frameRateDivisor << ":d=" << (double(frameCount) + 1) * frameRateDivisor / framesPerSecond
          << ",format=yuv420p[backdrop];color=c=0x808080:s=40x50:r=" << framesPerSecond << "/" << frameRateDivisor
          << "[figure];[backdrop][figure]overlay=x='40+2*n':y=10:shortest=1"
          << ",drawbox=x=16:y=35:w=128:h=20:color=0x404040:t=fill";
    // Drawn after the overlay and the strip, so the moving figure cannot cover a cell. The cells
    // must match those of stampedPicture.
    for (int bit = 0; bit < 8; ++bit)
        graph << ",drawbox=x=" << 16 + 16 * bit << ":y=35:w=16:h=20:color=white:t=fill:enable='mod(floor(n/"
              << (1 << bit) << ")\\,2)'";
    return graph.str();
}

// The folder is created on the first call; later calls return the same path.
fs::path cacheFolder() {
    static const fs::path folder = [] {
        fs::path path = testHome() / "media-fixtures";
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

// Keeps the first keptFraction of the file, or with samplesOnly, everything
// before the sample data and that fraction of the samples.
void truncateCopy(const fs::path& from, const fs::path& to, double keptFraction, bool samplesOnly = false) {
    std::ifstream input(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    const size_t samples = samplesOnly ? bytes.find("mdat") : 0;
    // A failed ASSERT returns from this function only, before `to` is written.
    ASSERT_NE(samples, std::string::npos);
    // With "mdat" at byte 1000 of an 11000-byte file and a fraction of 0.6, 1000 + 6000 = 7000
    // bytes remain. The sizes written in the boxes are not adjusted, so they still describe the
    // full file.
    bytes.resize(samples + size_t(double(bytes.size() - samples) * keptFraction));
    std::ofstream(to, std::ios::binary) << bytes;
}

// Overwrites a run of bytes in the middle of the file's sample data.
void corruptCopy(const fs::path& from, const fs::path& to) {
    std::ifstream input(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    const size_t mdat = bytes.find("mdat");
    ASSERT_NE(mdat, std::string::npos);
    ASSERT_GE(mdat, 4u);
    // The box size (big-endian, before its type) keeps the damage off the index
    // that may follow the samples.
    size_t boxSize = 0;
    // The four bytes 00 00 10 00 give 4096.
    for (size_t i = mdat - 4; i < mdat; ++i) boxSize = boxSize << 8 | uint8_t(bytes[i]);
    // The box starts 4 bytes before its type, so this is its end, which must lie within the file.
    ASSERT_LE(mdat - 4 + boxSize, bytes.size());
    // With the type at byte 1000 and a size of 4096, bytes 3048 to 3247 are overwritten. The
    // pattern is fixed, so the damage is the same on every run.
    const size_t middle = mdat + boxSize / 2;
    for (size_t i = 0; i < 200; ++i) bytes[middle + i] = char((i * 97 + 13) & 0xff);
    std::ofstream(to, std::ios::binary) << bytes;
}

// Renames the video sample entry so that no decoder recognises it.
void unknownCodecCopy(const fs::path& from, const fs::path& to) {
    std::ifstream input(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    // Searched from "stsd" on, because "avc1" can also stand among the brands at the start of the
    // file. If either is missing the result is npos, which the assertion catches.
    const size_t entry = bytes.find("avc1", bytes.find("stsd"));
    ASSERT_NE(entry, std::string::npos);
    // The new name is also four bytes long, so box sizes and sample offsets stay valid.
    bytes.replace(entry, 4, "qxyz");
    std::ofstream(to, std::ios::binary) << bytes;
}

}  // namespace

void makeStampedClip(const fs::path& path, const StampedClipOptions& options) {
    // An existing file is kept whatever the options say, so different options need different
    // paths.
    if (fs::exists(path)) return;
    const fs::path log = path.string() + ".log";
    std::ostringstream filters;
    filters << (options.greenScreen ? greenScreenPicture : stampedPicture)(options.framesPerSecond,
                                                                           options.frameRateDivisor, options.frameCount);
    // Millisecond time base first, so that the uneven times are exact.
    if (options.variableFrameRate) filters << ",settb=1/1000,setpts='if(lt(N\\,10)\\,N*40\\,400+(N-10)*100)'";
    // scale adjusts the pixel shape to keep the shown proportions, so 63x35 would get pixels that
    // are not quite square; setsar=1 makes them square.
    if (options.width != kBaseWidth || options.height != kBaseHeight)
        filters << ",scale=" << options.width << ":" << options.height << ",setsar=1";
    // Store the picture turned against the display rotation, which turns it back.
    switch (options.displayRotationDegrees) {
    // Here and for 270 a 160x90 picture is stored as 90x160, and the display turn makes it 160x90
    // again.
    case 90: filters << ",transpose=cclock"; break;
    case 180: filters << ",hflip,vflip"; break;
    case 270: filters << ",transpose=clock"; break;
    default: break;
    }

    std::ostringstream arguments;
    arguments << "-f lavfi -i \"" << filters.str() << "\"";
    // The uneven times fit 20 frames: 10 of 40 ms and 10 of 100 ms make 1.4 seconds. Otherwise 30
    // frames at 30000/1001 last 1.001 seconds.
    const double durationSeconds = options.variableFrameRate
                                       ? 1.4
                                       : double(options.frameCount) * options.frameRateDivisor / options.framesPerSecond;
    if (options.withAudio)
        arguments << " -f lavfi -i sine=frequency=" << options.audioFrequencyHz
                  << ":sample_rate=44100:duration=" << durationSeconds;
    // A frame limit ends the whole output as soon as the video reaches it, cutting
    // the audio short, so clips with sound are cut by time instead.
    if (options.withAudio)
        arguments << " -map 0:v -map 1:a -t " << durationSeconds;
    else
        arguments << " -frames:v " << options.frameCount;
    arguments << " -c:v " << options.codec;
    // 4:2:0 needs even sizes; odd-sized clips keep full chroma so they can be made at all.
    const bool oddSize = options.width % 2 != 0 || options.height % 2 != 0;
    // Other codecs keep the pixel format ffmpeg chooses for them. An odd size goes before
    // fullRange, which therefore has an effect only on even-sized libx264 clips.
    if (options.codec == "libx264")
        arguments << " -pix_fmt " << (oddSize ? "yuv444p" : options.fullRange ? "yuvj420p" : "yuv420p")
                  << " -preset veryfast";
    if (options.keyFrameInterval > 0) arguments << " -g " << options.keyFrameInterval;
    // No B-frames: their reordering delay would shift the track by an edit list.
    if (options.variableFrameRate) arguments << " -fps_mode passthrough -bf 0";
    if (options.videoTrackTimescale > 0) arguments << " -video_track_timescale " << options.videoTrackTimescale;
    if (options.withAudio) arguments << " -c:a aac -ac 2 -b:a 96k";

    // The output path is left out of the recipe, so equal clips made under different paths share
    // one entry. The turn is added because its tag is set by a second ffmpeg run that `arguments`
    // does not describe.
    const fs::path cached = sharedCacheFile(
        arguments.str() + " turned " + std::to_string(options.displayRotationDegrees), options.extension);
    throughSharedCache(cached, path, [&] {
        // A turned clip needs two runs, so the first one writes to a name of its own beside
        // `path`.
        const fs::path encoded = options.displayRotationDegrees
                                     ? fs::path(path.string() + ".upright." + options.extension)
                                     : path;
        // The extension is repeated at the end because ffmpeg chooses the container by it.
        const fs::path partial = encoded.string() + ".part." + options.extension;
        if (!runFfmpeg(arguments.str() + " " + quoted(partial), log)) return false;
        fs::rename(partial, encoded);
        if (options.displayRotationDegrees) {
            // FFmpeg's "rotate" tag counts the other way round from the display turn.
            const int tag = (360 - options.displayRotationDegrees) % 360;
            // A display turn of 90 is written as tag 270. -c copy takes the encoded pictures over
            // as they are, so only the tag differs.
            const fs::path rotated = path.string() + ".part." + options.extension;
            if (!runFfmpeg("-i " + quoted(encoded) + " -c copy -metadata:s:v:0 rotate=" + std::to_string(tag) + " " +
                               quoted(rotated),
                           log))
                return false;
            fs::rename(rotated, path);
            fs::remove(encoded);
        }
        return true;
    });
}

// `path` needs an extension: its dot is cut off for the cache name, and substr(1) throws on an
// empty string. `arguments` is the whole cache key, so a file named in it counts by its name, not
// its content; makeCachedConversion is there for recipes with an input file.
bool makeCachedClip(const fs::path& path, const std::string& arguments) {
    const fs::path cached = sharedCacheFile(arguments, path.extension().string().substr(1));
    return throughSharedCache(cached, path, [&] {
        const fs::path partial = path.string() + ".part" + path.extension().string();
        if (!runFfmpeg(arguments + " " + quoted(partial), path.string() + ".log")) return false;
        fs::rename(partial, path);
        return true;
    });
}

bool makeCachedConversion(const fs::path& input, const std::string& inputOptions, const std::string& outputOptions,
                          const fs::path& path) {
    const std::string content = contentHash(input);
    if (content.empty()) {
        ADD_FAILURE() << "cannot read " << input;
        return false;
    }
    const std::string arguments = inputOptions + " -i " + quoted(input) + " " + outputOptions;
    // The input's content stands in the key in place of its path. The same bytes under another
    // name find the same entry, and changed bytes make a new one.
    const fs::path cached = sharedCacheFile(inputOptions + " -i bytes " + content + " " + outputOptions,
                                            path.extension().string().substr(1));
    return throughSharedCache(cached, path, [&] {
        const fs::path partial = path.string() + ".part" + path.extension().string();
        if (!runFfmpeg(arguments + " " + quoted(partial), path.string() + ".log")) return false;
        fs::rename(partial, path);
        return true;
    });
}

fs::path mediaFixture(MediaFixture which) {
    // Recursive: derived fixtures are made from the stamped one.
    static std::recursive_mutex mutex;
    static std::map<MediaFixture, fs::path> made;
    // Held while a clip is being made, so other threads of this process wait for it instead of
    // making it again.
    std::lock_guard lock(mutex);
    // Once a path is recorded, it is returned without looking at the disk again.
    if (auto found = made.find(which); found != made.end()) return found->second;

    const fs::path folder = cacheFolder();
    fs::path path;
    // Also sets the outer `path`, which is recorded and returned after the switch.
    auto stamped = [&](const char* name, StampedClipOptions options) {
        path = folder / name;
        makeStampedClip(path, options);
    };
    StampedClipOptions standard;
    // Copied into the options of every stamped variant below, so all have a key frame at least
    // every 10 frames.
    standard.keyFrameInterval = 10;
    switch (which) {
    case MediaFixture::Stamped: stamped("stamped.mp4", standard); break;
    case MediaFixture::StampedWithAudio: {
        StampedClipOptions options = standard;
        options.withAudio = true;
        stamped("stamped-audio.mp4", options);
        break;
    }
    case MediaFixture::Rotated90:
    case MediaFixture::Rotated180:
    case MediaFixture::Rotated270: {
        StampedClipOptions options = standard;
        options.displayRotationDegrees = which == MediaFixture::Rotated90 ? 90 : which == MediaFixture::Rotated180 ? 180 : 270;
        stamped(("rotated" + std::to_string(options.displayRotationDegrees) + ".mp4").c_str(), options);
        break;
    }
    case MediaFixture::OddSize: {
        StampedClipOptions options = standard;
        // An odd width and height lead makeStampedClip to the 4:4:4 pixel format.
        options.width = 63;
        options.height = 35;
        options.frameCount = 10;
        stamped("odd.mp4", options);
        break;
    }
    case MediaFixture::Timescale600:
    case MediaFixture::Timescale1000:
    case MediaFixture::Timescale90000: {
        StampedClipOptions options = standard;
        options.videoTrackTimescale = which == MediaFixture::Timescale600 ? 600 : which == MediaFixture::Timescale1000 ? 1000 : 90000;
        stamped(("timescale" + std::to_string(options.videoTrackTimescale) + ".mov").c_str(), options);
        break;
    }
    case MediaFixture::VariableFrameRate: {
        StampedClipOptions options = standard;
        // Must be 20 to fit the 1.4 seconds that makeStampedClip assumes for uneven times. The
        // timescale of 1000 below stores their milliseconds exactly.
        options.frameCount = 20;
        options.variableFrameRate = true;
        options.videoTrackTimescale = 1000;
        stamped("variable.mp4", options);
        break;
    }
    case MediaFixture::WithMetadata: {
        // Making the source calls this function again while the mutex is held, as the other
        // derived fixtures do.
        path = folder / "metadata.mp4";
        if (!fs::exists(path))
            makeCachedConversion(mediaFixture(MediaFixture::Stamped), "",
                                 "-c copy -metadata title='Fixture Title' -metadata comment='Fixture comment'", path);
        break;
    }
    case MediaFixture::QuickTimeMetadata: {
        path = folder / "keyed.mov";
        if (!fs::exists(path))
            makeCachedConversion(mediaFixture(MediaFixture::Stamped), "",
                                 "-c copy -movflags use_metadata_tags -metadata com.apple.quicktime.title='Keyed Title'"
                                 " -metadata com.apple.quicktime.software='Quillon Tests'",
                                 path);
        break;
    }
    case MediaFixture::StillImage: {
        path = folder / "still.png";
        // The one picture is frame 0, so none of its number cells is lit.
        if (!fs::exists(path)) makeCachedClip(path, "-f lavfi -i \"" + stampedPicture(25, 1, 1) + "\" -frames:v 1");
        break;
    }
    case MediaFixture::Gif: {
        path = folder / "stamped.gif";
        // GIF counts delays in hundredths of a second, so 10 frames a second is exact.
        if (!fs::exists(path)) makeCachedClip(path, "-f lavfi -i \"" + stampedPicture(10, 1, 10) + "\" -frames:v 10");
        break;
    }
    case MediaFixture::AudioOnly: {
        path = folder / "sine.m4a";
        if (!fs::exists(path))
            makeCachedClip(path, "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a aac -ac 2");
        break;
    }
    case MediaFixture::CorruptFrame: {
        path = folder / "corrupt.mp4";
        if (!fs::exists(path)) corruptCopy(mediaFixture(MediaFixture::Stamped), path);
        break;
    }
    case MediaFixture::TruncatedFastStart: {
        path = folder / "truncated-faststart.mp4";
        if (!fs::exists(path)) {
            // +faststart puts the index in front of the samples. Cutting only the samples then
            // leaves a file whose index is whole but points past the end.
            const fs::path fastStart = folder / "faststart.mp4";
            if (!fs::exists(fastStart))
                makeCachedConversion(mediaFixture(MediaFixture::Stamped), "", "-c copy -movflags +faststart", fastStart);
            truncateCopy(fastStart, path, 0.6, true);
        }
        break;
    }
    // Only the path is given; no file is made for it.
    case MediaFixture::Missing: path = folder / "missing.mp4"; break;
    case MediaFixture::ZeroBytes:
        path = folder / "empty.mp4";
        std::ofstream(path, std::ios::binary).flush();
        break;
    case MediaFixture::Truncated:
        path = folder / "truncated.mp4";
        // Without +faststart ffmpeg writes the index after the samples, so the first half of the
        // file has lost it.
        if (!fs::exists(path)) truncateCopy(mediaFixture(MediaFixture::Stamped), path, 0.5);
        break;
    case MediaFixture::UnknownCodec:
        path = folder / "unknown-codec.mp4";
        if (!fs::exists(path)) unknownCodecCopy(mediaFixture(MediaFixture::Stamped), path);
        break;
    case MediaFixture::TextFile:
        path = folder / "notes.txt";
        std::ofstream(path) << "Shopping list\n- milk\n- bread\n";
        break;
    }
    made[which] = path;
    return path;
}

// `x` and `y` must lie inside the frame and its pixels must be 4 bytes wide; neither is checked.
// Rows are found by their stored length, which may be more than width * 4.
BGRAPixel pixelAt(const CVPixelBufferRef& frame, size_t x, size_t y) {
    const uint8_t* pixel = frame->baseAddressOfPlane(0) + y * frame->bytesPerRowOfPlane(0) + x * 4;
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

// The mean runs over the three colours of each pixel and leaves alpha out. Two pixels that differ
// by 30 in a single colour give 30 / (3 * 2) = 5. The area must not be empty and must fit in both
// frames.
double meanColourDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b, size_t width, size_t height) {
    double sum = 0;
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            const BGRAPixel p = pixelAt(a, x, y), q = pixelAt(b, x, y);
            sum += std::abs(p.blue - q.blue) + std::abs(p.green - q.green) + std::abs(p.red - q.red);
        }
    return sum / (3.0 * double(width * height));
}

// Walks over the size of `a`, so `b` must be at least as large. A luma difference of 1 in every
// pixel gives a mean square of 1 and about 48.1 dB.
double lumaPSNR(const CVPixelBufferRef& a, const CVPixelBufferRef& b) {
    double squares = 0;
    size_t count = 0;
    auto luma = [](const BGRAPixel& p) { return 0.299 * p.red + 0.587 * p.green + 0.114 * p.blue; };
    for (size_t y = 0; y < CVPixelBufferGetHeight(a); ++y)
        for (size_t x = 0; x < CVPixelBufferGetWidth(a); ++x) {
            const double d = luma(pixelAt(a, x, y)) - luma(pixelAt(b, x, y));
            squares += d * d;
            ++count;
        }
    const double mse = count > 0 ? squares / double(count) : 0;
    // Equal pictures would divide by zero, so they get 99 as a finite top value, and so does an
    // empty one.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

namespace {

// On a frame 320 wide, base x 24 becomes 48. The cap keeps a position on the far edge inside the
// frame.
BGRAPixel pixelAtBase(const CVPixelBufferRef& frame, double baseX, double baseY) {
    const size_t x = std::min(frame->width() - 1, size_t(baseX * double(frame->width()) / kBaseWidth));
    const size_t y = std::min(frame->height() - 1, size_t(baseY * double(frame->height()) / kBaseHeight));
    return pixelAt(frame, x, y);
}

}  // namespace

int readFrameStamp(const CVPixelBufferRef& frame) {
    if (!frame || frame->pixelFormatType() != kCVPixelFormatType_32BGRA) return -1;
    int number = 0;
    for (int bit = 0; bit < 8; ++bit) {
        // The middle of the cell, away from edges blurred by scaling and compression: cell 0 spans
        // x 16 to 31 and y 35 to 54, and is read at 24, 45.
        const BGRAPixel pixel = pixelAtBase(frame, 24 + 16 * bit, 45);
        const int level = (pixel.red + pixel.green + pixel.blue) / 3;
        // An unlit cell is near 64 and a lit one near 255. A level between the limits belongs to
        // neither, so the whole stamp is given up rather than returning a wrong number.
        if (level > 100 && level < 200) return -1;
        if (level >= 200) number |= 1 << bit;
    }
    return number;
}

// Samples the middle of the red box at the top left and of the lime box at the bottom left. A
// turned or mirrored picture has at least one of them elsewhere and fails. So does a green-screen
// clip, which has no red box.
bool isUpright(const CVPixelBufferRef& frame) {
    if (!frame || frame->pixelFormatType() != kCVPixelFormatType_32BGRA) return false;
    const BGRAPixel red = pixelAtBase(frame, 10, 10);
    const BGRAPixel green = pixelAtBase(frame, 10, 80);
    return red.red > 150 && red.green < 100 && green.green > 150 && green.red < 100;
}

}  // namespace quillon::test
