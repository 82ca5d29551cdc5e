// The Distortion and Reflection compositors never hand back a pool buffer
// that nothing was drawn into, and the effect compositors show the source
// upright when the current filter cannot draw its frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/composition/PPVideoCompositorClasses.h"
#include "engine/filters/QNFilterResHandler.h"
#include "engine/gl/KKGLBaseFilter.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNBaseFilter.h"
#include "engine/gl/QNGLContext.h"
#include "engine/gl/QNGLFbo.h"
#include "tests/engine/composition/CompositorTestSupport.h"
#include "tests/engine/filters/CatalogueLists.h"
#include "tests/engine/filters/FilterTestSupport.h"
#include "tools/effects/QNEffectCompositors.h"

namespace {

// Opaque magenta cannot be mistaken for an expected result: blue is 255 here, but 120 in the
// gradient sources, 135 in their inverted form and 0 in black. Wherever it survives, nothing was
// drawn.
constexpr BGRAPixel marker{255, 0, 255, 255};

TEST(EffectCompositors, EveryFrameIsDrawnBlackSourceOrCopy) {
    // Registration comes first because the compositors are created by class name below.
    QNRegisterEffectCompositorClasses();
    // Blue depends on x and green on y, so a mirrored or flipped copy differs from the source as
    // clearly as a wrong colour does.
    const CVPixelBufferRef source = makeBGRABuffer(kFrameWidth, kFrameHeight, [](size_t x, size_t y) {
        return BGRAPixel{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 5), 120, 255};
    });
    struct Case {
        const char* name;
        bool filterInstalled;
        bool needTransform;
        bool withSource;
        bool expectSource;  // else opaque black
    };
    // The last case has both a source and an inverting filter, so an unchanged source in the
    // result shows that the filter was skipped because of the range and not for want of something
    // to draw.
    const Case cases[] = {
        {"no source frame", true, false, false, false},
        {"no filter installed", false, false, true, true},
        {"range outside the effect", true, true, true, true},
    };
    for (const char* className : {"QNDistortVideoCompositor", "QNMirrorVideoCompositor"}) {
        auto compositor = AVVideoCompositingRegistry::create(className);
        ASSERT_TRUE(compositor) << className;
        auto context = renderContextOfSize(kFrameWidth, kFrameHeight);
        compositor->renderContextChanged(context);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(className) + ": " + c.name);
            // Repeated for each case, because the previous request may have left a correct picture
            // in a buffer that is handed out again.
            dirtyThePool(context, marker);
            QNBaseFilter::setCurrFilter(c.filterInstalled ? std::make_shared<InvertFilter>() : nullptr);
            auto instruction = backgroundInstruction();
            instruction->setNeedTransform(c.needTransform ? 1 : 0);
            std::map<CMPersistentTrackID, CVPixelBufferRef> frames;
            // Without a source the map stays empty, so the request has no entry for the background
            // track at all.
            if (c.withSource) frames[kBackgroundTrack] = source;
            auto request = makeRequest(context, instruction, frames);
            compositor->startVideoCompositionRequest(request);
            // The composed frame may be read only once the request has finished, so the wait and
            // the status check come before the comparison.
            ASSERT_TRUE(request->waitUntilFinished(120));
            ASSERT_EQ(request->status(), AVAsynchronousVideoCompositionRequest::Status::Composed);
            const CVPixelBufferRef expected =
                c.expectSource ? source : makeSolidBuffer(kFrameWidth, kFrameHeight, {0, 0, 0, 255});
            // No difference is tolerated, since black and a plain copy involve no colour
            // arithmetic that could round.
            EXPECT_EQ(largestDifference(request->composedVideoFrame(), expected), 0);
        }
    }
    // The current filter is static state that outlives the test, so it is cleared for whatever
    // runs next.
    QNBaseFilter::setCurrFilter(nullptr);
}

// A one-pass filter whose fragment shader does not compile.
class UnlinkedOnePassFilter : public QNGLBaseFilter {
public:
    UnlinkedOnePassFilter() : QNGLBaseFilter("void main() { this is not a shader; }") {}
};

