// The rows of the motion and colour panels: keys, ranges, fallback values and
// the emitter field each writes.
#include "tools/effects/particle/QNParticleSettingsView.h"

#include "widgets/cells/QNParticleSettingsCell.h"

#include <cmath>

namespace {

using Row = QNParticleSettingsView::SettingsRow;
using Control = Row::Control;
using Field = float ParticleParameters::*;

// A float slider over one float field of the parameters.
Row fieldRow(const char* key, float min, float max, float fallback, Field field) {
    // The reader takes a null pointer to mean that there are no parameters and then gives the
    // fallback. Both lambdas hold the member pointer by value, so they stay valid after this
    // function returns and work on whichever parameters they are handed.
    return {key,
            Control::floatSlider,
            min,
            max,
            [field, fallback](const ParticleParameters* p) { return p ? p->*field : fallback; },
            [field](ParticleParameters& p, float value) { p.*field = value; }};
}

// A float slider over one component of a vector field; the others stay.
template <class Vector>
Row componentRow(const char* key, float min, float max, float fallback, Vector ParticleParameters::*field, int component) {
    // The component is an index into the vector's `v` array, 0 for x or red, and must lie within
    // the chosen vector type, because nothing checks it here.
    return {key,
            Control::floatSlider,
            min,
            max,
            [field, component, fallback](const ParticleParameters* p) { return p ? (p->*field).v[component] : fallback; },
            [field, component](ParticleParameters& p, float value) { (p.*field).v[component] = value; }};
}

}  // namespace

// Builds one inner list per section, with position and size ranges taken from the frame. For a 720
// x 1280 frame, the source's x runs from -72 to 792 with fallback 360, its y from -128 to 1408
// with fallback 640, and sizes and radii go up to 720, the shorter side. The lists are built anew
// at each call, so the ranges follow the frame size at that time.
std::vector<std::vector<Row>> QNParticleMotionView::settingsRows() const {
    const float W = static_cast<float>(frameSize().width), H = static_cast<float>(frameSize().height);
    const float m = std::min(W, H);
    using P = ParticleParameters;
    // This row has no writer: the particle count is not simply stored in a field but goes through
    // updateMaxParticles, which attachRowBlocks calls when the change finishes. The integer is
    // read as a float because all rows share one reader type.
    Row pool{"maxParticles", Control::intSlider, 1, 2000,
             [](const ParticleParameters* p) { return p ? static_cast<float>(p->maxParticles) : 1.0f; }, nullptr};
    return {
        {
            componentRow("sourcePositionX", -0.1f * W, 1.1f * W, 0.5f * W, &P::sourcePosition, 0),
            componentRow("sourcePositionY", -0.1f * H, 1.1f * H, 0.5f * H, &P::sourcePosition, 1),
            pool,
            fieldRow("startParticleSize", 0.5f, m, 0.5f, &P::startParticleSize),
            fieldRow("startParticleSizeVariance", 0, m, 0, &P::startParticleSizeVariance),
            fieldRow("finishParticleSize", 0.5f, m, 0.5f, &P::finishParticleSize),
            fieldRow("finishParticleSizeVariance", 0, m, 0, &P::finishParticleSizeVariance),
            fieldRow("particleLifespan", 0.5f, 10, 0.5f, &P::particleLifespan),
            fieldRow("particleLifespanVariance", 0, 10, 0, &P::particleLifespanVariance),
        },
        {
            fieldRow("speed", 0.1f, 1000, 0.1f, &P::speed),
            fieldRow("speedVariance", 0, 1000, 0, &P::speedVariance),
            componentRow("gravityX", -2000, 2000, 0, &P::gravity, 0),
            componentRow("gravityY", -2000, 2000, 0, &P::gravity, 1),
            fieldRow("radialAcceleration", -1000, 1000, 0, &P::radialAcceleration),
            fieldRow("radialAccelVariance", -1000, 1000, 0, &P::radialAccelVariance),
            fieldRow("tangentialAcceleration", -1000, 1000, 0, &P::tangentialAcceleration),
            fieldRow("tangentialAccelVariance", -1000, 1000, 0, &P::tangentialAccelVariance),
        },
        {
            fieldRow("angle", 0, 360, 0, &P::angle),
            fieldRow("angleVariance", 0, 360, 0, &P::angleVariance),
            fieldRow("minRadius", 0.5f, m, 0, &P::minRadius),
            fieldRow("minRadiusVariance", 0, m, 0, &P::minRadiusVariance),
            fieldRow("maxRadius", 0.5f, m, 0, &P::maxRadius),
            fieldRow("maxRadiusVariance", 0, m, 0, &P::maxRadiusVariance),
            fieldRow("rotatePerSecond", 0, 360, 0, &P::rotatePerSecond),
            fieldRow("rotatePerSecondVariance", 0, 360, 0, &P::rotatePerSecondVariance),
            fieldRow("rotationStart", 0, 360, 0, &P::rotationStart),
            fieldRow("rotationStartVariance", 0, 360, 0, &P::rotationStartVariance),
            fieldRow("rotationEnd", 0, 360, 0, &P::rotationEnd),
            fieldRow("rotationEndVariance", 0, 360, 0, &P::rotationEndVariance),
        },
    };
}

