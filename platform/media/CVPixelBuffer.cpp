/*
 * Creates, lays out and recycles pixel buffers. A buffer's planes share one block sized by
 * allocate, which takes large frames from a cache of anonymous mappings and small ones from the
 * heap; the destructor compares the same size to send the block back the same way. Functions that
 * take a reference check it for null before using it. A pool gives each buffer a deleter that
 * parks it on an idle list, so frames circulate without being allocated again.
 */
#include "platform/media/CVPixelBuffer.h"
#include "platform/foundation/Sanitizers.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

namespace {

// Goes up only once storage is in hand and down only in a destructor that has storage, so a failed
// allocate leaves it unchanged.
std::atomic<int64_t> liveBuffers{0};

// Frame-sized storage is mapped on its own, so a freed frame goes back to the
// system (or waits in MappedFrames, below) instead of staying in a thread's
// malloc arena: with decoders, compositors and encoders on many threads, arenas
// otherwise keep the high-water mark of every thread's frames. (Not under
// AddressSanitizer, which checks malloc'd memory only.)
#if QUILLON_ASAN
constexpr size_t kMappedBytes = SIZE_MAX;
#else
// Compared inclusively: a 512 x 512 BGRA frame takes 2048 x 512 = 1,048,576 bytes, exactly this,
// and is mapped.
constexpr size_t kMappedBytes = size_t(1) << 20;
#endif

// Frame-sized mappings let go of lately, kept for the next frame of their size:
// a composition rebuilt at each step of a slider opens new decoders and pools,
// whose first frames would otherwise fault in fresh pages one by one (and each
// fault is costly under virtualisation). At most kKeptBytes stay mapped idle.
// A kept mapping is cleared before it is handed out again, so a frame of this
// size starts zeroed whether fresh or reused (GL render targets upload what
// their buffer holds).
class MappedFrames {
public:
    static MappedFrames& shared() {
        static auto* frames = new MappedFrames();  // never destroyed: buffers may go after exit starts
        return *frames;
    }

    // Looks for a kept mapping of exactly the size asked, newest first, and maps fresh pages when
    // there is none. Null means the system refused.
    uint8_t* take(size_t bytes) {
        uint8_t* reused = nullptr;
        {
            std::lock_guard lock(mutex_);
            for (auto kept = kept_.rbegin(); kept != kept_.rend(); ++kept) {
                if (kept->second != bytes) continue;
                reused = kept->first;
                // A reverse iterator's base points one element past the one it denotes, so
                // stepping on first makes base land on the match itself.
                kept_.erase(std::next(kept).base());
                keptBytes_ -= bytes;
                break;
            }
        }
        if (reused) return static_cast<uint8_t*>(std::memset(reused, 0, bytes));
        void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
    }

    // Takes ownership of the mapping. What does not fit is collected and unmapped after the lock
    // ends, so munmap holds up no other thread. Of 1920 x 1080 BGRA frames (8,294,400 bytes),
    // eight fit in 67,108,864; a ninth evicts the oldest.
    void give(uint8_t* data, size_t bytes) {
        std::vector<std::pair<uint8_t*, size_t>> unmapped;
        {
            std::lock_guard lock(mutex_);
            if (bytes > kKeptBytes) {
                unmapped.emplace_back(data, bytes);
            } else {
                kept_.emplace_back(data, bytes);
                keptBytes_ += bytes;
                while (keptBytes_ > kKeptBytes) {  // the oldest go first
                    unmapped.push_back(kept_.front());
                    keptBytes_ -= kept_.front().second;
                    kept_.erase(kept_.begin());
                }
            }
        }
        for (const auto& [mapped, size] : unmapped) ::munmap(mapped, size);
    }

private:
    static constexpr size_t kKeptBytes = size_t(64) << 20;
    std::mutex mutex_;
    std::vector<std::pair<uint8_t*, size_t>> kept_;
    size_t keptBytes_ = 0;
};

constexpr size_t kRowAlignment = 64;
constexpr size_t kMaximumDimension = 16384;

// Rounds up to a multiple of 64: 1918 BGRA pixels need 7672 bytes and get a row of 7680.
size_t alignedRow(size_t bytes) { return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment; }

bool isBiPlanar(OSType format) {
    return format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange ||
           format == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
}

bool isSupported(OSType format) {
    return format == kCVPixelFormatType_32BGRA || format == kCVPixelFormatType_32ARGB || isBiPlanar(format);
}

}  // namespace

