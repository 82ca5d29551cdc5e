#pragma once
// Core Video pixel buffers and pools.
//
// A CVPixelBuffer is one frame in memory: 32-bit BGRA (one plane) or 4:2:0
// bi-planar full range ('420f': a luma plane and an interleaved CbCr plane at
// half width and height). Every row starts on a 64-byte boundary. Buffers are
// shared by std::shared_ptr (retain/release); frames travel as the buffer
// itself, never copied. Lock/unlock are kept for the platform's call pattern and
// count nesting, but memory is always addressable; a buffer may be written by
// one thread at a time. Frames of a megabyte or more are mapped on their own
// (except under AddressSanitizer) and start zeroed: up to 64 MB of those let
// go are kept, and cleared, for the next frames of their sizes; the rest go
// back to the system. Smaller buffers are not cleared when made.
//
// A CVPixelBufferPool hands out buffers of one size and format. When the last
// reference to a pooled buffer goes, the buffer returns to the pool (or is freed
// when the pool is gone). Buffers from the pool are cleared to zero (transparent
// black, or black luma with neutral chroma for '420f') when the pool was made
// with clearsBuffers; frame decoders that overwrite every pixel skip that.
// Pools are safe to use from several threads.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

using OSType = uint32_t;
using CVReturn = int32_t;
using CVOptionFlags = uint64_t;

inline constexpr OSType kCVPixelFormatType_32BGRA = 0x42475241;                          // 'BGRA'
inline constexpr OSType kCVPixelFormatType_32ARGB = 0x00000020;                          // 32
inline constexpr OSType kCVPixelFormatType_420YpCbCr8BiPlanarFullRange = 0x34323066;     // '420f'
inline constexpr OSType kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange = 0x34323076;    // '420v'

inline constexpr CVReturn kCVReturnSuccess = 0;
inline constexpr CVReturn kCVReturnError = -6660;
inline constexpr CVReturn kCVReturnInvalidArgument = -6661;
inline constexpr CVReturn kCVReturnAllocationFailed = -6662;
inline constexpr CVReturn kCVReturnUnsupported = -6663;
inline constexpr CVReturn kCVReturnInvalidPixelFormat = -6680;
inline constexpr CVReturn kCVReturnInvalidSize = -6681;
inline constexpr CVReturn kCVReturnPixelBufferNotOpenGLCompatible = -6683;
inline constexpr CVReturn kCVReturnWouldExceedAllocationThreshold = -6689;

inline constexpr CVOptionFlags kCVPixelBufferLock_ReadOnly = 0x00000001;

class CVPixelBuffer;
class CVPixelBufferPool;
using CVPixelBufferRef = std::shared_ptr<CVPixelBuffer>;
using CVPixelBufferPoolRef = std::shared_ptr<CVPixelBufferPool>;
using CVImageBufferRef = CVPixelBufferRef;

class CVPixelBuffer {
public:
    ~CVPixelBuffer();
    CVPixelBuffer(const CVPixelBuffer&) = delete;
    CVPixelBuffer& operator=(const CVPixelBuffer&) = delete;

    size_t width() const { return width_; }
    size_t height() const { return height_; }
    OSType pixelFormatType() const { return format_; }
    size_t planeCount() const { return planeCount_; }
    // For a single-plane buffer, plane 0; otherwise the sizes of the given plane.
    size_t widthOfPlane(size_t plane) const;
    size_t heightOfPlane(size_t plane) const;
    size_t bytesPerRowOfPlane(size_t plane) const;
    uint8_t* baseAddressOfPlane(size_t plane) const;
    size_t dataSize() const { return dataSize_; }
    uint8_t* data() const { return data_; }

    void lock(CVOptionFlags flags);
    // False, changing nothing, when the buffer is not locked.
    bool unlock(CVOptionFlags flags);
    int lockCount() const { return lockCount_.load(); }

    // Sets every byte to its format's black (BGRA: all zero, '420f': Y 0, CbCr 128).
    void clear();

private:
    friend CVReturn CVPixelBufferCreate(size_t, size_t, OSType, CVPixelBufferRef*);
    friend class CVPixelBufferPool;
    struct Plane {
        size_t width = 0;
        size_t height = 0;
        size_t bytesPerRow = 0;
        size_t offset = 0;
    };
    CVPixelBuffer() = default;
    static CVPixelBuffer* allocate(size_t width, size_t height, OSType format);

