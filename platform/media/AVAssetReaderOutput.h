#pragma once
// The outputs of an AVAssetReader (see AVAssetReader.h).
//
// Video settings: kCVPixelBufferPixelFormatTypeKey with 32-bit BGRA (also when
// no settings are given), '420f' or '420v', or an array of them: frames in any
// listed format come as they are, others are converted to the first. Video frames come in the tracks' natural
// orientation from a track output, and as the video composition draws them
// from a video-composition output.
// Audio settings: empty or kAudioFormatLinearPCM give interleaved float PCM,
// 44.1 kHz stereo unless AVSampleRateKey / AVNumberOfChannelsKey say otherwise.
// Audio comes in buffers of 4096 frames (the last one shorter).
#include "platform/media/AVAudioMix.h"
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVOutputSettings.h"
#include "platform/media/CMSampleBuffer.h"

class AVAssetReader;
class AVMutableVideoComposition;
class AVMutableAudioMix;
class AVVideoCompositionCoreAnimationTool;

// The process-wide renderer of a video composition's Core Animation tool, used
// by the video-composition output (so by every export) for compositions that
// set animationTool. It returns the frame to write: a new buffer, since the
// composed frame may be a decoder's own. Without a renderer the tool is
// ignored. A renderer that takesVideoRangeFrames is handed video-range NV12
// frames as well as BGRA, so that frames need not be converted for it.
// Safe to install from any thread.
using AVVideoCompositionAnimationToolRenderer =
    std::function<CVPixelBufferRef(const std::shared_ptr<AVVideoCompositionCoreAnimationTool>& tool,
                                   const CVPixelBufferRef& composedFrame, CMTime compositionTime, NSErrorPtr* error)>;
void AVVideoCompositionSetAnimationToolRenderer(AVVideoCompositionAnimationToolRenderer renderer,
                                                bool takesVideoRangeFrames = false);
bool AVVideoCompositionAnimationToolRendererTakesVideoRangeFrames();
std::shared_ptr<const AVVideoCompositionAnimationToolRenderer> AVVideoCompositionAnimationToolRendererGet();

class AVAssetReaderOutput {
public:
    virtual ~AVAssetReaderOutput();

    virtual const std::string& mediaType() const = 0;
    bool alwaysCopiesSampleData() const { return alwaysCopiesSampleData_; }
    void setAlwaysCopiesSampleData(bool copies) { alwaysCopiesSampleData_ = copies; }

    // The next buffer, or empty at the end, after a cancel or a failure.
    CMSampleBufferRef copyNextSampleBuffer();

    // Called by the reader.
    bool start(const std::shared_ptr<AVAssetReader>& reader, CMTimeRange timeRange, NSErrorPtr* error);
    void cancel();

protected:
    AVAssetReaderOutput() = default;
    // Prepares reading (on the reader's thread); false with an error when it cannot.
    virtual bool prepare(CMTimeRange timeRange, NSErrorPtr* error) = 0;
    // The next buffer, made on the producing thread; empty at the end (with an
    // error when it failed).
    virtual CMSampleBufferRef produce(NSErrorPtr* error) = 0;
    // Whether buffers are made ahead on a thread of their own.
    virtual bool producesAhead() const { return true; }
    // Stops a produce() in progress (the compositor's pending frames).
    virtual void interrupt() {}

    std::shared_ptr<AVAsset> asset_;

private:
    void finish(NSErrorPtr error);

    bool alwaysCopiesSampleData_ = true;
    std::weak_ptr<AVAssetReader> reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<CMSampleBufferRef> queue_;
    bool preparing_ = false;
    bool started_ = false;
    bool ended_ = false;
    bool cancelled_ = false;
    bool reportedEnd_ = false;
    std::thread producer_;
};

using AVAssetReaderOutputPtr = std::shared_ptr<AVAssetReaderOutput>;

class AVAssetReaderTrackOutput : public AVAssetReaderOutput {
public:
    static std::shared_ptr<AVAssetReaderTrackOutput> assetReaderTrackOutputWithTrack(AVAssetTrackPtr track,
                                                                                     AVOutputSettings outputSettings);
    AVAssetReaderTrackOutput(AVAssetTrackPtr track, AVOutputSettings outputSettings);
    ~AVAssetReaderTrackOutput() override;

