/*
 * Checks how GL contexts are created, shared and made current, and how a scoped section hands them
 * between threads. A section makes its context current for the length of a block and puts back
 * what was current before. Entering also excludes other threads, even those using a different
 * context, so GL work from binding to read-back is not interleaved. The threaded tests count
 * failures in atomics inside the workers and assert after joining them.
 */
#include "platform/gl/EAGLContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/gl/GLES.h"

namespace {

TEST(EAGLContext, CreatesAHeadlessES2ContextThatBecomesCurrent) {
    auto context = EAGLContext::create(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->API(), kEAGLRenderingAPIOpenGLES2);
    // Creating a context does not make it current; that takes a section or setCurrentContext.
    EXPECT_FALSE(EAGLContext::currentContext());
    {
        EAGLContextSection section(context);
        ASSERT_TRUE(section.isCurrent());
        EXPECT_EQ(EAGLContext::currentContext(), context);
        // glGetString needs a current context, so this has to stay inside the section.
        const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        // Searching backwards from position 0 can match at index 0 alone, which makes this a
        // prefix test.
        EXPECT_EQ(version.rfind("OpenGL ES 2.0", 0), 0u) << version;
        EXPECT_TRUE(GLHasExtension("GL_EXT_texture_format_BGRA8888"));
        // A prefix of the extension just found must not count, so names have to be matched whole
        // and not as substrings.
        EXPECT_FALSE(GLHasExtension("GL_EXT_texture_format"));
    }
    EXPECT_FALSE(EAGLContext::currentContext());
}

TEST(EAGLContext, ContextsOfOneSharegroupShareTexturesAndOthersDoNot) {
    auto first = EAGLContext::create();
    auto sibling = EAGLContext::create(kEAGLRenderingAPIOpenGLES2, first->sharegroup());
    // Created without a sharegroup argument, so it gets one of its own.
    auto stranger = EAGLContext::create();
    ASSERT_TRUE(first && sibling && stranger);
    EXPECT_EQ(first->sharegroup(), sibling->sharegroup());
    EXPECT_NE(first->sharegroup(), stranger->sharegroup());

    GLuint texture = 0;
    {
        EAGLContextSection section(first);
        glGenTextures(1, &texture);
        // glGenTextures just reserves a name. The first bind creates the object, and until then
        // glIsTexture would answer false even in this context.
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // Submits the creation before the sibling context looks for the texture.
        glFlush();
    }
    {
        EAGLContextSection section(sibling);
        EXPECT_TRUE(glIsTexture(texture));
    }
    {
        EAGLContextSection section(stranger);
        EXPECT_FALSE(glIsTexture(texture));
    }
}

TEST(EAGLContextSection, NestedSectionsRestoreTheOuterContext) {
    auto outer = EAGLContext::create();
    auto inner = EAGLContext::create();
    EAGLContextSection outerSection(outer);
    {
        // Entering again with the same context on the same thread must neither block nor, on
        // leaving, clear the context.
        EAGLContextSection sameAgain(outer);
        EXPECT_EQ(EAGLContext::currentContext(), outer);
        {
            // Switches context inside a held section. Leaving must bring back the outer context
            // rather than leave none current.
            EAGLContextSection other(inner);
            EXPECT_EQ(EAGLContext::currentContext(), inner);
        }
        EXPECT_EQ(EAGLContext::currentContext(), outer);
    }
    EXPECT_EQ(EAGLContext::currentContext(), outer);
}

// Without the section a second thread cannot make a context current that the
// first holds; with it, threads take turns and every turn sees only its own
// GL state from clear to read.
TEST(EAGLContextSection, ThreadsTakeTurnsOnOneContext) {
    auto context = EAGLContext::create();
    // Made current directly, without a section, to show the bare GL rule that a context is current
    // on one thread at a time.
    ASSERT_TRUE(EAGLContext::setCurrentContext(context));
    bool otherThreadGotIt = true;
    // Joined at once, so the result is complete when read. The flag starts as true, so a false can
    // come from the call alone.
    std::thread([&] { otherThreadGotIt = EAGLContext::setCurrentContext(context); }).join();
    EXPECT_FALSE(otherThreadGotIt);
    // Lets go of the context on this thread; otherwise the workers below could not make it
    // current.
    ASSERT_TRUE(EAGLContext::setCurrentContext(nullptr));

    GLuint framebuffer = 0, texture = 0;
    {
        EAGLContextSection section(context);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }

    constexpr int threadCount = 4;
    constexpr int turnsPerThread = 50;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int index = 0; index < threadCount; ++index) {
        threads.emplace_back([&, index] {
            // Gives the threads 40, 80, 120 and 160. The values are distinct and nonzero, so
            // another thread's clear and an unwritten pixel both show up as a mismatch.
            const uint8_t red = static_cast<uint8_t>(40 * (index + 1));
            for (int turn = 0; turn < turnsPerThread; ++turn) {
                EAGLContextSection section(context);
                if (!section.isCurrent()) {
                    ++failures;
                    // Leaves this turn's scope, so the section is destroyed before the next
                    // attempt.
                    continue;
                }
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                // Dividing by 255 lets an 8-bit target store the same integer again: 40 / 255
                // reads back as 40.
                glClearColor(red / 255.0f, 0, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                uint8_t pixel[4] = {};
                glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
                if (pixel[0] != red || glGetError() != GL_NO_ERROR) ++failures;
            }
        });
    }
    // The workers use the framebuffer and texture, so they must finish before these are deleted.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);

    EAGLContextSection section(context);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

// Contexts of different sharegroups still take turns: one context's pixel
// upload and read-back walk every context's pending draws in llvmpipe, which
// crashes when another thread draws meanwhile. Each thread uploads, draws and
// reads back on its own context; no two of them may ever be inside at once.
TEST(EAGLContextSection, SectionsOnSeparateContextsNeverOverlap) {
    constexpr int threadCount = 3;
    constexpr int turnsPerThread = 40;
    std::atomic<int> inside{0}, mostInside{0}, failures{0};
    std::vector<std::thread> threads;
    for (int index = 0; index < threadCount; ++index) {
        threads.emplace_back([&, index] {
            // Local to the thread, so each worker has a context and sharegroup of its own.
            auto context = EAGLContext::create();
            if (!context) {
                ++failures;
                return;
            }
            std::vector<uint8_t> upload(64 * 64 * 4, static_cast<uint8_t>(60 * (index + 1)));
            for (int turn = 0; turn < turnsPerThread; ++turn) {
                EAGLContextSection section(context);
                // Counted after entering the section, so a thread still waiting for its turn is
                // not taken as inside.
                const int now = ++inside;
                int seen = mostInside.load();
                // Raises the maximum without a lock. A failed exchange reloads seen, so if now is
                // 2 and another thread has just stored 3, seen becomes 3 and the loop ends.
                while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {}
                GLuint texture = 0, framebuffer = 0;
                glGenTextures(1, &texture);
                glBindTexture(GL_TEXTURE_2D, texture);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, upload.data());
                glGenFramebuffers(1, &framebuffer);
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
                uint8_t pixel[4] = {};
                glReadPixels(5, 9, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
                if (pixel[0] != upload[0] || glGetError() != GL_NO_ERROR) ++failures;
                glDeleteFramebuffers(1, &framebuffer);
                glDeleteTextures(1, &texture);
                // Must come before the section ends with the scope. Counting down later would let
                // the next thread enter first and report 2 without a real overlap.
                --inside;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Exactly 1 also proves that at least one turn ran.
    EXPECT_EQ(mostInside.load(), 1);
}

}  // namespace
