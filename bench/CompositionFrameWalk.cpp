// Walks the output frames of a composition through CompositionFrameSource and
// compares it with reading the same clip straight through its decoder.
//
//   bench_CompositionFrameWalk [clip.mp4]
//
// Without an argument a 1080p H.264 clip (5 s, 30 fps) is made with the ffmpeg
// command in the temporary folder. The composition holds the clip's second half,
// then its first half, so the walk crosses one seek.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/CompositionFrameSource.h"
#include "platform/media/VideoTrackDecoder.h"

namespace {

// Times two ways of getting frames from one clip and prints their rates and ratio. main first
// drains a decoder from start to end, then builds a composition of the clip's two halves in
// swapped order and asks a frame source for the picture at each output time. Both timings include
// creating their reader, so the ratio compares like with like. The clip comes from the command
// line or from makeClip, which keeps its file for later runs and returns an empty path when ffmpeg
// fails.
std::string makeClip() {
    const auto path = std::filesystem::temp_directory_path() / "quillon-bench-1080p.mp4";
    if (!std::filesystem::exists(path)) {
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=5 -c:v libx264 "
            "-preset veryfast -pix_fmt yuv420p '" + path.string() + "'";
        if (std::system(command.c_str()) != 0) return {};
    }
    return path.string();
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : makeClip();
    const auto asset = AVURLAsset::URLAssetWithURL(path);
    const auto videoTracks = asset->tracksWithMediaType(AVMediaTypeVideo);
    if (videoTracks.empty()) {
        std::fprintf(stderr, "no video track in %s\n", path.c_str());
        return 1;
    }
    const auto video = videoTracks.front();

    auto start = std::chrono::steady_clock::now();
    // The block below destroys the decoder before the clock is read, so closing it counts as part
    // of the direct time.
    int directFrames = 0;
    {
        auto decoder = VideoTrackDecoder::open(*video, kCVPixelFormatType_32BGRA, nullptr);
        while (decoder && decoder->nextFrame(nullptr)) ++directFrames;
    }
    const double directSeconds = secondsSince(start);

    auto composition = AVMutableComposition::composition();
    auto track = composition->addMutableTrackWithMediaType(AVMediaTypeVideo, 0);
    const CMTime half = CMTimeMultiplyByRatio(asset->duration(), 1, 2);
    // For a 5 s clip, output 0 to 2.5 s shows source 2.5 to 5 s. The next insertion starts at the
    // track's current duration, so it follows without a gap and shows source 0 to 2.5 s.
    track->insertTimeRange(CMTimeRangeFromTimeToTime(half, asset->duration()), video, kCMTimeZero, nullptr);
    track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, half), video, track->timeRange().duration, nullptr);
    auto videoComposition = AVMutableVideoComposition::videoCompositionWithPropertiesOfAsset(asset);

    start = std::chrono::steady_clock::now();
    auto source = CompositionFrameSource::create(composition, track->trackID(), nullptr);
    int walkedFrames = 0;
    for (const CMTime time : CompositionFrameSource::outputFrameTimes(*videoComposition, composition->duration())) {
        // Output times that yield no frame are left out, so the rate counts delivered pictures
        // only.
        if (source->frameAtTime(time, nullptr)) ++walkedFrames;
    }
    const double walkSeconds = secondsSince(start);

    std::printf("direct decode:    %d frames, %.1f fps\n", directFrames, directFrames / directSeconds);
    // The decoded count beside the walked count shows how much decoding the walk needed for the
    // frames it delivered.
    std::printf("composition walk: %d frames, %.1f fps, %lld frames decoded\n", walkedFrames,
                walkedFrames / walkSeconds, static_cast<long long>(source->decodedFrameCount()));
    // Above 1 the walk is the faster one: 150 frames in 1.0 s against 150 in 0.8 s is 150 / 187.5
    // = 0.80.
    std::printf("walk / direct:    %.2f\n", (walkedFrames / walkSeconds) / (directFrames / directSeconds));
    return 0;
}