// A multi-pass filter whose copy program does not link: its passes draw
// nothing and the destination is only cleared.
class UnlinkedMultiPassFilter : public KKGLBaseFilter {
protected:
    // The guard keeps a program that is already set, so a repeated call does not build another.
    // The vertex shader is the regular one, which leaves the fragment shader as the only reason
    // for the failed link.
    void initPrograms() override {
        if (!commonProgram())
            setCommonProgram(setupProgramWithVsh(kQNGLBaseFilterVertexShaderString, "void main() { broken }"));
    }
    // The context guard lives until the function returns, so it covers all the GL work here. The
    // target texture is released before the cache is cleared, so that this function no longer
    // holds a texture from it.
    void render(const CVPixelBufferRef& destination, const CVPixelBufferRef&) override {
        auto section = QNGLContext::useImageProcessingContext();
        CVOpenGLESTextureRef target = PPOpenGLHandler::textureForPixelBuffer(destination, textureCache(), false);
        QNGLFbo scratch(inputTextureSize());
        renderFbo(scratch, target);
        glFlush();
        target.reset();
        clearTextureCache();
    }
};

// A multi-pass filter that draws into its framebuffer with nothing attached.
class IncompleteFramebufferFilter : public KKGLBaseFilter {
protected:
    void render(const CVPixelBufferRef&, const CVPixelBufferRef&) override {
        const CGSize size = inputTextureSize();
        // The null texture leaves the framebuffer without a colour attachment. OpenGL ES treats
        // such a framebuffer as incomplete and rejects drawing into it.
        beginRenderTexture(nullptr, size.width, size.height, true);
    }
};

// Gives the filter the test frame's size without rotation and returns the same object, so it can
// wrap a construction or be called for its effect alone.
std::shared_ptr<QNBaseFilter> boundFilter(std::shared_ptr<QNBaseFilter> filter) {
    filter->setRotationMode(QNRotationModeNone, CGSizeMake(kFrameWidth, kFrameHeight), 1.0f);
    return filter;
}

// A factory is stored instead of a filter, so each use gets a fresh object and no failed program
// or framebuffer carries over. The draws flag serves two tests: it is the expected return value in
// one and picks the inverted picture or the source in the other.
struct FilterCase {
    const char* name;
    std::function<std::shared_ptr<QNBaseFilter>()> make;
    bool draws;
};

// One filter draws and the others fail at different stages: no drawing code, a broken one-pass
// shader, a broken copy program and an incomplete framebuffer.
std::vector<FilterCase> filterCases() {
    return {
        {"one-pass filter", [] { return boundFilter(std::make_shared<InvertFilter>()); }, true},
        {"filter without a drawing", [] { return boundFilter(std::make_shared<QNBaseFilter>()); }, false},
        {"one-pass program that does not link", [] { return boundFilter(std::make_shared<UnlinkedOnePassFilter>()); },
         false},
        {"multi-pass program that does not link",
         [] { return boundFilter(std::make_shared<UnlinkedMultiPassFilter>()); }, false},
        {"incomplete framebuffer", [] { return boundFilter(std::make_shared<IncompleteFramebufferFilter>()); }, false},
    };
}

TEST(EffectCompositors, AFilterSaysWhetherItDrewItsFrame) {
    const CVPixelBufferRef source = makeSolidBuffer(kFrameWidth, kFrameHeight, {40, 80, 200, 255});
    for (const FilterCase& c : filterCases()) {
        SCOPED_TRACE(c.name);
        auto filter = c.make();
        const CVPixelBufferRef destination = makeSolidBuffer(kFrameWidth, kFrameHeight, marker);
        EXPECT_EQ(filter->drawPixelBuffer(destination, source), c.draws);
        // A failure is the frame's own: the next frame starts clean.
        EXPECT_TRUE(std::make_shared<InvertFilter>()->drawPixelBuffer(destination, source));
        // Inverting {40, 80, 200} gives 255 - 40 = 215, 255 - 80 = 175 and 255 - 200 = 55, with
        // alpha kept. After a failing filter this colour can only come from the second draw, as
        // the buffer started out magenta.
        EXPECT_EQ(bufferPixelAt(destination, 3, 3), (BGRAPixel{215, 175, 55, 255}));
    }
}