// The caller must have checked format and size. With both sides at most 16384, the largest frame
// is 2^30 bytes, so the products cannot overflow.
CVPixelBuffer* CVPixelBuffer::allocate(size_t width, size_t height, OSType format) {
    auto* buffer = new CVPixelBuffer();
    buffer->width_ = width;
    buffer->height_ = height;
    buffer->format_ = format;
    if (isBiPlanar(format)) {
        buffer->planeCount_ = 2;
        buffer->planes_[0] = {width, height, alignedRow(width), 0};
        // Odd sizes round up so the last column and row keep a chroma sample: 1919 x 1079 gives
        // 960 x 540. Each sample is two bytes, hence the doubled width below.
        const size_t chromaWidth = (width + 1) / 2;
        const size_t chromaHeight = (height + 1) / 2;
        buffer->planes_[1] = {chromaWidth, chromaHeight, alignedRow(chromaWidth * 2),
                              buffer->planes_[0].bytesPerRow * height};
        buffer->dataSize_ = buffer->planes_[1].offset + buffer->planes_[1].bytesPerRow * chromaHeight;
    } else {
        buffer->planeCount_ = 1;
        buffer->planes_[0] = {width, height, alignedRow(width * 4), 0};
        buffer->dataSize_ = buffer->planes_[0].bytesPerRow * height;
    }
    if (buffer->dataSize_ >= kMappedBytes) {
        buffer->data_ = MappedFrames::shared().take(buffer->dataSize_);
    } else {
        // aligned_alloc wants a size that is a multiple of the alignment; it is, because every row
        // is.
        buffer->data_ = static_cast<uint8_t*>(std::aligned_alloc(kRowAlignment, buffer->dataSize_));
    }
    if (!buffer->data_) {
        // The destructor returns at once when data_ is null, so this neither frees storage nor
        // lowers the live count.
        delete buffer;
        return nullptr;
    }
    ++liveBuffers;
    return buffer;
}

CVPixelBuffer::~CVPixelBuffer() {
    if (!data_) return;
    --liveBuffers;
    // dataSize_ must stay as allocate set it, for it alone tells whether the block was mapped or
    // came from the heap.
    if (dataSize_ >= kMappedBytes) {
        MappedFrames::shared().give(data_, dataSize_);
    } else {
        std::free(data_);
    }
}

int64_t CVPixelBufferLiveCount() { return liveBuffers.load(); }

size_t CVPixelBuffer::widthOfPlane(size_t plane) const { return plane < planeCount_ ? planes_[plane].width : 0; }
size_t CVPixelBuffer::heightOfPlane(size_t plane) const { return plane < planeCount_ ? planes_[plane].height : 0; }
size_t CVPixelBuffer::bytesPerRowOfPlane(size_t plane) const {
    return plane < planeCount_ ? planes_[plane].bytesPerRow : 0;
}
uint8_t* CVPixelBuffer::baseAddressOfPlane(size_t plane) const {
    return plane < planeCount_ ? data_ + planes_[plane].offset : nullptr;
}

void CVPixelBuffer::lock(CVOptionFlags) { ++lockCount_; }
// A failed exchange reloads count, so the loop retries with the current value. Two racing unlocks
// of a count of one give one true and one false.
bool CVPixelBuffer::unlock(CVOptionFlags) {
    int count = lockCount_.load();
    while (count > 0)
        if (lockCount_.compare_exchange_weak(count, count - 1)) return true;
    return false;
}

void CVPixelBuffer::clear() {
    if (isBiPlanar(format_)) {
        // The chroma offset doubles as the luma plane's size. Luma black is 16 in video range and
        // 0 in full range; row padding is written too.
        std::memset(data_, format_ == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ? 16 : 0, planes_[1].offset);
        std::memset(data_ + planes_[1].offset, 128, dataSize_ - planes_[1].offset);
    } else {
        std::memset(data_, 0, dataSize_);
    }
}

