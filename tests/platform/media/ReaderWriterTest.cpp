// AVAssetWriter fed through a pixel-buffer adaptor in the pull model, read
// back with AVAssetReader track outputs in both pixel formats.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Dispatch.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetReader.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/media/AVAssetWriter.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/MediaFixtures.h"

using namespace quillon::test;
namespace fs = std::filesystem;

namespace {

// Checks writing and reading video through the AVFoundation-style classes, and the sweeping up of
// leftover partial files. The tests make clips of flat colours with 64 by 36 H.264 writers, decode
// them again, and compare times and colours against the formula the frames were painted from.
// Writers follow one order throughout: add the input, start writing, open the session, append,
// mark the input finished, then finish or cancel. The frame count is shared by the painting, the
// writing loops and the expected sizes. It also bounds the colours: the last frame, 11, has blue
// 220 and red 20, while a frame 13 would need 260 and wrap in a byte.
constexpr int kFrames = 12;

// Frame i is a flat colour: blue rises with i, red falls.
void paint(const CVPixelBufferRef& buffer, int i) {
    for (size_t y = 0; y < buffer->height(); ++y) {
        // Rows are stepped by the buffer's own stride, since a row may be padded beyond width
        // times four bytes.
        uint8_t* row = buffer->baseAddressOfPlane(0) + y * buffer->bytesPerRowOfPlane(0);
        for (size_t x = 0; x < buffer->width(); ++x) {
            // Byte order is blue, green, red, alpha, so frame 3 is stored as 60, 60, 180, 255.
            row[4 * x + 0] = uint8_t(20 * i);
            row[4 * x + 1] = 60;
            row[4 * x + 2] = uint8_t(240 - 20 * i);
            row[4 * x + 3] = 255;
        }
    }
}

// True means the writer reached the state the caller asked for: Completed normally, Cancelled when
// cancelHalfway is set. The frames are supplied by a block on a queue while the calling thread
// waits, either for the last frame or for half of them.
bool writeClip(const fs::path& path, bool cancelHalfway = false) {
    NSErrorPtr error;
    auto writer = AVAssetWriter::assetWriterWithURL(path.string(), AVFileTypeMPEG4, &error);
    if (!writer) return false;
    auto input = AVAssetWriterInput::assetWriterInputWithMediaType(
        AVMediaTypeVideo, {{AVVideoCodecKey, AVVideoCodecTypeH264}, {AVVideoWidthKey, 64}, {AVVideoHeightKey, 36}});
    auto adaptor = AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
        input, {{kCVPixelBufferPixelFormatTypeKey, kCVPixelFormatType_32BGRA}});
    writer->addInput(input);
    if (!writer->startWriting()) return false;
    writer->startSessionAtSourceTime(kCMTimeZero);
    // Shared and atomic because the block on the queue advances it while the cancelling path polls
    // it from the calling thread. The block captures by value, so a plain int would be a frozen
    // copy.
    auto next = std::make_shared<std::atomic<int>>(0);
    auto finished = dispatch_group_create();
    dispatch_group_enter(finished);
    // Set once the input has been marked finished, so that a further call of the block neither
    // marks it again nor leaves the group a second time, which would unbalance the single enter.
    auto left = std::make_shared<bool>(false);
    // The block fills the input until it reports no more room, then returns and relies on being
    // called again. Progress therefore lives in the shared counter and not in a local of the
    // block.
    input->requestMediaDataWhenReadyOnQueue(dispatch_queue_create("writer test"), [=] {
        while (!*left && input->isReadyForMoreMediaData()) {
            const int i = next->load();
            // Tested before a buffer is taken, so exactly frames 0 to 11 are appended and the pass
            // after them closes the input.
            if (i == kFrames) {
                input->markAsFinished();
                *left = true;
                // Comes after markAsFinished, because the waiting thread goes straight on to
                // finish the writer once the group is empty.
                dispatch_group_leave(finished);
                return;
            }
            CVPixelBufferRef buffer;
            if (CVPixelBufferPoolCreatePixelBuffer(adaptor->pixelBufferPool(), &buffer) != kCVReturnSuccess) return;
            paint(buffer, i);
            // Ten frames a second: frame 7 is shown at 0.7 s.
            if (!adaptor->appendPixelBuffer(buffer, CMTimeMake(i, 10))) return;
            // Counted only after a successful append, so the cancelling path waits for frames the
            // writer has really taken.
            ++*next;
        }
    });
    // Half of 12 is 6, so the cancel arrives after six accepted frames, with the block possibly
    // still at work on the queue.
    if (cancelHalfway) {
        while (next->load() < kFrames / 2) NSThreadSleepForTimeInterval(0.001);
        writer->cancelWriting();
        return writer->status() == AVAssetWriterStatus::Cancelled;
    }
    dispatch_group_wait(finished, DISPATCH_TIME_FOREVER);
    // The handler holds a reference to this local, so the function must not return before the flag
    // is set; the polling loop below ensures that.
    std::atomic<bool> done{false};
    writer->finishWritingWithCompletionHandler([&] { done = true; });
    while (!done) NSThreadSleepForTimeInterval(0.001);
    return writer->status() == AVAssetWriterStatus::Completed;
}

