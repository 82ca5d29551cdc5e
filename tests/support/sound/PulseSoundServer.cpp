/*
 * Runs a private pulseaudio process with a null sink and records what that sink plays through its
 * monitor. Starting the server also points this process's environment at it, so sound clients
 * opened afterwards play into the sink. A recorder thread appends samples, counts played frames
 * and estimates when the first frame played; the mutex guards these values against the readers.
 * The recorder is joined before the server is stopped or a new recording begins.
 */
#include "tests/support/sound/PulseSoundServer.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/support/TestHome.h"

namespace quillon::test {
namespace {

constexpr const char* kSink = "quillon";
// As playedSound (HeardSound.h) counts a gap.
constexpr size_t kShortestGapFrames = PulseSoundServer::kRate / 1000;

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t from = 0;
    while (from <= folders.size()) {
        // A missing colon gives npos, which is clamped to the end so that the last folder is tried
        // too. For "/usr/bin:/bin" the pieces are 0 to 8 and 9 to 13, then from becomes 14 and the
        // loop ends.
        const size_t to = std::min(folders.find(':', from), folders.size());
        if (access((folders.substr(from, to - from) + "/" + program).c_str(), X_OK) == 0) return true;
        from = to + 1;
    }
    return false;
}

pa_simple* connectRecorder(const std::string& address, std::string* whyNot) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, PulseSoundServer::kRate, PulseSoundServer::kChannels};
    pa_buffer_attr attributes;
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(-1);
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    // Asks for pieces of 480 frames, 10 ms at 48000 Hz, the size record() reads. Larger pieces
    // would arrive in bursts and make the arrival times coarser. The fields set to -1 leave the
    // choice to the server.
    attributes.fragsize = 480 * sizeof(float) * PulseSoundServer::kChannels;
    int error = 0;
    const std::string monitor = std::string(kSink) + ".monitor";
    pa_simple* stream = pa_simple_new(address.c_str(), "quillon-tests", PA_STREAM_RECORD, monitor.c_str(), "monitor",
                                      &spec, nullptr, &attributes, &error);
    if (!stream && whyNot) *whyNot = pa_strerror(error);
    return stream;
}

}  // namespace

std::unique_ptr<PulseSoundServer> PulseSoundServer::start(std::string* whyNot) {
    if (!onPath("pulseaudio")) {
        *whyNot = "no sound server: pulseaudio is not installed (scripts/install-deps installs it)";
        return nullptr;
    }
    std::unique_ptr<PulseSoundServer> server(new PulseSoundServer());
    server->folder_ = makeScratchDir("pulse");
    server->address_ = "unix:" + (server->folder_ / "native").string();
    if (!server->launch(whyNot)) return nullptr;
    // Set only once the server answers, so a failed start leaves the environment as it was.
    setenv("PULSE_SERVER", server->address_.c_str(), 1);
    setenv("PULSE_SINK", kSink, 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    return server;
}

bool PulseSoundServer::launch(std::string* whyNot) {
    // These strings are built before the fork because the child of a threaded program must not
    // allocate: another thread may have held the heap's lock at that moment.
    const std::string socket = "module-native-protocol-unix auth-anonymous=1 socket=" + (folder_ / "native").string();
    const std::string sink = std::string("module-null-sink sink_name=") + kSink + " format=float32le rate=48000 channels=2";
    const std::string log = "--log-target=file:" + (folder_ / "server.log").string();
    const std::string home = "HOME=" + folder_.string(), runtime = "XDG_RUNTIME_DIR=" + folder_.string(),
                      pulseRuntime = "PULSE_RUNTIME_PATH=" + (folder_ / "runtime").string(),
                      state = "PULSE_STATE_PATH=" + (folder_ / "state").string(), path = "PATH=/usr/bin:/bin";
    pid_ = fork();
    if (pid_ == 0) {
        // Gone with the test program however it ends, and holding none of its
        // pipes (ctest waits for their last writer).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int nothing = open("/dev/null", O_RDWR);
        for (int fd : {0, 1, 2}) dup2(nothing, fd);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        // Nothing of the test's own environment (the sanitizer preload, a desktop's server).
        char* environment[] = {const_cast<char*>(home.c_str()), const_cast<char*>(runtime.c_str()),
                               const_cast<char*>(pulseRuntime.c_str()), const_cast<char*>(state.c_str()),
                               const_cast<char*>(path.c_str()), nullptr};
        const char* arguments[] = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                   "--disallow-module-loading=no", log.c_str(), "-L", socket.c_str(), "-L",
                                   sink.c_str(), nullptr};
        execve("/usr/bin/pulseaudio", const_cast<char**>(arguments), environment);
        // Reached only if execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and the parent's wait loop then sees the child as exited.
        _exit(127);
    }
    if (pid_ < 0) {
        *whyNot = "no sound server: fork failed";
        return false;
    }
    // A hang guard, not a measure: the server answers within a fraction of a second.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string reason;
    while (std::chrono::steady_clock::now() < giveUp) {
        int status = 0;
        // WNOHANG lets the loop go on while the server runs. Once this call has reaped the child,
        // pid_ is cleared so that stop() does not signal a process number that may be reused.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            *whyNot = "no sound server: pulseaudio exited at start (see " + (folder_ / "server.log").string() + ")";
            return false;
        }
        // Opening a real recording stream proves that both the socket and the sink's monitor are
        // ready, which the existence of the socket file alone would not.
        if (pa_simple* probe = connectRecorder(address_, &reason)) {
            pa_simple_free(probe);
            return true;
        }
        usleep(20000);
    }
    *whyNot = "no sound server: pulseaudio did not answer (" + reason + ")";
    stop();
    return false;
}

