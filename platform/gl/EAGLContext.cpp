/*
 * Runs OpenGL ES 2 contexts on EGL without any window or surface. The first use opens one display
 * for the process, and contexts created on it share objects through the handles listed in their
 * sharegroup. EAGLContextSection takes a process-wide lock, switches the thread to its context and
 * puts the previous one back at the end. Each thread's current context is recorded twice, by EGL
 * and in threadCurrentContext, and setCurrentContext updates both.
 */
#include "platform/gl/EAGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct EGLDisplayState {
    EGLDisplay display = EGL_NO_DISPLAY;
    // Keeps this value where the display allows contexts without a configuration; otherwise
    // eglChooseConfig replaces it.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    // Set last, after every step has succeeded; display can already be valid while this is false.
    bool ready = false;
};

// Matches whole words in a space-separated list. A search for EGL_KHR_image stops at
// EGL_KHR_image_base, sees '_' where the word should end, and goes on. A null list, which a failed
// eglQueryString returns, counts as empty.
bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + length, name)) {
        const bool startsWord = at == list || at[-1] == ' ';
        const bool endsWord = at[length] == ' ' || at[length] == '\0';
        if (startsWord && endsWord) return true;
    }
    return false;
}

// The default platform needs a display server; the surfaceless one does not.
EGLDisplay openSurfacelessDisplay() {
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        std::fprintf(stderr, "EGL: the surfaceless platform is not available\n");
        return EGL_NO_DISPLAY;
    }
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

const EGLDisplayState& displayState() {
    // Runs once, even when several threads arrive together. A failure is kept too, so later calls
    // do not try again.
    static const EGLDisplayState state = [] {
        EGLDisplayState result;
        // Mesa answers an ES 2 request with its newest ES; pinning 2.0 keeps
        // shaders to what an ES 2 device accepts. A value set by the user wins.
        setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
        EGLDisplay display = openSurfacelessDisplay();
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
            std::fprintf(stderr, "EGL: cannot initialise the display (0x%x)\n", eglGetError());
            return result;
        }
        result.display = display;
        if (!hasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_no_config_context")) {
            const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
            EGLint count = 0;
            if (!eglChooseConfig(display, attributes, &result.config, 1, &count) || count < 1) {
                std::fprintf(stderr, "EGL: no ES 2 configuration\n");
                return result;
            }
        }
        result.ready = true;
        return result;
    }();
    return state;
}

// Held by every EAGLContextSection (see the header for why it is one lock).
std::recursive_mutex& processGLLock() {
    // Recursive because sections nest: a texture destroyed inside a caller's section opens its own
    // on the same thread.
    static std::recursive_mutex lock;
    return lock;
}

// What this thread made current through EAGLContext; retained like EAGL does.
thread_local std::shared_ptr<EAGLContext> threadCurrentContext;
// EGL keeps the bound API per thread, so each thread has to bind it once.
thread_local bool threadBoundToGLES = false;

}  // namespace

std::shared_ptr<EAGLContext> EAGLContext::create(EAGLRenderingAPI api,
                                                 std::shared_ptr<EAGLSharegroup> sharegroup) {
    if (api != kEAGLRenderingAPIOpenGLES2) return nullptr;
    const EGLDisplayState& state = displayState();
    if (!state.ready) return nullptr;
    if (!sharegroup) sharegroup = std::make_shared<EAGLSharegroup>();

    // Bound without consulting the flag, since this thread may never have made a context current.
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // Holding the sharegroup's lock across creation keeps the member we share
    // with alive until the new context exists.
    std::lock_guard guard(sharegroup->mutex_);
    // Any member would do, because sharing extends to the whole group; an empty list starts a new
    // one.
    EGLContext shareWith = sharegroup->memberHandles_.empty()
                               ? EGL_NO_CONTEXT
                               : static_cast<EGLContext>(sharegroup->memberHandles_.front());
    EGLContext handle = eglCreateContext(state.display, state.config, shareWith, attributes);
    if (handle == EGL_NO_CONTEXT) {
        std::fprintf(stderr, "EGL: cannot create an ES 2 context (0x%x)\n", eglGetError());
        return nullptr;
    }
    sharegroup->memberHandles_.push_back(handle);
    return std::shared_ptr<EAGLContext>(new EAGLContext(handle, std::move(sharegroup)));
}

EAGLContext::EAGLContext(void* handle, std::shared_ptr<EAGLSharegroup> sharegroup)
    : handle_(handle), sharegroup_(std::move(sharegroup)) {}

EAGLContext::~EAGLContext() {
    std::lock_guard glLock(processGLLock());
    const EGLDisplay display = displayState().display;
    // Covers only the calling thread. EGL puts off destroying a context that is still current, so
    // it is released first.
    if (eglGetCurrentContext() == handle_) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    {
        std::lock_guard guard(sharegroup_->mutex_);
        // Removed before the handle is destroyed, under the lock create holds, so a new context
        // cannot try to share with a dead one.
        std::erase(sharegroup_->memberHandles_, handle_);
    }
    eglDestroyContext(display, static_cast<EGLContext>(handle_));
}

bool EAGLContext::makeCurrentOnThisThread(EAGLContext* context) {
    const EGLDisplay display = displayState().display;
    if (!threadBoundToGLES) {
        eglBindAPI(EGL_OPENGL_ES_API);
        threadBoundToGLES = true;
    }
    EGLContext handle = context ? static_cast<EGLContext>(context->handle_) : EGL_NO_CONTEXT;
    // Skips a needless switch. A null context compares as EGL_NO_CONTEXT, so releasing when
    // nothing is current also succeeds at once.
    if (eglGetCurrentContext() == handle) return true;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, handle)) {
        std::fprintf(stderr, "EGL: eglMakeCurrent failed (0x%x)\n", eglGetError());
        return false;
    }
    return true;
}

bool EAGLContext::setCurrentContext(const std::shared_ptr<EAGLContext>& context) {
    // Without a usable display, clearing the context counts as success and setting one as failure.
    if (!displayState().ready) return !context;
    if (!makeCurrentOnThisThread(context.get())) return false;
    // Recorded only after EGL has switched, so a failure leaves the old record. The assignment may
    // drop the last reference to the previous context, which is no longer current by then.
    threadCurrentContext = context;
    return true;
}

std::shared_ptr<EAGLContext> EAGLContext::currentContext() { return threadCurrentContext; }

EAGLContextSection::EAGLContextSection(std::shared_ptr<EAGLContext> context)
    : context_(std::move(context)) {
    // A null context takes no lock, and the destructor makes the same test to keep lock and unlock
    // paired.
    if (!context_) return;
    processGLLock().lock();
    previous_ = threadCurrentContext;
    // A nested section for the same context needs no switch. If the switch fails, the lock is
    // still held until the section ends.
    current_ = previous_ == context_ || EAGLContext::setCurrentContext(context_);
}

EAGLContextSection::~EAGLContextSection() {
    if (!context_) return;
    // Restored before unlocking: a context can be current on only one thread, so another thread
    // entering first would fail to take it.
    if (threadCurrentContext != previous_) EAGLContext::setCurrentContext(previous_);
    processGLLock().unlock();
}