TEST(EffectCompositors, AFilterThatCannotDrawLeavesTheSourceUpright) {
    PPRegisterVideoCompositorClasses();
    QNRegisterEffectCompositorClasses();
    const CVPixelBufferRef source = makeBGRABuffer(kFrameWidth, kFrameHeight, [](size_t x, size_t y) {
        return BGRAPixel{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 5), 120, 255};
    });
    // The source inverted by hand: at x = 10, y = 4 the source is {30, 20, 120} and this is {225,
    // 235, 135}. The cast keeps the low eight bits in both pictures, so they remain complements
    // even where x * 3 or y * 5 passes 255.
    const CVPixelBufferRef inverted = makeBGRABuffer(kFrameWidth, kFrameHeight, [](size_t x, size_t y) {
        return BGRAPixel{static_cast<uint8_t>(255 - x * 3), static_cast<uint8_t>(255 - y * 5), 135, 255};
    });
    for (const char* className : {"PPFilterVideoCompositor", "QNDistortVideoCompositor", "QNMirrorVideoCompositor"}) {
        auto compositor = AVVideoCompositingRegistry::create(className);
        ASSERT_TRUE(compositor) << className;
        auto context = renderContextOfSize(kFrameWidth, kFrameHeight);
        compositor->renderContextChanged(context);
        for (const FilterCase& c : filterCases()) {
            SCOPED_TRACE(std::string(className) + ": " + c.name);
            dirtyThePool(context, marker);
            QNBaseFilter::setCurrFilter(c.make());
            auto request = makeRequest(context, backgroundInstruction(), {{kBackgroundTrack, source}});
            compositor->startVideoCompositionRequest(request);
            ASSERT_TRUE(request->waitUntilFinished(120));
            ASSERT_EQ(request->status(), AVAsynchronousVideoCompositionRequest::Status::Composed);
            // One level is allowed for rounding in the shader. Neighbouring rows differ by 5 in
            // green, so an upside-down source would still fail.
            EXPECT_LE(largestDifference(request->composedVideoFrame(), c.draws ? inverted : source), 1);
        }
    }
    QNBaseFilter::setCurrFilter(nullptr);
}

