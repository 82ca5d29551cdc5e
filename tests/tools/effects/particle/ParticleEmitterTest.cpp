// The emitter as its files and steps define it: the value readers, emission
// at its rate, the pool and its limits, textures embedded or missing, seeded
// runs and where the particles land in pixels.
#include "tests/tools/effects/particle/ParticleTestFiles.h"

#include "engine/gl/QNGLContext.h"
#include "engine/gl/QNGLFbo.h"
#include "platform/media/CVPixelBuffer.h"
#include "tests/support/media/MediaFixtures.h"
#include "tools/effects/particle/ParticleEmitter.h"
#include "tools/effects/particle/ParticleXMLValues.h"
#include "tools/effects/particle/QNParticleFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quillon::test {
namespace {

// Every call parses the file's text into a new emitter, so tests share no particles or counters.
// They do share the process-wide random() sequence, and a test that compares runs must seed it
// first.
std::shared_ptr<ParticleEmitter> emitterOf(const PexFile& file, CGSize size = CGSizeMake(100, 100),
                                           bool offScreen = false) {
    return ParticleEmitter::initParticleEmitterWithText(file.text(), size, offScreen);
}

// A value is the longest numeric prefix after leading blanks, and 0 when there is none or the
// result is not finite. Whole numbers are read separately and stop at the first character that is
// not a digit, so they are not simply the decimal value cut down.
TEST(ParticleValues, NumbersAreReadLenientlyAsDecimalsAndFinite) {
    struct Case {
        const char* text;
        double decimal, integer;
    };
    // "1e999" shows the two readers apart: the decimal overflows and becomes 0, while the integer
    // reader stops at the "e" and gives 1. In the same way "\t+2.5e1x" is 25 as a decimal but 2 as
    // an integer, and "0x10" stops at the "x" because hexadecimal is not read.
    const Case cases[] = {
        {" 12abc", 12, 12}, {"abc", 0, 0},     {"nan", 0, 0},    {"1e999", 0, 1},   {"-3.5", -3.5, -3},
        {"\t+2.5e1x", 25, 2}, {"0x10", 0, 0}, {"inf", 0, 0},    {".5", 0.5, 0},    {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(lenientDecimalValue(c.text), c.decimal);
        EXPECT_DOUBLE_EQ(lenientIntegerValue(c.text), c.integer);
    }
    // The attributes left out (y, green, blue) and the one that is no number (alpha="x") must read
    // as 0 without spoiling their neighbours.
    const auto root = XMLElement::parseText(
        R"(<r><a value="7.9"/><a value="1"/><v x="2" /><c red="0.5" alpha="x"/><b value="YES"/></r>)");
    ASSERT_TRUE(root);
    EXPECT_FLOAT_EQ(floatValueFromChildElementNamed("a", *root), 7.9f);  // only the first child counts
    EXPECT_FLOAT_EQ(intValueFromChildElementNamed("a", *root), 7.0f);
    EXPECT_FLOAT_EQ(floatValueFromChildElementNamed("missing", *root), 0.0f);
    EXPECT_TRUE(boolValueFromChildElementNamed("b", *root));
    EXPECT_FALSE(boolValueFromChildElementNamed("missing", *root));
    const GLKVector2 v = glkVector2FromChildElementNamed("v", *root);
    EXPECT_EQ(v.x, 2.0f);
    EXPECT_EQ(v.y, 0.0f);
    const GLKVector4 c = glkVector4FromChildElementNamed("c", *root);
    EXPECT_EQ(c.r, 0.5f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_EQ(c.a, 0.0f);
}

// The rate is the pool divided by the life, here 50 a second, or one particle every 0.02 s. The
// first step of 0.0333 s pays for one and leaves 0.0133; the second starts from 0.0467, pays for
// two and leaves 0.0067. Dropping the remainder would give one particle a step and make the rate
// depend on the frame rate.
TEST(ParticleEmitter, EmitsAtPoolOverLifeAndCarriesTheRemainder) {
    auto emitter = emitterOf(PexFile{});
    ASSERT_TRUE(emitter->isLoaded());
    EXPECT_FLOAT_EQ(emitter->emissionRate(), 50.0f);
    emitter->updateWithDelta(1.0f / 30);
    EXPECT_EQ(emitter->particleCount(), 1);
    EXPECT_NEAR(emitter->emitCounter(), 0.01333f, 1e-4);
    emitter->updateWithDelta(1.0f / 30);
    EXPECT_EQ(emitter->particleCount(), 3);
    EXPECT_NEAR(emitter->emitCounter(), 0.00667f, 1e-4);
    EXPECT_EQ(emitter->particleIndex(), 3);
}

// While the pool is full the emission counter must not gather time, or a burst of particles would
// follow as soon as slots came free.
TEST(ParticleEmitter, AFullPoolFreezesTheCounterUntilASlotFrees) {
    PexFile file;
    file.values["maxParticles"] = "5";
    file.values["particleLifeSpan"] = "1";  // 5 a second
    auto emitter = emitterOf(file);
    // At one particle every 0.2 s, eight steps reach 1.04 s, which emits the fifth particle and
    // leaves about 0.04 in the counter. The first particle came in the second step, at 0.26 s, and
    // has aged 0.91 s of its 1 s by now.
    for (int i = 0; i < 8; ++i) emitter->updateWithDelta(0.13f);
    ASSERT_EQ(emitter->particleCount(), 5);
    const float frozen = emitter->emitCounter();
    // Emission is decided before the ageing, so the pool still counts as full in this step and the
    // counter stands still although a slot is free at its end.
    emitter->updateWithDelta(0.13f);  // the first particle dies in this step
    EXPECT_EQ(emitter->emitCounter(), frozen);
    EXPECT_EQ(emitter->particleCount(), 4);
    // Now the counter runs again, but about 0.17 is still short of the 0.2 that a particle costs.
    emitter->updateWithDelta(0.13f);
    EXPECT_NEAR(emitter->emitCounter(), frozen + 0.13f, 1e-5);
}

// The elapsed time is compared with the duration after a step has emitted, so even a duration of 0
// gives one step's particles. A missing element reads as 0, not as endless; the endless case is
// -1.
TEST(ParticleEmitter, DurationStopsEmissionAfterTheStepThatPassesIt) {
    struct Case {
        const char* name;
        const char* duration;  // nullptr: no element
        bool activeAfterOneSecond;
        int particlesAfterTheFirstStep;
    };
    const Case cases[] = {{"half a second", "0.5", false, 5}, {"endless", "-1", true, 5}, {"missing", nullptr, false, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PexFile file;
        if (c.duration) file.values["duration"] = c.duration;
        else file.values.erase("duration");
        auto emitter = emitterOf(file);
        // At 50 a second a step of 0.11 s pays for five particles, with 0.01 s over.
        emitter->updateWithDelta(0.11f);
        EXPECT_EQ(emitter->particleCount(), c.particlesAfterTheFirstStep);
        // Ten steps make 1.1 s, past the half second but short of the 2 s life, so particles
        // emitted in the first step are still there to be counted.
        for (int i = 0; i < 9; ++i) emitter->updateWithDelta(0.11f);
        EXPECT_EQ(emitter->active(), c.activeAfterOneSecond);
        if (!c.duration) EXPECT_EQ(emitter->particleCount(), 5);  // only the first step's particles
        // Particles live out their lives, then nothing is drawn.
        for (int i = 0; i < 30; ++i) emitter->updateWithDelta(0.11f);
        EXPECT_EQ(emitter->particleIndex() == 0, !c.activeAfterOneSecond);
    }
}

TEST(ParticleEmitter, PoolSizeIsCutToWhatSixteenBitIndicesReach) {
    struct Case {
        const char* value;
        uint32_t pool;
    };
    for (const Case c : {Case{"-5", 0}, Case{"100000", 16384}, Case{"1e12", 16384}, Case{"nan", 0}, Case{"250.9", 250}}) {
        SCOPED_TRACE(c.value);
        PexFile file;
        file.values["maxParticles"] = c.value;
        auto emitter = emitterOf(file);
        EXPECT_EQ(emitter->parameters().maxParticles, c.pool);
        for (int i = 0; i < 5; ++i) emitter->updateWithDelta(0.1f);
        EXPECT_LE(emitter->particleCount(), int(c.pool));
        if (c.pool == 0) EXPECT_EQ(emitter->particleIndex(), 0);
    }
    auto emitter = emitterOf(PexFile{});
    // The setter has to keep the same limits as the file reader, since a size can also arrive
    // through it.
    emitter->updateMaxParticles(1e9);
    EXPECT_EQ(emitter->parameters().maxParticles, 16384u);
    emitter->updateMaxParticles(-1);
    EXPECT_EQ(emitter->parameters().maxParticles, 0u);
    emitter->updateMaxParticles(std::nan(""));
    EXPECT_EQ(emitter->parameters().maxParticles, 0u);
}

// The rate divides by the life, so a life of 0 would make it infinite without special handling.
// The rate is checked again after reset() as well.
TEST(ParticleEmitter, ALifeOfZeroOrLessDrawsNothingAndStaysFinite) {
    for (const char* life : {"0", "-2"}) {
        SCOPED_TRACE(life);
        PexFile file;
        file.values["particleLifeSpan"] = life;
        file.values["particleLifespanVariance"] = "0.01";
        auto emitter = emitterOf(file);
        EXPECT_TRUE(std::isfinite(emitter->emissionRate()));
        for (int i = 0; i < 10; ++i) emitter->updateWithDelta(0.1f);
        EXPECT_EQ(emitter->particleIndex(), 0);
        emitter->reset();
        EXPECT_TRUE(std::isfinite(emitter->emissionRate()));
    }
    // A variance that makes some lives 0 leaves no infinity in the quads.
    PexFile file;
    file.values["particleLifeSpan"] = "0.05";
    // With a life of 0.05 and a variance of 0.2 a drawn life can fall to 0 or below. Changes per
    // second that are divided by such a life would be infinite or NaN, and the inner loops look
    // for these in positions and colours after every step.
    file.values["particleLifespanVariance"] = "0.2";
    auto emitter = emitterOf(file);
    for (int i = 0; i < 20; ++i) {
        emitter->updateWithDelta(0.02f);
        for (const auto& quad : emitter->filledQuads())
            for (const auto& vertex : quad.vertices)
                for (float value : {vertex.position.x, vertex.position.y, vertex.colour.r, vertex.colour.a})
                    ASSERT_TRUE(std::isfinite(value));
    }
}

// A failed parse still returns an emitter, not null, so callers may step and draw it without a
// check. The third text is a valid file cut off after 60 characters.
TEST(ParticleEmitter, FilesThatCannotBeReadGiveAnEmptyEmitter) {
    for (const std::string& text : {std::string("not xml at all"), std::string(""), PexFile{}.text().substr(0, 60)}) {
        SCOPED_TRACE(text);
        auto emitter = ParticleEmitter::initParticleEmitterWithText(text, CGSizeMake(100, 100));
        EXPECT_FALSE(emitter->isLoaded());
        EXPECT_FALSE(emitter->active());
        emitter->updateWithDelta(0.1f);
        emitter->renderParticles();
        EXPECT_EQ(emitter->particleCount(), 0);
    }
}

// The pair (1, 771) is adjusted to the texture. With alpha in the image the pair stays and
// opacityModifyRGB is set; without alpha the source factor becomes 770 and the flag stays off.
// With no texture at all the pair is left as it was read.
TEST(ParticleEmitter, TexturesEmbeddedOrNamedAndTheBlendRule) {
    const std::string opaque = solidPNG(8, 255, 255, 255, false);
    const std::string clear = solidPNG(8, 255, 255, 255, true);
    struct Case {
        const char* name;
        std::string texture;
        int source, destination;
        bool hasTexture;
        int drawnSource, drawnDestination;
        bool opacityModifyRGB;
    };
    const std::string zlibData = zlibBase64(clear);
    // These 64 MiB of zeros compress to a small fraction of their size, so the file stays short
    // while the data it unpacks to is huge.
    std::string bomb(64u << 20, '\0');
    const Case cases[] = {
        {"gzip, alpha, (1, 771)", "<texture name=\"p03_snow.png\" data=\"" + gzipBase64(clear) + "\"/>", 1, 771, true, 1, 771, true},
        {"zlib, no alpha, (1, 771)", "<texture data=\"" + zlibBase64(opaque) + "\"/>", 1, 771, true, 770, 771, false},
        {"no texture element", "", 1, 771, false, 1, 771, false},
        {"bad Base64", "<texture data=\"@@@\"/>", 770, 1, false, 770, 1, false},
        {"neither gzip nor zlib", "<texture data=\"" + base64Encode(clear) + "\"/>", 770, 1, false, 770, 1, false},
        {"an inflation bomb", "<texture data=\"" + gzipBase64(bomb) + "\"/>", 770, 1, false, 770, 1, false},
        {"a missing name file", "<texture name=\"no-such.png\" data=\"\"/>", 770, 1, false, 770, 1, false},
        {"a name that climbs out", "<texture name=\"../../infos/p01_fire.pex\"/>", 770, 1, false, 770, 1, false},
        {"the shipped name", "<texture name=\"p03_snow.png\"/>", 770, 1, true, 770, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PexFile file;
        file.values["blendFuncSource"] = std::to_string(c.source);
        file.values["blendFuncDestination"] = std::to_string(c.destination);
        file.extra += c.texture;
        // A texture that cannot be made does not fail the emitter: it still loads, just without a
        // texture.
        auto emitter = emitterOf(file);
        ASSERT_TRUE(emitter->isLoaded());
        EXPECT_EQ(emitter->texture().has_value(), c.hasTexture);
        if (c.hasTexture) EXPECT_NE(emitter->texture()->name, 0u);
        EXPECT_EQ(emitter->parameters().blendFuncSource, c.drawnSource);
        EXPECT_EQ(emitter->parameters().blendFuncDestination, c.drawnDestination);
        EXPECT_EQ(emitter->opacityModifyRGB(), c.opacityModifyRGB);
    }
}

TEST(ParticleEmitter, AnImageOverTheGLSizeLimitMakesNoTexture) {
    GLint maximum = 0;
    {
        // The block ends the context section once the limit is read, so the emitter below is built
        // outside it.
        auto section = QNGLContext::useImageProcessingContext();
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximum);
    }
    // A PNG header that claims a picture one pixel wider than the limit.
    std::string png = solidPNG(8, 255, 255, 255);
    const uint32_t wide = uint32_t(maximum) + 1;
    // In a PNG the width is a big-endian 32-bit number at byte 16, after the 8-byte signature and
    // the length and type of the first chunk. For a limit of 16384 the bytes written are 0, 0,
    // 0x40 and 1.
    for (int i = 0; i < 4; ++i) png[16 + i] = char((wide >> (24 - 8 * i)) & 0xFF);
    PexFile file;
    file.extra += "<texture data=\"" + gzipBase64(png) + "\"/>";
    EXPECT_FALSE(emitterOf(file)->texture());
}

// The emitter takes its variances from random(), so a fixed seed and equal steps must give equal
// quads. The spreads in speed, angle, size, position and colour make the quads depend on the
// draws; without them any seed would pass.
TEST(ParticleEmitter, SeededRunsGiveTheSameQuadsByteForByte) {
    PexFile file;
    file.values["speed"] = "40";
    file.values["speedVariance"] = "20";
    file.values["angleVariance"] = "180";
    file.values["startParticleSizeVariance"] = "5";
    file.extra += R"(<sourcePositionVariance x="10" y="10"/><startColorVariance red="0.5" green="0.5" blue="0.5" alpha="0"/>)";
    auto run = [&] {
        srandom(1234);
        auto emitter = emitterOf(file);
        for (int i = 0; i < 40; ++i) emitter->updateWithDelta(1.0f / 30);
        return emitter->filledQuads();
    };
    const auto first = run(), second = run();
    // Forty steps of 1/30 s at 50 a second emit 66 particles, so the comparison is not made on an
    // empty or tiny list.
    ASSERT_GT(first.size(), 10u);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(ParticleQuad)), 0);
    // 23 draws a particle: a run that draws one more in between differs.
    srandom(1234);
    auto emitter = emitterOf(file);
    // The first step emits one particle, and the extra random() after it shifts the sequence for
    // all later ones. The loop below starts at 1 to keep the total at 40 steps.
    emitter->updateWithDelta(1.0f / 30);
    (void)random();
    for (int i = 1; i < 40; ++i) emitter->updateWithDelta(1.0f / 30);
    const auto shifted = emitter->filledQuads();
    EXPECT_TRUE(shifted.size() != first.size() ||
                std::memcmp(first.data(), shifted.data(), first.size() * sizeof(ParticleQuad)) != 0);
}

// In radius mode ("1") a particle's position is worked out from the current source in each step,
// so moving the source carries live particles along. In the other mode the source matters only at
// birth.
TEST(ParticleEmitter, SourcePositionMovesLiveParticlesInRadiusModeOnly) {
    for (const char* type : {"1", "0"}) {
        SCOPED_TRACE(type);
        PexFile file;
        file.values["emitterType"] = type;
        file.values["maxRadius"] = "20";
        file.values["minRadius"] = "20";
        file.extra += R"(<sourcePosition x="50" y="50"/>)";
        auto emitter = emitterOf(file);
        emitter->updateWithDelta(0.1f);
        const auto before = emitter->liveParticles();
        ASSERT_FALSE(before.empty());
        emitter->setSourcePosition(GLKVector2Make(80, 50));
        emitter->editParameters([](ParticleParameters& p) { p.maxParticles = 3; });  // the pool is not edited here
        EXPECT_EQ(emitter->parameters().maxParticles, 100u);
        // The step is long enough to recompute positions but, at a millisecond, too short for a
        // particle's own motion to matter. Moving the source from 50 to 80 must therefore show as
        // 30 in radius mode and as 0 otherwise, within half a unit.
        emitter->updateWithDelta(0.001f);
        const auto after = emitter->liveParticles();
        // Index 0 is the same particle in both lists as long as none dies in the short step
        // between them.
        const double moved = after[0].position.x - before[0].position.x;
        if (std::string(type) == "1") EXPECT_NEAR(moved, 30, 0.5);
        else EXPECT_NEAR(moved, 0, 0.5);
    }
}

// reset() has to clear the emission counter along with the particles. Time left over from the
// earlier run would otherwise add to the first step and could emit an extra particle.
TEST(ParticleEmitter, ResetStartsAfreshWhateverRanBefore) {
    // A restart after a full pool emits as a restart after a short run does.
    PexFile file;
    file.values["maxParticles"] = "20";
    auto run = [&](int stepsBefore) {
        auto emitter = emitterOf(file);
        for (int i = 0; i < stepsBefore; ++i) emitter->updateWithDelta(0.1f);
        emitter->reset();
        EXPECT_EQ(emitter->particleIndex(), 0);
        EXPECT_TRUE(emitter->active());
        // A pool of 20 over a life of 2 s costs 0.1 s a particle, so 0.11 s from a cleared counter
        // gives exactly one and stays clear of rounding at 0.1.
        emitter->updateWithDelta(0.11f);
        return emitter->particleCount();
    };
    EXPECT_EQ(run(30), run(1));  // 30 steps fill the pool of 20
    EXPECT_EQ(run(30), 1);
}

// Where one white particle of side 10 at (10, 10) lands in a 100 x 100
// off-screen buffer whose first row is the top of the picture.
TEST(ParticleEmitter, TheOriginIsTheBottomLeftOfThePictureOffScreen) {
    PexFile file;
    file.values["maxParticles"] = "10";
    file.values["particleLifeSpan"] = "1";
    file.extra += R"(<sourcePosition x="10" y="10"/><texture data=")" + gzipBase64(solidPNG(8, 255, 255, 255, false)) + "\"/>";
    auto emitter = emitterOf(file, CGSizeMake(100, 100), true);
    // Ten particles a second cost 0.1 s each, so 0.15 s emits exactly one.
    emitter->updateWithDelta(0.15f);
    ASSERT_EQ(emitter->particleIndex(), 1);
    QNGLFbo target(CGSizeMake(100, 100));
    {
        auto section = QNGLContext::useImageProcessingContext();
        target.activateFramebuffer();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        emitter->renderParticles(target);
        // The pixels are read on the processor below, so the drawing has to be complete before the
        // section ends.
        glFinish();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    const auto buffer = target.getCVPixelBuffer();
    CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    // Ten up from the bottom of 100 rows is row 99 - 10 = 89. A picture flipped vertically would
    // light row 10 instead, and the check at column 30 rules out a quad that is stretched or moved
    // sideways.
    EXPECT_GT(pixelAt(buffer, 10, 89).green, 200);  // 10 up from the bottom row
    EXPECT_LT(pixelAt(buffer, 10, 10).green, 30);
    EXPECT_LT(pixelAt(buffer, 30, 89).green, 30);
    CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
}

// The filter copies an upright frame and draws the particles' box alone:
// the same pixels as the whole frame uploaded with the same particles over it.
TEST(ParticleFilter, AnUprightFrameIsTheWholeFrameDrawnWithTheParticlesBoxAlone) {
    PexFile file;
    file.values["maxParticles"] = "40";
    file.values["particleLifeSpan"] = "3";
    file.values["speed"] = "25";
    file.values["speedVariance"] = "15";
    file.values["angleVariance"] = "180";
    file.values["startParticleSize"] = "12";
    // This assignment replaces the fixture's extra elements instead of adding to them, so the
    // source, colours and texture are the ones given here.
    file.extra = R"(<sourcePosition x="40" y="20"/><sourcePositionVariance x="10" y="5"/>)"
                 R"(<startColor red="1" green="0.5" blue="0.2" alpha="0.8"/><finishColor red="0.2" green="0.3" blue="1" alpha="0.5"/>)"
                 R"(<texture data=")" + gzipBase64(solidPNG(8, 255, 255, 255, false)) + "\"/>";
    const CGSize size = CGSizeMake(160, 90);
    CVPixelBufferRef source, destination;
    ASSERT_EQ(CVPixelBufferCreate(160, 90, kCVPixelFormatType_32BGRA, &source), kCVReturnSuccess);
    ASSERT_EQ(CVPixelBufferCreate(160, 90, kCVPixelFormatType_32BGRA, &destination), kCVReturnSuccess);
    std::vector<uint8_t> whole(160 * 90 * 4);
    for (size_t y = 0; y < 90; ++y)
        for (size_t x = 0; x < 160; ++x) {
            // The three colour channels follow different gradients, so a shifted, flipped or
            // channel-swapped copy shows up as a difference. The largest blue is 159 * 3 / 2 =
            // 238, which still fits a byte.
            const uint8_t pixel[4] = {uint8_t(x * 3 / 2), uint8_t(y * 2), uint8_t((x + 3 * y) & 255), 255};
            // The buffer's rows may be padded beyond 160 * 4 bytes, so its own stride is used. The
            // second copy is tightly packed, as the texture upload below reads it.
            std::memcpy(source->baseAddressOfPlane(0) + y * source->bytesPerRowOfPlane(0) + 4 * x, pixel, 4);
            std::memcpy(whole.data() + (y * 160 + x) * 4, pixel, 4);
        }
    // Seeding inside the lambda makes each emitter it returns start from the same random sequence.
    auto steppedEmitter = [&] {
        srandom(11);
        auto emitter = ParticleEmitter::initParticleEmitterWithText(file.text(), size, true);
        for (int i = 0; i < 40; ++i) emitter->updateWithDelta(1.0f / 30);
        return emitter;
    };
    auto filter = std::make_shared<QNParticleFilter>();
    filter->configByRotationMode(QNRotationModeNone, size, 1);
    filter->setParticleEmitter(steppedEmitter());
    ASSERT_TRUE(filter->drawAsBound(destination, source));  // the frame's own step inside

    // The twin is made only after the filter has drawn, because both draw on the one random()
    // sequence and interleaved steps would give them different particles. Its extra step of 1/30 s
    // matches the one the filter takes while drawing.
    auto twin = steppedEmitter();
    twin->updateWithDelta(1.0f / 30);
    // Forty particles over 3 s cost 0.075 s each, so 41 steps of 1/30 s, about 1.37 s, emit 18.
    ASSERT_GT(twin->particleIndex(), 10);
    QNGLFbo target(size);
    {
        auto section = QNGLContext::useImageProcessingContext();
        glBindTexture(GL_TEXTURE_2D, target.texture());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 160, 90, GL_BGRA_EXT, GL_UNSIGNED_BYTE, whole.data());
        twin->renderParticles(target);
        glFinish();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    const auto reference = target.getCVPixelBuffer();
    int differing = 0, drawnOver = 0;
    for (size_t y = 0; y < 90; ++y)
        for (size_t x = 0; x < 160; ++x) {
            const auto a = pixelAt(destination, x, y), b = pixelAt(reference, x, y), c = pixelAt(source, x, y);
            // A channel may differ by 1, which leaves room for rounding between the two ways of
            // drawing. The sum counts pixels, not channels.
            differing += std::abs(a.red - b.red) > 1 || std::abs(a.green - b.green) > 1 || std::abs(a.blue - b.blue) > 1;
            drawnOver += a.red != c.red || a.green != c.green || a.blue != c.blue;
        }
    EXPECT_EQ(differing, 0);
    // Two pictures without any particles would also agree, so a minimum of changed pixels is
    // required.
    EXPECT_GT(drawnOver, 300);
    // The particles rise from the lower left: the top right is the frame as it came.
    EXPECT_EQ(pixelAt(destination, 150, 5).red, pixelAt(source, 150, 5).red);
    // The source lies at (40, 20) measured from the bottom, which is row 89 - 20 = 69 of the
    // buffer.
    EXPECT_NE(pixelAt(destination, 40, 69).red, pixelAt(source, 40, 69).red);
}

// A pair with one unusable factor is replaced as a whole, not factor by factor. 776 is
// GL_SRC_ALPHA_SATURATE, accepted here as a source but not as a destination, so (776, 1) stays
// while (770, 776) does not.
TEST(ParticleEmitter, BlendFactorsGLRefusesDrawAsSourceAlphaOver) {
    struct Case {
        int source, destination;
        GLenum drawnSource, drawnDestination;
    };
    for (const Case c : {Case{12345, 771, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, Case{770, 776, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                         Case{776, 1, 776, 1}, Case{1, 771, 1, 771}}) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(ParticleEmitter::drawableBlendFunctions(c.source, c.destination),
                  std::make_pair(c.drawnSource, c.drawnDestination));
        PexFile file;
        file.values["blendFuncSource"] = std::to_string(c.source);
        file.values["blendFuncDestination"] = std::to_string(c.destination);
        auto emitter = emitterOf(file);
        emitter->updateWithDelta(0.1f);
        QNGLFbo target(CGSizeMake(32, 32));
        auto section = QNGLContext::useImageProcessingContext();
        // GL keeps error flags until they are read and may hold several, so they are drained
        // first. An error found after the drawing then belongs to renderParticles.
        while (glGetError() != GL_NO_ERROR) {
        }
        emitter->renderParticles(target);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // The replacement is made for drawing alone and is not written back to the parameters.
        // This also holds for (1, 771), since the file has no texture that would change its source
        // factor.
        EXPECT_EQ(emitter->parameters().blendFuncSource, c.source);  // the panel shows the number as read
    }
}

}  // namespace
}  // namespace quillon::test
