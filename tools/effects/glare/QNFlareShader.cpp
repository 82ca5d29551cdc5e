/*
 * Supplies the glare filter's GL programs and the numbers that go into them. Programs are looked
 * up by their shader sources in a store shared by the whole process, and compiled and linked only
 * when the pair is not there yet. The blur shaders are generated as text from a Gaussian kernel,
 * so equal sharpness gives equal text and finds the same program. The streak weights are computed
 * once and handed out by reference.
 */
#include "tools/effects/glare/QNFlareShader.h"

#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLBaseFilter.h"
#include "engine/gl/QNGLContext.h"
#include "platform/gl/GLProgram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace {

// Carries two sets of coordinates, as the source may have to be turned while the glare is already
// upright.
const char* const kToneMappingVertexShader =
    "attribute vec4 position; attribute vec4 inputTextureCoordinate; attribute vec4 inputTextureCoordinate2; "
    "varying vec2 textureCoordinate; varying vec2 textureCoordinate2; "
    "void main() { gl_Position = position; textureCoordinate = inputTextureCoordinate.xy; "
    "textureCoordinate2 = inputTextureCoordinate2.xy; }";

// The name TexCoord0 must match the varying that genBlurCode writes into its fragment shaders.
const char* const kBlurVertexShader =
    "attribute vec4 position; attribute vec4 inputTextureCoordinate; varying vec2 TexCoord0; "
    "void main() { gl_Position = position; TexCoord0 = inputTextureCoordinate.xy; }";