CVReturn CVPixelBufferCreate(size_t width, size_t height, OSType pixelFormatType, CVPixelBufferRef* pixelBufferOut) {
    if (!pixelBufferOut) return kCVReturnInvalidArgument;
    // Drops the caller's old buffer before allocating, so a failure leaves null and the old
    // frame's mapping may serve the new one.
    pixelBufferOut->reset();
    if (!isSupported(pixelFormatType)) return kCVReturnInvalidPixelFormat;
    if (width == 0 || height == 0 || width > kMaximumDimension || height > kMaximumDimension)
        return kCVReturnInvalidSize;
    CVPixelBuffer* buffer = CVPixelBuffer::allocate(width, height, pixelFormatType);
    if (!buffer) return kCVReturnAllocationFailed;
    pixelBufferOut->reset(buffer);
    return kCVReturnSuccess;
}

size_t CVPixelBufferGetWidth(const CVPixelBufferRef& buffer) { return buffer ? buffer->width() : 0; }
size_t CVPixelBufferGetHeight(const CVPixelBufferRef& buffer) { return buffer ? buffer->height() : 0; }
OSType CVPixelBufferGetPixelFormatType(const CVPixelBufferRef& buffer) { return buffer ? buffer->pixelFormatType() : 0; }
size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& buffer) { return buffer ? buffer->bytesPerRowOfPlane(0) : 0; }
void* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& buffer) { return buffer ? buffer->data() : nullptr; }
size_t CVPixelBufferGetDataSize(const CVPixelBufferRef& buffer) { return buffer ? buffer->dataSize() : 0; }
size_t CVPixelBufferGetPlaneCount(const CVPixelBufferRef& buffer) {
    return buffer && buffer->planeCount() > 1 ? buffer->planeCount() : 0;
}
bool CVPixelBufferIsPlanar(const CVPixelBufferRef& buffer) { return CVPixelBufferGetPlaneCount(buffer) > 0; }
size_t CVPixelBufferGetWidthOfPlane(const CVPixelBufferRef& buffer, size_t plane) {
    return buffer ? buffer->widthOfPlane(plane) : 0;
}
size_t CVPixelBufferGetHeightOfPlane(const CVPixelBufferRef& buffer, size_t plane) {
    return buffer ? buffer->heightOfPlane(plane) : 0;
}
void* CVPixelBufferGetBaseAddressOfPlane(const CVPixelBufferRef& buffer, size_t plane) {
    return buffer ? buffer->baseAddressOfPlane(plane) : nullptr;
}
size_t CVPixelBufferGetBytesPerRowOfPlane(const CVPixelBufferRef& buffer, size_t plane) {
    return buffer ? buffer->bytesPerRowOfPlane(plane) : 0;
}

CVReturn CVPixelBufferLockBaseAddress(const CVPixelBufferRef& buffer, CVOptionFlags lockFlags) {
    if (!buffer) return kCVReturnInvalidArgument;
    buffer->lock(lockFlags);
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& buffer, CVOptionFlags unlockFlags) {
    if (!buffer) return kCVReturnInvalidArgument;
    return buffer->unlock(unlockFlags) ? kCVReturnSuccess : kCVReturnError;
}

// Idle buffers live here, apart from the pool object, so that a buffer released
// after its pool is gone finds the list closed and frees itself.
struct CVPixelBufferPool::Shared {
    std::mutex mutex;
    std::vector<CVPixelBuffer*> idle;
    // Counts buffers ever made for this pool; reuse, flush and frees leave it unchanged.
    size_t allocated = 0;
    // Set to false under the mutex by the pool's destructor. A deleter that got hold of Shared
    // just before then sees it and frees its buffer instead of parking it.
    bool open = true;

    ~Shared() {
        for (CVPixelBuffer* buffer : idle) delete buffer;
    }
};

CVPixelBufferPool::CVPixelBufferPool(const CVPixelBufferPoolAttributes& attributes)
    : attributes_(attributes), shared_(std::make_shared<Shared>()) {}