PulseSoundServer::~PulseSoundServer() {
    stopRecording();
    stop();
}

void PulseSoundServer::stop() {
    if (pid_ <= 0) return;
    // Waits until the process has ended, so restart() never launches a second server on the socket
    // while the old one still runs.
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Keeps the folder and address, so the environment set by start() stays valid. Recording does not
// resume by itself, but the samples taken so far remain until startRecording() clears them.
bool PulseSoundServer::restart(std::string* whyNot) {
    stopRecording();
    stop();
    return launch(whyNot);
}

bool PulseSoundServer::startRecording() {
    stopRecording();
    // Connects before clearing anything: if this fails, the earlier recording can still be read.
    pa_simple* stream = connectRecorder(address_, nullptr);
    if (!stream) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        samples_.clear();
        playedFrames_ = silentRun_ = 0;
        firstFramePlayedNanoseconds_ = INT64_MAX;
    }
    // Must be reset before the thread starts, because stopRecording() left it true and record()
    // would end at once.
    stopRecording_ = false;
    recorder_ = std::thread([this, stream] { record(stream); });
    return true;
}

// Takes over the stream and frees it when the loop ends, whether by the stop flag or by a failed
// read.
void PulseSoundServer::record(void* opaque) {
    auto* stream = static_cast<pa_simple*>(opaque);
    std::vector<float> chunk(480 * kChannels);
    int error = 0;
    while (!stopRecording_) {
        if (pa_simple_read(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
        // Taken before the lock, so that waiting for a reader does not make the chunk look later
        // than it was.
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch()).count();
        std::lock_guard<std::mutex> lock(mutex_);
        samples_.insert(samples_.end(), chunk.begin(), chunk.end());
        for (size_t i = 0; i < chunk.size(); i += kChannels) {
            // The first channel alone decides whether a frame is silent.
            if (chunk[i] == 0.0f) {
                ++silentRun_;
                continue;
            }
            // A short run of zeros counts as sound, but only once a sounding frame follows it;
            // silence at the end of the recording stays uncounted until then.
            if (silentRun_ < kShortestGapFrames) playedFrames_ += silentRun_;
            ++playedFrames_;
            silentRun_ = 0;
        }
        // The sink hands its monitor each chunk as it plays it: this chunk's
        // last frame played just now, or earlier where this thread woke late.
        const int64_t frames = int64_t(samples_.size() / kChannels);
        // Each chunk gives its own estimate of the start: with 4800 frames at 48000 Hz, 100 ms
        // before now. A late wake-up only pushes an estimate later, so the smallest is the
        // nearest.
        firstFramePlayedNanoseconds_ = std::min(firstFramePlayedNanoseconds_, now - frames * 1000000000 / kRate);
    }
    pa_simple_free(stream);
}

// The flag is checked between reads, so the join waits for the current chunk. Calling this with no
// recorder running does nothing more than set the flag.
void PulseSoundServer::stopRecording() {
    stopRecording_ = true;
    if (recorder_.joinable()) recorder_.join();
}

size_t PulseSoundServer::playedFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return playedFrames_;
}

size_t PulseSoundServer::recordedFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_.size() / kChannels;
}

audio::Sound PulseSoundServer::recorded() const { return recordedSince(0); }

// Copies under the lock, so it can be called while recording. A value taken earlier from
// recordedFrames() selects what came after it, and a frame beyond the end gives no samples.
audio::Sound PulseSoundServer::recordedSince(size_t fromFrame) const {
    std::lock_guard<std::mutex> lock(mutex_);
    audio::Sound sound{kRate, kChannels, {}};
    const size_t from = std::min(samples_.size(), fromFrame * kChannels);
    sound.samples.assign(samples_.begin() + std::ptrdiff_t(from), samples_.end());
    return sound;
}

// Counts every recorded frame, silence included, so the frame must be an index into the recording
// and not a playedFrames() count. At 48000 Hz frame 24000 lies 500 ms after the estimated start.
std::chrono::steady_clock::time_point PulseSoundServer::playedAt(size_t frame) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(firstFramePlayedNanoseconds_ + int64_t(frame) * 1000000000 / kRate));
}

}  // namespace quillon::test