const char* const kFragmentShaders[] = {
    // 0: copy
    "precision highp float; varying vec2 textureCoordinate; uniform sampler2D inputImageTexture;\n"
    "void main() { gl_FragColor = texture2D(inputImageTexture, textureCoordinate); }",
    // 1: the brightest of four samples two texels apart
    "precision highp float; varying vec2 textureCoordinate; uniform sampler2D inputImageTexture;\n"
    "uniform vec2 twoTexelSize;\n"
    "void main() {\n"
    "  vec4 a = texture2D(inputImageTexture, textureCoordinate);\n"
    "  vec4 b = texture2D(inputImageTexture, textureCoordinate + vec2(twoTexelSize.x, 0.0));\n"
    "  vec4 c = texture2D(inputImageTexture, textureCoordinate + twoTexelSize);\n"
    "  vec4 d = texture2D(inputImageTexture, textureCoordinate + vec2(0.0, twoTexelSize.y));\n"
    "  gl_FragColor = max(max(a, b), max(c, d));\n"
    "}",
    // 2: highlights brighter than the threshold and than their blurred surroundings.
    // Divided only where a channel exceeds its threshold, which is then below 1.
    "precision highp float; varying vec2 textureCoordinate;\n"
    "uniform sampler2D inputImageTexture; uniform sampler2D inputImageTexture2;\n"
    "uniform float threshold; uniform float scalar; uniform float HLVig; uniform float grayScale;\n"
    "float lift(float c, float th) { return c > th ? (c - th) / (1.0 - th) * scalar : 0.0; }\n"
    "void main() {\n"
    "  vec3 col = texture2D(inputImageTexture, textureCoordinate).rgb;\n"
    "  vec3 blu = texture2D(inputImageTexture2, textureCoordinate).rgb;\n"
    "  if (grayScale > 0.5) {\n"
    "    vec3 luma = vec3(0.299, 0.587, 0.114);\n"
    "    float th = max(threshold, dot(blu, luma) + HLVig);\n"
    "    gl_FragColor = vec4(vec3(lift(dot(col, luma), th)), 1.0);\n"
    "  } else {\n"
    "    vec3 th = max(vec3(threshold), blu + vec3(HLVig));\n"
    "    gl_FragColor = vec4(lift(col.r, th.r), lift(col.g, th.g), lift(col.b, th.b), 1.0);\n"
    "  }\n"
    "}",
    // 3: one pass of a star streak
    "precision highp float; varying vec2 textureCoordinate; uniform sampler2D inputImageTexture;\n"
    "uniform vec2 stepSize; uniform float Stride;\n"
    "uniform vec4 colorCoeff; uniform vec4 colorCoeff2; uniform vec4 colorCoeff3; uniform vec4 colorCoeff4;\n"
    "void main() {\n"
    "  vec2 s = stepSize * Stride;\n"
    "  vec4 sum = texture2D(inputImageTexture, textureCoordinate) * colorCoeff;\n"
    "  sum += texture2D(inputImageTexture, textureCoordinate + s) * colorCoeff2;\n"
    "  sum += texture2D(inputImageTexture, textureCoordinate + 2.0 * s) * colorCoeff3;\n"
    "  sum += texture2D(inputImageTexture, textureCoordinate + 3.0 * s) * colorCoeff4;\n"
    "  gl_FragColor = vec4(sum.rgb * 2.2, 1.0);\n"
    "}",
    // 4: the brighter of two
    "precision highp float; varying vec2 textureCoordinate;\n"
    "uniform sampler2D inputImageTexture; uniform sampler2D inputImageTexture2;\n"
    "void main() { gl_FragColor = max(texture2D(inputImageTexture, textureCoordinate),\n"
    "                                 texture2D(inputImageTexture2, textureCoordinate)); }",
    // 5: the blurred levels weighted
    "precision highp float; varying vec2 textureCoordinate;\n"
    "uniform sampler2D inputImageTexture; uniform sampler2D inputImageTexture2;\n"
    "uniform sampler2D inputImageTexture3; uniform sampler2D inputImageTexture4; uniform vec4 coeff;\n"
    "void main() {\n"
    "  vec4 sum = texture2D(inputImageTexture, textureCoordinate) * coeff.x;\n"
    "  sum += texture2D(inputImageTexture2, textureCoordinate) * coeff.y;\n"
    "  sum += texture2D(inputImageTexture3, textureCoordinate) * coeff.z;\n"
    "  sum += texture2D(inputImageTexture4, textureCoordinate) * coeff.w;\n"
    "  gl_FragColor = vec4(sum.rgb, 1.0);\n"
    "}",
    // 6: bloom, streaks and afterglow weighted
    "precision highp float; varying vec2 textureCoordinate;\n"
    "uniform sampler2D inputImageTexture; uniform sampler2D inputImageTexture2;\n"
    "uniform sampler2D inputImageTexture3; uniform vec3 mixCoeff;\n"
    "void main() {\n"
    "  vec3 sum = texture2D(inputImageTexture, textureCoordinate).rgb * mixCoeff.x;\n"
    "  sum += texture2D(inputImageTexture2, textureCoordinate).rgb * mixCoeff.y;\n"
    "  sum += texture2D(inputImageTexture3, textureCoordinate).rgb * mixCoeff.z;\n"
    "  gl_FragColor = vec4(sum, 1.0);\n"
    "}",
    // 7: the afterglow fades by afLength a frame
    "precision highp float; varying vec2 textureCoordinate;\n"
    "uniform sampler2D inputImageTexture; uniform sampler2D inputImageTexture2; uniform float afLength;\n"
    "void main() {\n"
    "  vec3 glare = min(texture2D(inputImageTexture, textureCoordinate).rgb, vec3(1.0));\n"
    "  vec3 previous = texture2D(inputImageTexture2, textureCoordinate).rgb - vec3(afLength);\n"
    "  gl_FragColor = vec4(max(glare, previous), 0.0);\n"
    "}",
    // 8: the glare screened over the source
    "precision highp float; varying vec2 textureCoordinate; varying vec2 textureCoordinate2;\n"
    "uniform sampler2D inputImageTexture; uniform sampler2D inputImageTexture2;\n"
    "void main() {\n"
    "  vec4 source = texture2D(inputImageTexture, textureCoordinate);\n"
    "  vec4 glare = texture2D(inputImageTexture2, textureCoordinate2);\n"
    "  gl_FragColor = vec4(1.0) - (vec4(1.0) - glare) * (vec4(1.0) - source);\n"
    "}",
};

// The linked programs by their sources, for the life of the process. Made
// after the image-processing context, so it goes before it at exit.
struct KeptPrograms {
    // Guards the map alone and is not held while a program is compiled or linked.
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<GLProgram>> programs;
};

KeptPrograms& keptPrograms() {
    // Called only to have the context built first: statics are destroyed in the reverse order of
    // their construction.
    QNGLContext::sharedImageProcessingContext();
    static KeptPrograms kept;
    return kept;
}

