// quillon_movie_info FILE: reads a movie back through the app's own loader and
// decodes every frame of its picture, for the window test to judge a saved
// result. Prints "<duration seconds> <width>x<height> <frames decoded>" and
// exits 0, or prints the loader's reason and exits 1.
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVAssetReaderOutput.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/CMSampleBuffer.h"
#include "platform/media/CMTime.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillon_movie_info FILE\n");
        return 2;
    }
    auto asset = AVURLAsset::URLAssetWithURL(argv[1]);
    if (asset->error()) {
        std::printf("%s\n", asset->error()->localizedFailureReason().c_str());
        return 1;
    }
    auto video = asset->tracksWithMediaType(AVMediaTypeVideo);
    if (video.empty()) {
        std::printf("no picture\n");
        return 1;
    }
    auto reader = AVAssetReader::assetReaderWithAsset(asset, nullptr);
    auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(video.front(), nullptr);
    reader->addOutput(output);
    long frames = 0;
    if (reader->startReading()) {
        while (output->copyNextSampleBuffer()) ++frames;
    }
    if (reader->status() != AVAssetReaderStatus::Completed) {
        std::printf("%s\n", reader->error() ? reader->error()->localizedFailureReason().c_str() : "not read to its end");
        return 1;
    }
    const CGSize size = video.front()->naturalSize();
    std::printf("%.3f %.0fx%.0f %ld\n", CMTimeGetSeconds(asset->duration()), size.width, size.height, frames);
    return 0;
}
