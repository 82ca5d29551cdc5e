// The thread census that chooses ThreadSanitizer's cases sees a thread the
// program starts, and writes its verdict where the build reads it. Were the
// interposed pthread_create ever bypassed, every case would look
// single-threaded and ThreadSanitizer would quietly run none of them.
#include "tests/support/TestHome.h"
#include "tests/support/ThreadCensus.h"
#include "tests/platform/foundation/ScopedEnvironment.h"

#include "platform/foundation/Sanitizers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

TEST(ThreadCensus, AThreadTheProgramStartsMakesTheCaseThreaded) {
    if (QUILLON_ASAN || QUILLON_TSAN) GTEST_SKIP() << "the census is taken by the plain build";
    std::thread([] {}).join();
    EXPECT_TRUE(quillon::test::threadsOfOursStarted());

    const auto folder = quillon::test::makeScratchDir("census");
    {
        ScopedEnvironment census("QUILLON_THREAD_CENSUS", folder.c_str());
        quillon::test::recordThreadCensus("Rows/Suite.Case/At3x");
    }
    std::ifstream verdict(folder / "Rows~Suite.Case~At3x");
    std::string word;
    verdict >> word;
    EXPECT_EQ(word, "threaded");
}