// Finds or builds the program for a pair of sources. A failure returns null and is not stored, so
// a later call with the same sources tries again.
std::shared_ptr<GLProgram> linkedProgram(const std::string& vertexShader, const std::string& fragmentShader,
                                         bool toneMapping) {
    const auto& context = QNGLContext::sharedImageProcessingContext();
    auto section = context->useAsCurrentContext();
    KeptPrograms& kept = keptPrograms();
    // The zero character keeps the two sources apart, so that different pairs cannot run together
    // into the same key.
    const std::string key = vertexShader + '\0' + fragmentShader;
    {
        std::lock_guard guard(kept.mutex);
        if (auto found = kept.programs.find(key); found != kept.programs.end()) return found->second;
    }
    auto program = context->programForVertexShaderString(vertexShader, fragmentShader);
    if (!program) return nullptr;
    // A program that is already initialized skips this block. For a new one the attributes come
    // before the link, because GL applies attribute locations only when a program is linked.
    if (!program->initialized()) {
        program->addAttribute("position");
        program->addAttribute("inputTextureCoordinate");
        if (toneMapping) {
            program->addAttribute("inputTextureCoordinate2");
            program->addAttribute("inputTextureCoordinate3");
        }
        if (!program->link()) {
            PPOpenGLHandler::printProgramLog(*program);
            return nullptr;
        }
    }
    std::lock_guard guard(kept.mutex);
    // emplace leaves an entry already there in place, so if another thread stored the same pair in
    // the meantime, its program stays in the map and this caller still gets a working one of its
    // own.
    kept.programs.emplace(key, program);
    return program;
}

}  // namespace

const char* QNFlareShader::fragmentShaderForType(QNFlareProgramType type) {
    // Keeps a value outside the enum within the table: -1 gives the copy shader and 12 the tone
    // mapping.
    const int index = std::clamp(static_cast<int>(type), 0, 8);
    return kFragmentShaders[index];
}

std::shared_ptr<GLProgram> QNFlareShader::getProgramByType(QNFlareProgramType type) {
    // Only this program reads a second set of coordinates; the others share the base filter's
    // vertex shader.
    const bool toneMapping = type == QNFlareProgramToneMapping;
    return linkedProgram(toneMapping ? kToneMappingVertexShader : kQNGLBaseFilterVertexShaderString,
                         fragmentShaderForType(type), toneMapping);
}

std::shared_ptr<GLProgram> QNFlareShader::getBlurProgram(const std::string& fragmentShader) {
    return linkedProgram(kBlurVertexShader, fragmentShader, false);
}

// Builds a Gaussian of 2 x radius + 1 taps and folds neighbouring taps into one sample each,
// leaving radius + 1 texture reads. This relies on linear filtering, where a read between two
// texels returns a mix of both. The sharpness must be above zero as it is a divisor; above 3 the
// radius is 0 and a single sample of weight 1 remains. Offsets are divided by the length, so a
// length of 1 leaves them in texels.
QNFlareShader::BlurKernel QNFlareShader::genBlurKernel(float sharpness, int length) {
    // The sharpness in single precision, the division in double: 3 / 0.15f
    // falls just below 20, so that radius is 19.
    const int radius = static_cast<int>(3.0 / static_cast<double>(sharpness));
    std::vector<float> taps;
    float sum = 0;
    for (int k = -radius; k <= radius; ++k) {
        const float kx = static_cast<float>(k) * sharpness;
        // At the radius the exponent is close to -9, so the outermost taps weigh around a
        // ten-thousandth of the middle one and the cut does not show.
        taps.push_back(std::exp(-(kx * kx)));
        sum += taps.back();
    }
    // Makes the weights add up to 1, so the blur neither brightens nor darkens an even area.
    for (float& tap : taps) tap /= sum;
    const float texels = static_cast<float>(std::max(1, length));
    BlurKernel kernel{radius, {}};
    for (int i = 0; i <= radius; ++i) {
        const size_t first = static_cast<size_t>(2 * i);
        const float w1 = taps[first];
        // The number of taps is odd, so the last one has no partner and is sampled exactly on its
        // texel.
        const float w2 = first + 1 < taps.size() ? taps[first + 1] : 0.0f;
        const float w = w1 + w2;
        // Places the read between the two texels in proportion to their weights. At sharpness 0.42
        // the taps at -1 and 0 weigh about 0.838 and 1 before scaling, so the read falls at -1 + 1
        // / 1.838, about -0.456, nearer the heavier one.
        const float offset = (static_cast<float>(-radius + 2 * i) + w2 / w) / texels;
        kernel.samples.push_back({offset, w});
    }
    return kernel;
}

