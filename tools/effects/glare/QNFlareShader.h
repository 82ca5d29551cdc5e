#pragma once
// The shader programs of the glare filter: nine fixed programs by type and
// the generated Gaussian blurs, plus the star-streak coefficients.
//
// A blur's offsets are in texels, scaled by its `texelStep` uniform (one
// texel along the row or the column of the level drawn), so one program per
// sharpness serves every level size, both directions and every frame size.
// Programs are compiled and linked once per process and kept for every later
// glare filter, whatever empties the image-processing context's program
// cache meanwhile: on llvmpipe each new program costs a compile at its first
// draw, which a tool's first paused frame would wait for. A program that
// fails to link prints its logs, comes back empty and is not kept. Call the
// program getters inside a section on that context. The coefficients are
// computed once per process and read from any thread.
#include <array>
#include <memory>
#include <string>
#include <vector>

class GLProgram;

enum QNFlareProgramType {
    QNFlareProgramCommon = 0,
    QNFlareProgramDownSample = 1,
    QNFlareProgramExtractHL = 2,
    QNFlareProgramStarStreak = 3,
    QNFlareProgramMergeTwoTex = 4,
    QNFlareProgramMergeBlurGlares = 5,
    QNFlareProgramComposeGlare = 6,
    QNFlareProgramAFLength = 7,
    QNFlareProgramToneMapping = 8,
};

class QNFlareShader {
public:
    QNFlareShader() = delete;

    // One pair of Gaussian taps joined into a bilinear sample: its offset in
    // texture coordinates along the blur's axis and its weight.
    struct BlurSample {
        float offset;
        float weight;
    };
    struct BlurKernel {
        int radius;
        std::vector<BlurSample> samples;
    };
    // The kernel of sharpness x over a level `length` texels long on its axis
    // (a length under 1 counts as 1).
    static BlurKernel genBlurKernel(float sharpness, int length);
    // The fragment shader text of that kernel, its offsets in texels along
    // the uniform vec2 `texelStep`.
    static std::string genBlurCode(float sharpness);

    static std::shared_ptr<GLProgram> getProgramByType(QNFlareProgramType type);
    static std::shared_ptr<GLProgram> getBlurProgram(const std::string& fragmentShader);

    // The fragment sources, for the programs' tests.
    static const char* fragmentShaderForType(QNFlareProgramType type);

    using Coefficient = std::array<float, 4>;
    // Twelve RGBA products (three streak passes of four samples), each a base
    // colour times 0.9^d, d the sample's distance in streak steps.
    static const std::array<Coefficient, 12>& starStreakCoeff();
};
