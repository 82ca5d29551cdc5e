#pragma once
// The scrambler's filter: five block-shift passes over the upright frame.
//
// Pass k moves blocks of ⌊R/k⌋ pixels along each axis (R the frame's width
// or height): in every group of four blocks, block 0 and block 2 trade
// places, odd blocks stay, and a block whose partner lies beyond the far edge
// stays. The block counts are 7, ⌊w/3⌋, 10, ⌊w/10⌋, 30, all from the width.
// Each pass undoes itself, so the passes in one order scramble (isEncrypt
// false) and in the reverse order restore (isEncrypt true), for a frame of
// the same size.
//
// Every pass moves whole columns and whole rows, so the five make one pixel
// map per axis: an upright frame of the bound size is drawn on the processor
// as a gather through the two maps (BGRA, or straight into the encoder's
// NV12 with the values its BGRA drawing converts to), rows in slices on the
// global queue; a turned or resized source goes through the shader.
//
// The filter is configured on the main thread (configByRotationMode, then
// setIsEncrypt) before it is installed; render runs on the compositor's
// rendering queue or, for the still test, on the main thread, inside the
// caller's section of the image-processing context.
#include "engine/gl/KKGLBaseFilter.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class QNGLFbo;

class QNEncryptFilter : public KKGLBaseFilter {
public:
    QNEncryptFilter();
    ~QNEncryptFilter() override;

    bool isEncrypt() const { return isEncrypt_.load(); }
    void setIsEncrypt(bool isEncrypt) { isEncrypt_.store(isEncrypt); }

    void render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    bool drawsVideoRangeFrames() const override;
    // The source BGRA or video-range NV12.
    bool drawVideoRangePixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

    // The block counts of the five passes for a frame `width` wide, in
    // scrambling order.
    static std::array<int, 5> passBlockCounts(int width);
    // The block length of a pass along an axis of `size` pixels; 0 leaves the
    // axis as it is.
    static int blockLength(int size, int blockCount);
    // The pixel one pass reads for output pixel `index` along an axis.
    static int shiftedIndex(int index, int size, int blockCount);
    // For each output pixel along an axis of `size`, the source pixel the
    // five passes read, for a frame `width` wide.
    static std::vector<int> pixelMap(int size, int width, bool isEncrypt);

protected:
    void initPrograms() override;
    void initTextureBuffers() override;

private:
    // The gather of an upright source of the bound size into a destination of
    // that size; false for any other buffers.
    bool drawOnProcessor(const CVPixelBufferRef& destination, const CVPixelBufferRef& source);

    std::atomic<bool> isEncrypt_{false};
    std::shared_ptr<GLProgram> shiftProgram_;
    std::unique_ptr<QNGLFbo> swapBuffer_;
};