// An export's context takes NV12: a look that draws straight between such
// frames asks for its sources as decoded and hands back NV12 that matches its
// BGRA frame once converted; any other frame comes back as BGRA.
TEST(EffectCompositors, AnExportOfAStraightLookStaysInVideoRange) {
    QNRegisterEffectCompositorClasses();
    const CVPixelBufferRef upright = makeBGRABuffer(kFrameWidth, kFrameHeight, [](size_t x, size_t y) {
        return BGRAPixel{static_cast<uint8_t>(30 + x * 3), static_cast<uint8_t>(40 + y * 5), 120, 255};
    });
    const CVPixelBufferRef decoded = filtertest::videoRangeFrame(upright);
    // The cast gives null for a filter of another base class, and such a filter is left
    // unconfigured. The caller's assertion then tells this apart from a case that names no filter.
    auto bound = [](const char* className) {
        auto filter = std::dynamic_pointer_cast<KKGLBaseFilter>(filtertest::make(className));
        if (filter) filter->configByRotationMode(QNRotationModeNone, CGSizeMake(kFrameWidth, kFrameHeight), 1);
        return filter;
    };
    struct Case {
        const char* compositor;
        const char* filter;  // nullptr: none installed
        bool straight;
    };
    const Case cases[] = {
        {"QNDistortVideoCompositor", "QNBulgeDistortFilter", true},
        {"QNMirrorVideoCompositor", "QNCommonMirrorFilter", true},
        {"QNMirrorVideoCompositor", "QNInvertColorFilter", false},
        {"QNDistortVideoCompositor", "QNSphereRefractionDistortFilter", false},
        {"QNMirrorVideoCompositor", nullptr, false},
    };
    const OSType videoRange = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.compositor) + ": " + (c.filter ? c.filter : "no filter"));
        auto compositor = AVVideoCompositingRegistry::create(c.compositor);
        ASSERT_TRUE(compositor);
        auto exportContext = std::make_shared<AVVideoCompositionRenderContext>(
            CGSizeMake(kFrameWidth, kFrameHeight), nullptr, true, true);
        compositor->renderContextChanged(exportContext);
        const std::shared_ptr<KKGLBaseFilter> filter = c.filter ? bound(c.filter) : nullptr;
        ASSERT_TRUE(filter || !c.filter);
        // The filter is installed before the attributes are read, because the formats the
        // compositor asks for depend on the current look.
        QNBaseFilter::setCurrFilter(filter);
        const auto formats = compositor->sourcePixelBufferAttributes().pixelFormatTypes;
        EXPECT_EQ(std::count(formats.begin(), formats.end(), videoRange), c.straight ? 1 : 0);

        // Every case gets the NV12 frame, including those whose compositor did not ask for that
        // format, and must still compose it.
        auto request = makeRequest(exportContext, backgroundInstruction(), {{kBackgroundTrack, decoded}});
        compositor->startVideoCompositionRequest(request);
        ASSERT_TRUE(request->waitUntilFinished(120));
        ASSERT_EQ(request->status(), AVAsynchronousVideoCompositionRequest::Status::Composed);
        const CVPixelBufferRef composed = request->composedVideoFrame();
        ASSERT_TRUE(composed);
        ASSERT_EQ(composed->pixelFormatType(), c.straight ? videoRange : kCVPixelFormatType_32BGRA);
        // For the other looks the test ends with the format; the pixels are compared only where
        // NV12 was handed back.
        if (!c.straight) continue;
        // The same look drawn as BGRA from the decoded frame, as the encoder would take it.
        CVPixelBufferRef bgra = makeSolidBuffer(kFrameWidth, kFrameHeight, marker);
        // Plane 0 holds the brightness and plane 1 the interleaved colour pairs, each with its own
        // row length.
        convertNV12ToBGRA(decoded->baseAddressOfPlane(0), decoded->bytesPerRowOfPlane(0),
                          decoded->baseAddressOfPlane(1), decoded->bytesPerRowOfPlane(1), int(kFrameWidth),
                          int(kFrameHeight), bgra->data(), bgra->bytesPerRowOfPlane(0));
        CVPixelBufferRef drawn = makeSolidBuffer(kFrameWidth, kFrameHeight, marker);
        // The filter the compositor used draws again with the size and rotation it was given in
        // bound. This is possible here because the request has already finished.
        ASSERT_TRUE(filter->drawAsBound(drawn, bgra));
        const CVPixelBufferRef expected = filtertest::videoRangeFrame(drawn);
        for (size_t plane : {0, 1}) {
            const filtertest::PlaneDifference d = filtertest::planeDifference(composed, expected, plane);
            // The two paths round at different points, so they cannot match exactly. The mean
            // limit catches an even shift that the maximum would let through: 2 levels everywhere
            // stays within 3 but exceeds 1.3.
            EXPECT_LE(d.mean, 1.3) << "plane " << plane;
            EXPECT_LE(d.max, 3) << "plane " << plane;
        }
    }
    QNBaseFilter::setCurrFilter(nullptr);
}

// No entry of the four lists is taken for a filter that cannot draw (a test
// per list; the name keeps it in the ThreadSanitizer selection).
class EffectCompositorsOfList : public ::testing::TestWithParam<filtertest::CatalogueList> {};

TEST_P(EffectCompositorsOfList, EveryCatalogueEntryDrawsItsFrame) {
    const CVPixelBufferRef source = makeBGRABuffer(kFrameWidth, kFrameHeight, [](size_t x, size_t y) {
        return BGRAPixel{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 5), 120, 255};
    });
    // Counted so that an empty or shortened list cannot pass merely because its loop had little to
    // check.
    size_t entries = 0;
    for (const auto& entry : filtertest::catalogueList(GetParam())) {
        auto filter = QNFilterResHandler::getFilterByFilterEffect(entry);
        // A missing filter stops the test, since it is dereferenced next. A filter that fails to
        // draw is only recorded, so one run names every such entry in the list.
        ASSERT_TRUE(filter) << entry->effectTitle;
        boundFilter(filter);
        const CVPixelBufferRef destination = makeSolidBuffer(kFrameWidth, kFrameHeight, marker);
        EXPECT_TRUE(filter->drawPixelBuffer(destination, source)) << entry->effectTitle;
        ++entries;
    }
    EXPECT_EQ(entries, filtertest::catalogueListSize(GetParam()));
}

// Each list becomes a test of its own, named by the row function, so a failure points to its list.
INSTANTIATE_TEST_SUITE_P(Lists, EffectCompositorsOfList, ::testing::ValuesIn(filtertest::kCatalogueLists),
                         filtertest::catalogueListRowName);

}  // namespace