CVPixelBufferPool::~CVPixelBufferPool() {
    std::lock_guard lock(shared_->mutex);
    shared_->open = false;
    for (CVPixelBuffer* buffer : shared_->idle) delete buffer;
    shared_->idle.clear();
}

// Reuses the buffer released last, or allocates one when none is idle. The out reference is
// emptied first, so a buffer it held from this pool can be the one handed back.
CVReturn CVPixelBufferPool::createPixelBuffer(CVPixelBufferRef* pixelBufferOut) {
    if (!pixelBufferOut) return kCVReturnInvalidArgument;
    pixelBufferOut->reset();
    CVPixelBuffer* buffer = nullptr;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->idle.empty()) {
            buffer = shared_->idle.back();
            shared_->idle.pop_back();
        }
    }
    if (!buffer) {
        // Needed for a pool constructed directly; CVPixelBufferPoolCreate makes these checks
        // before it builds one.
        if (!isSupported(attributes_.pixelFormatType)) return kCVReturnInvalidPixelFormat;
        if (attributes_.width == 0 || attributes_.height == 0 || attributes_.width > kMaximumDimension ||
            attributes_.height > kMaximumDimension)
            return kCVReturnInvalidSize;
        buffer = CVPixelBuffer::allocate(attributes_.width, attributes_.height, attributes_.pixelFormatType);
        if (!buffer) return kCVReturnAllocationFailed;
        std::lock_guard lock(shared_->mutex);
        ++shared_->allocated;
    }
    // A reused buffer may come back with locks its last holder never undid, and it keeps its old
    // pixels unless clearing is on.
    buffer->lockCount_ = 0;
    if (attributes_.clearsBuffers) buffer->clear();
    // The deleter refers to the list weakly, so buffers still out do not keep it alive. Inside,
    // the guard is declared after the strong reference and ends first, so the mutex is never
    // destroyed while held.
    std::weak_ptr<Shared> home = shared_;
    pixelBufferOut->reset(buffer, [home](CVPixelBuffer* released) {
        if (auto shared = home.lock()) {
            std::lock_guard lock(shared->mutex);
            if (shared->open) {
                shared->idle.push_back(released);
                return;
            }
        }
        delete released;
    });
    return kCVReturnSuccess;
}

size_t CVPixelBufferPool::allocatedBufferCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->allocated;
}

size_t CVPixelBufferPool::idleBufferCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->idle.size();
}

void CVPixelBufferPool::flush() {
    std::vector<CVPixelBuffer*> freed;
    {
        std::lock_guard lock(shared_->mutex);
        // Swapping under the lock and deleting after it keeps other threads from waiting on the
        // frees. Buffers still out return to the list later as usual.
        freed.swap(shared_->idle);
    }
    for (CVPixelBuffer* buffer : freed) delete buffer;
}

CVReturn CVPixelBufferPoolCreate(size_t width, size_t height, OSType pixelFormatType, size_t minimumBufferCount,
                                 CVPixelBufferPoolRef* poolOut, bool clearsBuffers) {
    if (!poolOut) return kCVReturnInvalidArgument;
    poolOut->reset();
    if (!isSupported(pixelFormatType)) return kCVReturnInvalidPixelFormat;
    if (width == 0 || height == 0 || width > kMaximumDimension || height > kMaximumDimension)
        return kCVReturnInvalidSize;
    *poolOut = std::make_shared<CVPixelBufferPool>(
        CVPixelBufferPoolAttributes{width, height, pixelFormatType, minimumBufferCount, clearsBuffers});
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferPoolCreatePixelBuffer(const CVPixelBufferPoolRef& pool, CVPixelBufferRef* pixelBufferOut) {
    if (!pool) return kCVReturnInvalidArgument;
    return pool->createPixelBuffer(pixelBufferOut);
}

const CVPixelBufferPoolAttributes& CVPixelBufferPoolGetAttributes(const CVPixelBufferPoolRef& pool) {
    // One static default object lets a null pool yield a reference that stays valid; otherwise the
    // reference is good only while the pool lives.
    static const CVPixelBufferPoolAttributes none;
    return pool ? pool->attributes() : none;
}

void CVPixelBufferPoolFlush(const CVPixelBufferPoolRef& pool) {
    if (pool) pool->flush();
}
