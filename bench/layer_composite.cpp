// Compositing a phone screen of 200 layers (images, text, shapes) at 750x1334
// pixels: a full first frame, then frames where only one layer moves (the
// textures of the others are kept).
#include "platform/animation/CALayer.h"
#include "platform/animation/CARenderer.h"
#include "platform/animation/CAShapeLayer.h"
#include "platform/animation/CATextLayer.h"
#include "platform/graphics/CGImage.h"
#include "platform/media/CVPixelBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

struct Scene {
    CALayerPtr root = CALayer::layer();
    // Also a sublayer of root, so moving it changes the tree that is rendered.
    CALayerPtr mover;
};

Scene makeScene() {
    Scene scene;
    scene.root->setFrame(CGRectMake(0, 0, 375, 667));
    scene.root->setBackgroundColor(CGColor{0.1, 0.1, 0.1, 1});
    std::vector<uint8_t> pixels(64 * 64 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // Bytes are in B, G, R, A order. A row is 256 bytes, so until they wrap, blue starts 5
        // higher on each row (256 % 251) and green 2 higher (256 % 127); alpha 255 keeps the image
        // opaque.
        pixels[i] = static_cast<uint8_t>(i % 251);
        pixels[i + 1] = static_cast<uint8_t>(i % 127);
        pixels[i + 2] = 200;
        pixels[i + 3] = 255;
    }
    auto image = CGImage::createWithBGRAPixels(64, 64, pixels);
    for (int i = 0; i < 200; ++i) {
        // Ten columns by twenty rows; the integer division i / 10 gives the row. Layer 199 starts
        // at (333, 627) and ends at (367, 657), inside the 375x667 root.
        const CGRect frame = CGRectMake((i % 10) * 37.0, (i / 10) * 33.0, 34, 30);
        CALayerPtr layer;
        // The kinds take turns, giving 67 image, 67 text and 66 shape layers.
        switch (i % 3) {
            case 0: {
                layer = CALayer::layer();
                layer->setContents(image);
                layer->setCornerRadius(6);
                layer->setMasksToBounds(true);
                break;
            }
            case 1: {
                auto text = CATextLayer::layer();
                text->setString("Item " + std::to_string(i));
                text->setFontSize(11);
                layer = text;
                break;
            }
            default: {
                auto shape = CAShapeLayer::layer();
                shape->setPath(CGPath::pathWithOvalInRect(CGRectMake(2, 2, 30, 26)));
                shape->setFillColor(CGColor{0.9, 0.5, 0.1, 1});
                shape->setStrokeColor(CGColor{1, 1, 1, 1});
                shape->setLineDashPattern({4, 3});
                layer = shape;
                break;
            }
        }
        layer->setFrame(frame);
        scene.root->addSublayer(layer);
    }
    // 100 % 3 is 1, so the layer that moves is the text layer "Item 100".
    scene.mover = scene.root->sublayers()[100];
    return scene;
}

void BM_MovingLayerFrame(benchmark::State& state) {
    auto renderer = CARenderer::create();
    if (!renderer) {
        state.SkipWithError("no GL");
        return;
    }
    Scene scene = makeScene();
    CVPixelBufferRef target;
    CVPixelBufferCreate(750, 1334, kCVPixelFormatType_32BGRA, &target);
    CARenderer::Options options;
    // At scale 2 the 375x667 point root fills the 750x1334 target exactly.
    options.scale = 2;
    // Drawn once before the timed loop, so the cost of the full first frame stays out of the
    // result.
    renderer->render(scene.root, 0, target, options);
    double x = 0;
    for (auto _ : state) {
        x += 1;
        // x goes from 51 up to 249, drops to 50 on the 200th iteration and repeats, so each frame
        // differs from the one before.
        scene.mover->setPosition({50 + std::fmod(x, 200.0), 300});
        renderer->render(scene.root, 0, target, options);
    }
}
BENCHMARK(BM_MovingLayerFrame)->Unit(benchmark::kMillisecond);

void BM_FirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        // Setup is not timed. A new renderer and scene per iteration keep it from reusing textures
        // of the one before.
        state.PauseTiming();
        auto renderer = CARenderer::create();
        Scene scene = makeScene();
        CVPixelBufferRef target;
        CVPixelBufferCreate(750, 1334, kCVPixelFormatType_32BGRA, &target);
        CARenderer::Options options;
        options.scale = 2;
        state.ResumeTiming();
        renderer->render(scene.root, 0, target, options);
    }
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
