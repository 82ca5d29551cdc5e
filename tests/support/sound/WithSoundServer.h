#pragma once
// A test fixture with a private sound server (PulseSoundServer.h) started
// before the fixture's own set-up, so the app's sound, opened from then on,
// plays into it. Where none starts the test skips with the reason; a derived
// SetUp checks IsSkipped() after calling this one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/sound/PulseSoundServer.h"

namespace quillon::test {

template <class Fixture>
class WithSoundServer : public Fixture {
protected:
    void SetUp() override {
        std::string whyNot;
        server = PulseSoundServer::start(&whyNot);
        Fixture::SetUp();
        if (!server) GTEST_SKIP() << whyNot;
    }

    std::unique_ptr<PulseSoundServer> server;
};

}  // namespace quillon::test