// Writes the kernel out as one unrolled fragment shader, with 8 reads at sharpness 0.42 and 30 at
// 0.10. The offsets stay in texels, and the texelStep uniform turns them into coordinates along
// rows or columns, so one program serves both directions.
std::string QNFlareShader::genBlurCode(float sharpness) {
    const BlurKernel kernel = genBlurKernel(sharpness, 1);
    std::string code =
        "precision highp float;\nuniform sampler2D TexSampler;\nuniform vec2 texelStep;\nvarying vec2 TexCoord0;\n"
        "void main()\n{\nvec3 sum = vec3(0.0,0.0,0.0);\nvec2 texcoord;\n";
    char line[128];
    for (const BlurSample& sample : kernel.samples) {
        // %f prints a fraction even for whole numbers, as in 7.000000. GLSL ES 1.00 needs that,
        // since it does not convert an integer constant to a float.
        std::snprintf(line, sizeof line, "texcoord = TexCoord0 + texelStep * %f;\n", static_cast<double>(sample.offset));
        code += line;
        std::snprintf(line, sizeof line, "sum += texture2D(TexSampler, texcoord).rgb*%f;\n",
                      static_cast<double>(sample.weight));
        code += line;
    }
    code += "gl_FragColor = vec4(sum, 1.0);\n}\n";
    return code;
}

// Four colour weights for each of three passes, so sample k of pass p is entry p x 4 + k. The
// table is built at the first call, which C++ makes thread-safe for a local static, and the
// reference stays valid for the rest of the process.
const std::array<QNFlareShader::Coefficient, 12>& QNFlareShader::starStreakCoeff() {
    static const std::array<Coefficient, 12> coefficients = [] {
        struct Row {
            Coefficient base;
            // Steps from the pixel to the sample, which is the pass's stride times the sample's
            // index: 0 to 3, then 0, 4, 8, 12, then 0, 16, 32, 48. A changed stride in the filter
            // needs these changed with it.
            int distance;
        };
        const Row rows[12] = {
            {{0.25f, 0.2375f, 0.225f, 0.25f}, 0},  {{0.2f, 0.2f, 0.18f, 0.25f}, 1},
            {{0.225f, 0.2025f, 0.225f, 0.25f}, 2}, {{0.225f, 0.225f, 0.2025f, 0.25f}, 3},
            {{0.25f, 0.225f, 0.2f, 0.25f}, 0},     {{0.25f, 0.15f, 0.125f, 0.25f}, 4},
            {{0.125f, 0.125f, 0.075f, 0.25f}, 8},  {{0.15f, 0.06f, 0.15f, 0.25f}, 12},
            {{0.25f, 0.25f, 0.25f, 0.25f}, 0},     {{0.25f, 0.15f, 0.15f, 0.25f}, 16},
            {{0.15f, 0.15f, 0.09f, 0.25f}, 32},    {{0.15f, 0.09f, 0.15f, 0.25f}, 48},
        };
        std::array<Coefficient, 12> products{};
        for (size_t i = 0; i < 12; ++i) {
            // Light fades by a tenth a step, which tapers the streak. The second row's red is 0.2
            // x 0.9 = 0.18, and the last row's, 48 steps out, is 0.15 x 0.0064, about 0.001. The
            // slightly different base weights of red, green and blue tint the streak along its
            // length. The fourth component is scaled too but has no effect, as the streak shader
            // writes an alpha of 1.
            const double factor = std::pow(static_cast<double>(0.9f), rows[i].distance);
            for (size_t c = 0; c < 4; ++c)
                products[i][c] = static_cast<float>(static_cast<double>(rows[i].base[c]) * factor);
        }
        return products;
    }();
    return coefficients;
}