// Decodes the first track into the given pixel format and returns the samples in the order read.
// If reading cannot start the result is empty, which the callers' size checks turn into a failure.
std::vector<CMSampleBufferRef> readAll(const fs::path& path, OSType format) {
    auto asset = AVURLAsset::URLAssetWithURL(path.string());
    auto reader = AVAssetReader::assetReaderWithAsset(asset, nullptr);
    auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(
        asset->tracks().front(), {{kCVPixelBufferPixelFormatTypeKey, format}});
    reader->addOutput(output);
    std::vector<CMSampleBufferRef> samples;
    if (!reader->startReading()) return samples;
    while (auto sample = output->copyNextSampleBuffer()) samples.push_back(sample);
    // A null sample ends the loop on failure as well as at the end of the track; the status tells
    // the two apart.
    EXPECT_EQ(reader->status(), AVAssetReaderStatus::Completed);
    return samples;
}

}  // namespace

TEST(ReaderWriter, AdaptorFramesReadBackInBothFormats) {
    const fs::path path = makeScratchDir() / "adaptor.mp4";
    ASSERT_TRUE(writeClip(path));
    auto asset = AVURLAsset::URLAssetWithURL(path.string());
    // Twelve frames of 0.1 s give 1.2 s. The last one starts at 1.1 s, so its own display time has
    // to be counted too.
    EXPECT_NEAR(CMTimeGetSeconds(asset->duration()), kFrames / 10.0, 1e-3);

    auto bgra = readAll(path, kCVPixelFormatType_32BGRA);
    ASSERT_EQ(bgra.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(CMTimeGetSeconds(bgra[size_t(i)]->presentationTimeStamp()), i / 10.0, 1e-3);
        // The centre of the 64 by 36 picture. The tolerance of 8 allows for lossy encoding and the
        // colour conversion each way.
        auto pixel = pixelAt(bgra[size_t(i)]->imageBuffer(), 32, 18);
        EXPECT_NEAR(pixel.blue, 20 * i, 8);
        EXPECT_NEAR(pixel.green, 60, 8);
        EXPECT_NEAR(pixel.red, 240 - 20 * i, 8);
    }

    auto yuv = readAll(path, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange);
    ASSERT_EQ(yuv.size(), size_t(kFrames));
    const CVPixelBufferRef& first = yuv.front()->imageBuffer();
    EXPECT_EQ(first->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarFullRange);
    EXPECT_EQ(first->width(), 64u);
    // 4:2:0 halves the chroma plane in both directions, so 36 rows of luma go with 18 of chroma.
    EXPECT_EQ(first->heightOfPlane(1), 18u);
    // Full-range luma of the first colour (B 0, G 60, R 240): 0.299 R + 0.587 G + 0.114 B.
    EXPECT_NEAR(first->baseAddressOfPlane(0)[18 * first->bytesPerRowOfPlane(0) + 32], 107, 8);
}

TEST(ReaderWriter, WriterRefusesAnExistingTargetAndCancelLeavesNothing) {
    const fs::path folder = makeScratchDir();
    const fs::path taken = folder / "taken.mp4";
    { std::ofstream(taken) << "mine"; }
    NSErrorPtr error;
    EXPECT_FALSE(AVAssetWriter::assetWriterWithURL(taken.string(), AVFileTypeMPEG4, &error));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->localizedFailureReason().empty());
    EXPECT_EQ(std::ifstream(taken).rdbuf() ? fs::file_size(taken) : 0u, 4u);

    ASSERT_TRUE(writeClip(folder / "cancelled.mp4", true));
    // The one entry left is taken.mp4. Directory iteration also yields names starting with a dot,
    // so a hidden partial file of the cancelled writer would be counted here.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// A producer that waits for room before making its next frame: the wait
