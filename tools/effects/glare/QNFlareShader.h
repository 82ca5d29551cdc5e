#pragma once
// The shader programs of the glare filter: nine fixed programs by type and
// the generated separable Gaussian blurs, plus the star-streak coefficients.
//
// Programs come from the image-processing context's program cache by their
// sources, so every glare filter shares one compiled program of each kind;
// a program that fails to link prints its logs and comes back empty. Call
// the program getters inside a section on that context. The coefficients are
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
    // The fragment shader text of that kernel, a row blur or a column blur.
    static std::string genBlurCode(float sharpness, bool isRow, int width, int height);

    static std::shared_ptr<GLProgram> getProgramByType(QNFlareProgramType type);
    static std::shared_ptr<GLProgram> getBlurProgram(const std::string& fragmentShader);

    // The fragment sources, for the programs' tests.
    static const char* fragmentShaderForType(QNFlareProgramType type);

    using Coefficient = std::array<float, 4>;
    // Twelve RGBA products (three streak passes of four samples), each a base
    // colour times 0.9^d, d the sample's distance in streak steps.
    static const std::array<Coefficient, 12>& starStreakCoeff();
};
