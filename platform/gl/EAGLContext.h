#pragma once
// EAGL contexts on Mesa's EGL, headless (surfaceless platform), OpenGL ES 2.
//
// - An EAGLContext is one EGL context. Contexts made with the same
//   EAGLSharegroup share textures, buffers and programs; a context made
//   without one gets a sharegroup of its own.
// - EGL lets a context be current on one thread at a time. setCurrentContext
//   is the raw per-thread switch and fails (returns false, EGL_BAD_ACCESS
//   logged) when another thread holds the context. Code that may run on any
//   queue renders inside an EAGLContextSection instead.
// - GL work is serialised across the whole process, not per context: when
//   one context uploads or reads back pixels, Mesa's llvmpipe walks the
//   pending work of every context of the display without their threads'
//   consent, and crashes when another context draws meanwhile. So a thread
//   inside a section must not wait on another thread's GL work.
// - currentContext() is per thread: the context this thread made current.
//
// The EGL display is opened once per process, on first use, from any thread.
// Contexts are strict OpenGL ES 2.0 (MESA_GLES_VERSION_OVERRIDE is set to 2.0
// before the driver loads unless the environment already names a version).
#include <map>
#include <memory>
#include <mutex>
#include <vector>

enum EAGLRenderingAPI { kEAGLRenderingAPIOpenGLES2 = 2 };

class CAEAGLLayer;
class EAGLContext;

class EAGLSharegroup {
public:
    EAGLSharegroup() = default;
    EAGLSharegroup(const EAGLSharegroup&) = delete;
    EAGLSharegroup& operator=(const EAGLSharegroup&) = delete;

private:
    friend class EAGLContext;
    std::mutex mutex_;
    // EGL handles of the live members; a new member shares with any of them.
    std::vector<void*> memberHandles_;
};

class EAGLContext : public std::enable_shared_from_this<EAGLContext> {
public:
    // Empty when EGL cannot give an ES 2 context (the reason is logged).
    static std::shared_ptr<EAGLContext> create(
        EAGLRenderingAPI api = kEAGLRenderingAPIOpenGLES2,
        std::shared_ptr<EAGLSharegroup> sharegroup = nullptr);
    ~EAGLContext();
    EAGLContext(const EAGLContext&) = delete;
    EAGLContext& operator=(const EAGLContext&) = delete;

    // Makes the context current on the calling thread (empty: none). False
    // when EGL refuses, for instance because another thread holds it.
    static bool setCurrentContext(const std::shared_ptr<EAGLContext>& context);
    static std::shared_ptr<EAGLContext> currentContext();

    EAGLRenderingAPI API() const { return kEAGLRenderingAPIOpenGLES2; }
    const std::shared_ptr<EAGLSharegroup>& sharegroup() const { return sharegroup_; }

    // The GL drawable: storage for the renderbuffer bound to `target` at the
    // layer's pixel size (bounds x contentsScale), remembered so that
    // presentRenderbuffer shows what is drawn into it on that layer. This
    // context must be current on the calling thread. Defined beside the layer
    // (platform/animation), whose library the callers link.
    bool renderbufferStorage(unsigned target, const std::shared_ptr<CAEAGLLayer>& drawable);
    // Reads the bound renderbuffer back into the layer that gave its storage
    // (presentPixelBuffer). False when it has none (or it has gone) or GL refuses.
    bool presentRenderbuffer(unsigned target);

private:
    friend class EAGLContextSection;
    EAGLContext(void* handle, std::shared_ptr<EAGLSharegroup> sharegroup);
    static bool makeCurrentOnThisThread(EAGLContext* context);

    void* handle_ = nullptr;
    std::shared_ptr<EAGLSharegroup> sharegroup_;
    std::mutex drawablesMutex_;
    // Renderbuffer name to the layer that gave its storage.
    std::map<unsigned, std::weak_ptr<CAEAGLLayer>> drawables_;
};

// A stretch of GL work on one context from any thread. Entering takes the
// process's GL lock (recursive) and makes the context current on this
// thread; leaving gives the thread back the context it had before (none, as a
// rule, which releases the EGL context so other threads can take it) and then
// the lock. Sections nest: an inner section on the same context costs a lock
// count and no EGL call; an inner section on another context switches to it
// and back.
class [[nodiscard]] EAGLContextSection {
public:
    explicit EAGLContextSection(std::shared_ptr<EAGLContext> context);
    ~EAGLContextSection();
    EAGLContextSection(const EAGLContextSection&) = delete;
    EAGLContextSection& operator=(const EAGLContextSection&) = delete;

    // False when the context could not be made current; GL calls would then
    // go nowhere.
    bool isCurrent() const { return current_; }

private:
    std::shared_ptr<EAGLContext> context_;
    std::shared_ptr<EAGLContext> previous_;
    bool current_ = false;
};