// answers true while the input takes frames, and false at once where it never
// will (not started, marked finished, cancelled), so such a producer cannot hang.
TEST(ReaderWriter, WaitingForRoomAnswersWhetherTheInputTakesMore) {
    const fs::path folder = makeScratchDir();
    // Returns a writer that has its input but is not started, so each case can ask the input for
    // room in a state of its own choosing.
    auto makeWriter = [&](const std::string& name, AVAssetWriterInputPtr* inputOut) {
        auto writer = AVAssetWriter::assetWriterWithURL((folder / name).string(), AVFileTypeMPEG4, nullptr);
        *inputOut = AVAssetWriterInput::assetWriterInputWithMediaType(
            AVMediaTypeVideo, {{AVVideoCodecKey, AVVideoCodecTypeH264}, {AVVideoWidthKey, 64}, {AVVideoHeightKey, 36}});
        writer->addInput(*inputOut);
        return writer;
    };
    AVAssetWriterInputPtr input;
    auto writer = makeWriter("written.mp4", &input);
    // Not started yet: the answer must be false at once, not a wait for a start that this same
    // thread would have to make.
    EXPECT_FALSE(input->waitUntilReadyForMoreMediaData());
    ASSERT_TRUE(writer->startWriting());
    writer->startSessionAtSourceTime(kCMTimeZero);
    CVPixelBufferPoolRef pool;
    // No adaptor is used here, so the test brings its own pool, sized to match the 64 by 36 output
    // settings.
    ASSERT_EQ(CVPixelBufferPoolCreate(64, 36, kCVPixelFormatType_32BGRA, 0, &pool), kCVReturnSuccess);
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_TRUE(input->waitUntilReadyForMoreMediaData()) << "frame " << i;
        CVPixelBufferRef buffer;
        ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(pool, &buffer), kCVReturnSuccess);
        paint(buffer, i);
        // Without an adaptor the picture and its time travel together in a sample buffer.
        ASSERT_TRUE(input->appendSampleBuffer(CMSampleBuffer::videoSampleBuffer(buffer, CMTimeMake(i, 10), kCMTimeInvalid)));
    }
    input->markAsFinished();
    EXPECT_FALSE(input->waitUntilReadyForMoreMediaData());
    std::atomic<bool> done{false};
    writer->finishWritingWithCompletionHandler([&] { done = true; });
    while (!done) NSThreadSleepForTimeInterval(0.001);
    ASSERT_EQ(writer->status(), AVAssetWriterStatus::Completed);
    EXPECT_EQ(readAll(folder / "written.mp4", kCVPixelFormatType_32BGRA).size(), size_t(kFrames));

    AVAssetWriterInputPtr cancelledInput;
    auto cancelled = makeWriter("cancelled.mp4", &cancelledInput);
    ASSERT_TRUE(cancelled->startWriting());
    cancelled->cancelWriting();
    // Cancelled before any frame was appended, so the refusal comes from the cancel and not from a
    // full or finished input.
    EXPECT_FALSE(cancelledInput->waitUntilReadyForMoreMediaData());
    EXPECT_FALSE(fs::exists(folder / "cancelled.mp4"));
}

TEST(ReaderWriter, ReaderTimeRangeAndCancel) {
    auto asset = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string());
    auto reader = AVAssetReader::assetReaderWithAsset(asset, nullptr);
    // Starts at 5/25 s and lasts 5/25 s, so it covers 0.2 s up to but not including 0.4 s. At 25
    // frames a second that is frames 5 to 9; frame 10 falls exactly on the end and is left out.
    // The range has to be set before reading starts.
    reader->setTimeRange(CMTimeRangeMake(CMTimeMake(5, 25), CMTimeMake(5, 25)));
    auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(asset->tracks().front(), nullptr);
    reader->addOutput(output);
    ASSERT_TRUE(reader->startReading());
    std::vector<int> stamps;
    while (auto sample = output->copyNextSampleBuffer()) stamps.push_back(readFrameStamp(sample->imageBuffer()));
    EXPECT_EQ(stamps, (std::vector<int>{5, 6, 7, 8, 9}));

    auto second = AVAssetReader::assetReaderWithAsset(asset, nullptr);
    auto secondOutput = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(asset->tracks().front(), nullptr);
    second->addOutput(secondOutput);
    ASSERT_TRUE(second->startReading());
    // One sample is taken first, so the cancel hits a reader that is demonstrably delivering.
    EXPECT_TRUE(secondOutput->copyNextSampleBuffer());
    second->cancelReading();
    EXPECT_EQ(second->status(), AVAssetReaderStatus::Cancelled);
    EXPECT_FALSE(secondOutput->copyNextSampleBuffer());
}

