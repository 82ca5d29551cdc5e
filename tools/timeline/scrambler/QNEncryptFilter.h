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
// The filter is configured on the main thread (configByRotationMode, then
// setIsEncrypt) before it is installed; render runs on the compositor's
// rendering queue or, for the still test, on the main thread, inside the
// caller's section of the image-processing context.
#include "engine/gl/KKGLBaseFilter.h"

#include <array>
#include <atomic>
#include <memory>

class QNGLFbo;

class QNEncryptFilter : public KKGLBaseFilter {
public:
    QNEncryptFilter();
    ~QNEncryptFilter() override;

    bool isEncrypt() const { return isEncrypt_.load(); }
    void setIsEncrypt(bool isEncrypt) { isEncrypt_.store(isEncrypt); }

    void render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

    // The block counts of the five passes for a frame `width` wide, in
    // scrambling order.
    static std::array<int, 5> passBlockCounts(int width);
    // The block length of a pass along an axis of `size` pixels; 0 leaves the
    // axis as it is.
    static int blockLength(int size, int blockCount);
    // The pixel one pass reads for output pixel `index` along an axis.
    static int shiftedIndex(int index, int size, int blockCount);

protected:
    void initPrograms() override;
    void initTextureBuffers() override;

private:
    std::atomic<bool> isEncrypt_{false};
    std::shared_ptr<GLProgram> shiftProgram_;
    std::unique_ptr<QNGLFbo> swapBuffer_;
};
