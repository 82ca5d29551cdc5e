#pragma once
// Writes a movie file (QuickTime movie, MPEG-4, M4A audio or CAF audio) from its inputs.
//
// - The file is written to a hidden temporary name beside the target and
//   renamed into place only when finishing succeeds; a cancelled or failed
//   writer leaves nothing under either name. A target that already exists is
//   refused when the writer is made, as the platform does. A killed process
//   leaves its partial file; removeLeftoverTemporaryFiles (NSFileManager.h)
//   clears those at the next start.
// - startWriting opens the encoders and the file and writes the header; a
//   failure (unwritable folder, encoder missing) sets status Failed and error.
// - Metadata items are written as the container can hold them: QuickTime
//   metadata keys as 'mdta' keys (FFmpeg's use_metadata_tags), user-data and
//   common keys as FFmpeg's tags (title, comment, description, encoder, ...),
//   the common creation date as the movie's creation time. The file holds
//   those items only: the muxer's own encoder tag is not written.
// - shouldOptimizeForNetworkUse moves the movie header to the front.
// - finishWritingWithCompletionHandler marks every input finished, drains the
//   encoders, writes the trailer, renames the file and then calls the handler
//   on a global queue. Any write failure (full disk, file-size limit) ends in
//   status Failed with an error whose failure reason says why.
// - cancelWriting stops the encoders, waits for them and removes the file.
//   A writer that failed has removed its file before its status says so.
// All methods may be called from any thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/media/AVAssetWriterInput.h"
#include "platform/media/AVMetadataItem.h"
#include "platform/media/CMTime.h"

using AVFileType = std::string;
inline const AVFileType AVFileTypeQuickTimeMovie = "com.apple.quicktime-movie";
inline const AVFileType AVFileTypeMPEG4 = "public.mpeg-4";
inline const AVFileType AVFileTypeAppleM4A = "com.apple.m4a-audio";
// Core Audio Format: sound only (Apple Lossless recordings).
inline const AVFileType AVFileTypeCoreAudioFormat = "com.apple.coreaudio-format";

inline constexpr long AVErrorFileAlreadyExists = -11823;
inline constexpr long AVErrorDiskFull = -11807;
inline constexpr long AVErrorOperationNotAllowed = -11862;
inline constexpr long AVErrorEncoderNotFound = -11834;
inline constexpr long AVErrorExportFailed = -11820;

enum class AVAssetWriterStatus { Unknown = 0, Writing, Completed, Failed, Cancelled };

class AVAssetWriter : public std::enable_shared_from_this<AVAssetWriter> {
public:
    // Empty, with an error, when the file type is unknown or the target exists.
    static std::shared_ptr<AVAssetWriter> assetWriterWithURL(const std::string& outputPath, const AVFileType& fileType,
                                                             NSErrorPtr* error);
    ~AVAssetWriter();
    AVAssetWriter(const AVAssetWriter&) = delete;
    AVAssetWriter& operator=(const AVAssetWriter&) = delete;

    const std::string& outputURL() const { return outputPath_; }
    const AVFileType& outputFileType() const { return fileType_; }
    AVAssetWriterStatus status() const { return status_.load(); }
    NSErrorPtr error() const;

    const std::vector<AVMetadataItemPtr>& metadata() const { return metadata_; }
    void setMetadata(std::vector<AVMetadataItemPtr> items) { metadata_ = std::move(items); }
    bool shouldOptimizeForNetworkUse() const { return optimizeForNetworkUse_; }
    void setShouldOptimizeForNetworkUse(bool optimize) { optimizeForNetworkUse_ = optimize; }

    // Before startWriting: a video or audio input whose settings the file type can hold.
    bool canAddInput(const AVAssetWriterInputPtr& input) const;
    void addInput(const AVAssetWriterInputPtr& input);
    const std::vector<AVAssetWriterInputPtr>& inputs() const { return inputs_; }

    bool startWriting();
    // Sample times are written relative to this time.
    void startSessionAtSourceTime(CMTime startTime);
    void endSessionAtSourceTime(CMTime endTime);
    void finishWritingWithCompletionHandler(std::function<void()> handler);
    void cancelWriting();

    // Bytes written to the file so far (progress and tests).
    int64_t bytesWritten() const;


    AVAssetWriter(std::string outputPath, AVFileType fileType);
    // The open file and its encoders (internal).
    struct Muxer;

private:
    void fail(NSErrorPtr error);
    std::shared_ptr<Muxer> currentMuxer() const;
    void setMuxer(std::shared_ptr<Muxer> muxer);
    void stopInputs();
    void joinInputs();
    void finishNow();

    std::string outputPath_;
    AVFileType fileType_;
    std::vector<AVMetadataItemPtr> metadata_;
    bool optimizeForNetworkUse_ = false;
    std::vector<AVAssetWriterInputPtr> inputs_;
    std::atomic<AVAssetWriterStatus> status_{AVAssetWriterStatus::Unknown};
    mutable std::mutex errorMutex_;
    NSErrorPtr error_;
    mutable std::mutex muxerMutex_;
    std::shared_ptr<Muxer> muxer_;
    std::mutex lifecycleMutex_;
};

using AVAssetWriterPtr = std::shared_ptr<AVAssetWriter>;