// A killed export leaves its partial file; the next start removes exactly the
// writers' own leftovers from before it started, and nothing else.
TEST(AssetWriter, LeftoverPartialFilesOfKilledWritersGoAtTheNextStart) {
    namespace fs = std::filesystem;
    const fs::path folder = quillon::test::makeScratchDir();
    fs::create_directories(folder / "sub");
    // A day back puts these files clearly before the start of this process, which is the line the
    // sweep draws.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // One file with the outcome expected of each sweep. The flat sweep runs first and the
    // recursive one over what remains, so removedRecursive must also be true for a file the flat
    // sweep already took.
    struct Entry {
        fs::path path;
        bool isOld;
        bool removedFlat;       // expected removed by a non-recursive sweep
        bool removedRecursive;  // expected removed by a recursive one
    };
    const std::vector<Entry> entries = {
        {folder / ".clip.mov.quillon-partial.Ab12Cd", true, true, true},
        {folder / ".clip.mov.quillon-partial.Xy34Zw", false, false, false},  // written since the start
        {folder / ".clip.mov.Ab12Cd", true, false, false},                   // someone else's pattern
        {folder / "clip.mov.quillon-partial.Ab12Cd", true, false, false},    // not hidden
        {folder / ".clip.mov.quillon-partial.Ab1", true, false, false},      // not six characters
        {folder / "clip.mov", true, false, false},
        {folder / "sub" / ".x.mp4.quillon-partial.Qw9999", true, false, true},
    };
    for (const auto& entry : entries) {
        std::ofstream(entry.path) << "partial";
        // Backdated after the write, since writing sets the time to now; the temporary stream is
        // already closed at this point.
        if (entry.isOld) fs::last_write_time(entry.path, old);
    }
    // A link with the pattern to an old file elsewhere is neither followed nor removed.
    const fs::path outside = quillon::test::makeScratchDir() / "keep.mov";
    std::ofstream(outside) << "keep";
    fs::create_symlink(outside, folder / ".link.mov.quillon-partial.Ln0000");

    EXPECT_EQ(removeLeftoverTemporaryFiles(folder.string(), false), 1);
    for (const auto& entry : entries) EXPECT_EQ(fs::exists(entry.path), !entry.removedFlat) << entry.path;
    // One again, not two: the match in the top folder went in the flat sweep, which leaves only
    // the one in sub.
    EXPECT_EQ(removeLeftoverTemporaryFiles(folder.string(), true), 1);
    for (const auto& entry : entries) EXPECT_EQ(fs::exists(entry.path), !entry.removedRecursive) << entry.path;
    // Asks about the link itself, whereas fs::exists would follow it to its target.
    EXPECT_TRUE(fs::is_symlink(folder / ".link.mov.quillon-partial.Ln0000"));
    EXPECT_TRUE(fs::exists(outside));
}

TEST(ReaderWriter, FullRangeFramesKeepTheirLevelsThroughTheWriter) {
    const fs::path first = makeScratchDir() / "bgra.mp4";
    ASSERT_TRUE(writeClip(first));
    const auto yuv = readAll(first, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange);
    ASSERT_EQ(yuv.size(), size_t(kFrames));

    // The full-range frames written again, as the re-encoding exporter does.
    const fs::path second = makeScratchDir() / "full-range.mp4";
    NSErrorPtr error;
    auto writer = AVAssetWriter::assetWriterWithURL(second.string(), AVFileTypeMPEG4, &error);
    ASSERT_TRUE(writer);
    auto input = AVAssetWriterInput::assetWriterInputWithMediaType(
        AVMediaTypeVideo, {{AVVideoCodecKey, AVVideoCodecTypeH264}, {AVVideoWidthKey, 64}, {AVVideoHeightKey, 36}});
    auto adaptor = AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
        input, {{kCVPixelBufferPixelFormatTypeKey, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange}});
    writer->addInput(input);
    ASSERT_TRUE(writer->startWriting());
    writer->startSessionAtSourceTime(kCMTimeZero);
    for (int i = 0; i < kFrames; ++i) {
        while (!input->isReadyForMoreMediaData()) NSThreadSleepForTimeInterval(0.001);
        // The decoded buffers go in unchanged, in the format the adaptor was set up for, so no
        // conversion in the test can hide a shift of levels.
        ASSERT_TRUE(adaptor->appendPixelBuffer(yuv[size_t(i)]->imageBuffer(), CMTimeMake(i, 10)));
    }
    input->markAsFinished();
    std::atomic<bool> done{false};
    writer->finishWritingWithCompletionHandler([&] { done = true; });
    while (!done) NSThreadSleepForTimeInterval(0.001);
    ASSERT_EQ(writer->status(), AVAssetWriterStatus::Completed);

    // The reference is the first clip as decoded, not the painted colours, so only the loss of the
    // second encoding counts. That is why 4 is enough here where the painted colours need 8.
    const auto before = readAll(first, kCVPixelFormatType_32BGRA);
    const auto after = readAll(second, kCVPixelFormatType_32BGRA);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        const auto p = pixelAt(before[i]->imageBuffer(), 32, 18), q = pixelAt(after[i]->imageBuffer(), 32, 18);
        EXPECT_NEAR(q.blue, p.blue, 4);
        EXPECT_NEAR(q.green, p.green, 4);
        EXPECT_NEAR(q.red, p.red, 4);
    }
}