    size_t width_ = 0;
    size_t height_ = 0;
    OSType format_ = 0;
    size_t planeCount_ = 0;
    Plane planes_[2];
    uint8_t* data_ = nullptr;
    size_t dataSize_ = 0;
    std::atomic<int> lockCount_{0};  // readers on several threads may lock at once
};

// Formats: kCVPixelFormatType_32BGRA, kCVPixelFormatType_32ARGB and the two
// 4:2:0 bi-planar ones. Zero or huge sizes give kCVReturnInvalidSize.
CVReturn CVPixelBufferCreate(size_t width, size_t height, OSType pixelFormatType, CVPixelBufferRef* pixelBufferOut);

// Pixel buffers alive in the process, pooled ones included (tests use it to
// see that work which ended gave back every frame).
int64_t CVPixelBufferLiveCount();

size_t CVPixelBufferGetWidth(const CVPixelBufferRef& buffer);
size_t CVPixelBufferGetHeight(const CVPixelBufferRef& buffer);
OSType CVPixelBufferGetPixelFormatType(const CVPixelBufferRef& buffer);
size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& buffer);
void* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& buffer);
size_t CVPixelBufferGetDataSize(const CVPixelBufferRef& buffer);
// 0 for single-plane formats, as the platform reports.
size_t CVPixelBufferGetPlaneCount(const CVPixelBufferRef& buffer);
bool CVPixelBufferIsPlanar(const CVPixelBufferRef& buffer);
size_t CVPixelBufferGetWidthOfPlane(const CVPixelBufferRef& buffer, size_t plane);
size_t CVPixelBufferGetHeightOfPlane(const CVPixelBufferRef& buffer, size_t plane);
void* CVPixelBufferGetBaseAddressOfPlane(const CVPixelBufferRef& buffer, size_t plane);
size_t CVPixelBufferGetBytesPerRowOfPlane(const CVPixelBufferRef& buffer, size_t plane);
CVReturn CVPixelBufferLockBaseAddress(const CVPixelBufferRef& buffer, CVOptionFlags lockFlags);
CVReturn CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& buffer, CVOptionFlags unlockFlags);

struct CVPixelBufferPoolAttributes {
    size_t width = 0;
    size_t height = 0;
    OSType pixelFormatType = kCVPixelFormatType_32BGRA;
    size_t minimumBufferCount = 0;
    bool clearsBuffers = false;
};

class CVPixelBufferPool : public std::enable_shared_from_this<CVPixelBufferPool> {
public:
    explicit CVPixelBufferPool(const CVPixelBufferPoolAttributes& attributes);
    ~CVPixelBufferPool();
    CVPixelBufferPool(const CVPixelBufferPool&) = delete;
    CVPixelBufferPool& operator=(const CVPixelBufferPool&) = delete;

    const CVPixelBufferPoolAttributes& attributes() const { return attributes_; }
    CVReturn createPixelBuffer(CVPixelBufferRef* pixelBufferOut);
    // Buffers made so far and buffers idle in the pool (tests and statistics).
    size_t allocatedBufferCount() const;
    size_t idleBufferCount() const;
    // Frees the idle buffers.
    void flush();

private:
    struct Shared;
    CVPixelBufferPoolAttributes attributes_;
    std::shared_ptr<Shared> shared_;
};

CVReturn CVPixelBufferPoolCreate(size_t width, size_t height, OSType pixelFormatType, size_t minimumBufferCount,
                                 CVPixelBufferPoolRef* poolOut, bool clearsBuffers = false);
CVReturn CVPixelBufferPoolCreatePixelBuffer(const CVPixelBufferPoolRef& pool, CVPixelBufferRef* pixelBufferOut);
const CVPixelBufferPoolAttributes& CVPixelBufferPoolGetAttributes(const CVPixelBufferPoolRef& pool);
void CVPixelBufferPoolFlush(const CVPixelBufferPoolRef& pool);