    const std::string& mediaType() const override { return track_->mediaType(); }
    const AVAssetTrackPtr& track() const { return track_; }
    const AVOutputSettings& outputSettings() const { return *outputSettings_; }

protected:
    bool prepare(CMTimeRange timeRange, NSErrorPtr* error) override;
    CMSampleBufferRef produce(NSErrorPtr* error) override;
    bool producesAhead() const override;

private:
    struct Reading;
    AVAssetTrackPtr track_;
    std::shared_ptr<const AVOutputSettings> outputSettings_;
    std::unique_ptr<Reading> reading_;
};

class AVAssetReaderVideoCompositionOutput : public AVAssetReaderOutput {
public:
    static std::shared_ptr<AVAssetReaderVideoCompositionOutput> assetReaderVideoCompositionOutputWithVideoTracks(
        std::vector<AVAssetTrackPtr> videoTracks, AVOutputSettings videoSettings);
    AVAssetReaderVideoCompositionOutput(std::vector<AVAssetTrackPtr> videoTracks, AVOutputSettings videoSettings);
    ~AVAssetReaderVideoCompositionOutput() override;

    const std::string& mediaType() const override { return AVMediaTypeVideo; }
    const std::vector<AVAssetTrackPtr>& videoTracks() const { return videoTracks_; }
    const AVOutputSettings& videoSettings() const { return *videoSettings_; }
    // The output keeps a copy: what it renders is what it was handed.
    const std::shared_ptr<const AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    void setVideoComposition(const std::shared_ptr<const AVMutableVideoComposition>& videoComposition);

protected:
    bool prepare(CMTimeRange timeRange, NSErrorPtr* error) override;
    CMSampleBufferRef produce(NSErrorPtr* error) override;
    void interrupt() override;

private:
    struct Reading;
    std::vector<AVAssetTrackPtr> videoTracks_;
    std::shared_ptr<const AVOutputSettings> videoSettings_;
    std::shared_ptr<const AVMutableVideoComposition> videoComposition_;
    std::unique_ptr<Reading> reading_;
};

class AVAssetReaderAudioMixOutput : public AVAssetReaderOutput {
public:
    static std::shared_ptr<AVAssetReaderAudioMixOutput> assetReaderAudioMixOutputWithAudioTracks(
        std::vector<AVAssetTrackPtr> audioTracks, AVOutputSettings audioSettings);
    AVAssetReaderAudioMixOutput(std::vector<AVAssetTrackPtr> audioTracks, AVOutputSettings audioSettings);
    ~AVAssetReaderAudioMixOutput() override;

    const std::string& mediaType() const override { return AVMediaTypeAudio; }
    const std::vector<AVAssetTrackPtr>& audioTracks() const { return audioTracks_; }
    const AVOutputSettings& audioSettings() const { return *audioSettings_; }
    // The output keeps a copy: what it mixes is what it was handed.
    const std::shared_ptr<const AVMutableAudioMix>& audioMix() const { return audioMix_; }
    void setAudioMix(const std::shared_ptr<const AVMutableAudioMix>& audioMix);
    // How scaled sound is stretched: pitch kept (Spectral) unless Varispeed.
    const AVAudioTimePitchAlgorithm& audioTimePitchAlgorithm() const { return audioTimePitchAlgorithm_; }
    void setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithm algorithm) {
        audioTimePitchAlgorithm_ = std::move(algorithm);
    }

protected:
    bool prepare(CMTimeRange timeRange, NSErrorPtr* error) override;
    CMSampleBufferRef produce(NSErrorPtr* error) override;
    bool producesAhead() const override { return false; }

private:
    struct Reading;
    std::vector<AVAssetTrackPtr> audioTracks_;
    std::shared_ptr<const AVOutputSettings> audioSettings_;
    std::shared_ptr<const AVMutableAudioMix> audioMix_;
    AVAudioTimePitchAlgorithm audioTimePitchAlgorithm_ = AVAudioTimePitchAlgorithmSpectral;
    std::unique_ptr<Reading> reading_;
};
