#pragma once
// The frames of a compositor that draws only its own tool's kind of filter
// (QNFilterOfKindVideoCompositor), each into a pool pre-filled with a marker
// colour so that an undrawn buffer shows: no source frame gives opaque black,
// no filter or another tool's filter gives the source, its own filter gives
// `ownDrawn`. Frames of kFrameWidth x kFrameHeight.
#include <gtest/gtest.h>

#include "engine/gl/QNBaseFilter.h"
#include "tests/engine/composition/CompositorTestSupport.h"

inline void expectEveryFrameDrawn(const std::string& className, const std::shared_ptr<QNBaseFilter>& own,
                                  const CVPixelBufferRef& source, const CVPixelBufferRef& ownDrawn, int tolerance) {
    struct Case {
        const char* name;
        std::shared_ptr<QNBaseFilter> filter;
        bool withSource;
        CVPixelBufferRef expected;
    };
    const Case cases[] = {
        {"no source frame", own, false, makeSolidBuffer(kFrameWidth, kFrameHeight, {0, 0, 0, 255})},
        {"no filter installed", nullptr, true, source},
        {"a filter of another tool", std::make_shared<InvertFilter>(), true, source},
        {"its own filter", own, true, ownDrawn},
    };
    auto compositor = AVVideoCompositingRegistry::create(className);
    ASSERT_TRUE(compositor) << className;
    auto context = renderContextOfSize(kFrameWidth, kFrameHeight);
    compositor->renderContextChanged(context);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVPixelBufferRef composed;
        ASSERT_NO_FATAL_FAILURE(
            composeWithCurrentFilter(*compositor, context, c.filter, c.withSource ? source : nullptr, 120, composed));
        EXPECT_LE(largestDifference(composed, c.expected), tolerance);
    }
    QNBaseFilter::setCurrFilter(nullptr);
}
