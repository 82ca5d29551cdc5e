#pragma once
// The renderer base of the compositors. For now it holds the process-wide
// renderer GL context: the one context that every one-pass filter draws on.
// Its EAGL lock (taken by an EAGLContextSection) is the lock that serialises
// the frames of all one-pass filters across compositor queues.
#include <memory>

class EAGLContext;

class PPGenericRenderer {
public:
    PPGenericRenderer();
    virtual ~PPGenericRenderer() = default;

    // Made once, on first request from any thread; lives for the process.
    static const std::shared_ptr<EAGLContext>& getSharedGLContext();

    const std::shared_ptr<EAGLContext>& eaglContext() const { return eaglContext_; }

private:
    std::shared_ptr<EAGLContext> eaglContext_;
};