// Gives the particle count row its own handlers and leaves the other rows alone. The start of a
// change is only announced to the owner; the emitter is updated once, at the end, with the final
// value.
void QNParticleMotionView::attachRowBlocks(QNParticleSettingsCell& cell, const SettingsRow& row) {
    if (row.key != "maxParticles") return;
    // The cell keeps these closures, so they hold the panel weakly: a strong pointer could keep
    // the panel alive through its own cells, and a bare one could outlive it. The panel is looked
    // up at each call, and a call after it has gone does nothing.
    std::weak_ptr<UIView> weak = weak_from_this();
    auto panel = [weak] { return std::dynamic_pointer_cast<QNParticleMotionView>(weak.lock()); };
    cell.beginChangeBlock = [panel](const std::string&, double value) {
        auto self = panel();
        // The slider's value loses its fraction: 149.8 is announced as 149. The finishing handler
        // cuts in the same way, so both report whole counts.
        if (self && self->beginUpdateMaxParticlesBlock) self->beginUpdateMaxParticlesBlock(unsigned(std::trunc(value)));
    };
    cell.finishChangedBlock = [panel](const std::string&, double value) {
        auto self = panel();
        if (!self) return;
        const unsigned pool = unsigned(std::trunc(value));
        // The emitter is updated before the owner's block runs, so the block finds the new count
        // already applied. Without an emitter the block is still told the value.
        if (self->particleEmitter()) self->particleEmitter()->updateMaxParticles(pool);
        if (self->updateMaxParticlesBlock) self->updateMaxParticlesBlock(pool);
    };
}

// Builds three sections: the two blend factors, then the start colour and the finish colour, each
// with its variances. Blend rows are buttons and colour rows are sliders from 0 to 1.
std::vector<std::vector<Row>> QNParticleColorView::settingsRows() const {
    using P = ParticleParameters;
    // A blend row has an empty range and no writer, since its control is a button; the tag tells
    // the two buttons apart. Its reader gives the GL factor as a float, or 0 without parameters.
    auto blend = [](const char* key, int tag, int P::*field) {
        return Row{key,
                   Control::blendButton,
                   0,
                   0,
                   [field](const ParticleParameters* p) { return p ? static_cast<float>(p->*field) : 0.0f; },
                   nullptr,
                   tag};
    };
    auto colourSection = [](const char* prefix, GLKVector4 P::*colour, GLKVector4 P::*variance) {
        // The order of the names must match the components of GLKVector4, because the same index
        // picks both the key's ending and the component.
        static const char* const names[4] = {"Red", "Green", "Blue", "Alpha"};
        std::vector<Row> rows;
        // componentRow is given an empty key and the real one is set on the stored row, since it
        // is joined from parts: "startColor" and index 0 give "startColorRed".
        for (int c = 0; c < 4; ++c)
            rows.push_back(componentRow("", 0, 1, 0, colour, c)), rows.back().key = std::string(prefix) + names[c];
        // The variances follow in a second pass, so a section lists four colour rows and then four
        // variance rows, the first being "startColorVarianceRed" for the start colour.
        for (int c = 0; c < 4; ++c)
            rows.push_back(componentRow("", 0, 1, 0, variance, c)), rows.back().key = std::string(prefix) + "Variance" + names[c];
        return rows;
    };
    return {
        {blend("blendSource", 110, &P::blendFuncSource), blend("blendDestination", 120, &P::blendFuncDestination)},
        colourSection("startColor", &P::startColor, &P::startColorVariance),
        colourSection("finishColor", &P::finishColor, &P::finishColorVariance),
    };
}
