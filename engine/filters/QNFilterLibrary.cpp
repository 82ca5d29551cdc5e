/*
 * Fills ClassRegistry<QNBaseFilter> with the filter classes, each under its own spelling, so that
 * a string such as a catalogue entry's filterClass is enough to make a filter. The public function
 * sends the whole list through a once flag, which lets QNFilterResHandler::getFilterByFilterEffect
 * call it before each lookup at little cost. Nothing is returned or reported: the registry is the
 * only result. The keys are shared with the tables in QNFilterResHandler.cpp, which spell the same
 * names as plain strings.
 */
#include "engine/filters/QNFilterLibrary.h"

#include "engine/filters/QNAnimatedFilters.h"
#include "engine/filters/QNCICircularScreenFilter.h"
#include "engine/filters/QNCIColorPosterizeFilter.h"
#include "engine/filters/QNCIHueAdjustFilter.h"
#include "engine/filters/QNCILenticularHaloGeneratorFilter.h"
#include "engine/filters/QNCISepiaFilter.h"
#include "engine/filters/QNCISmoothLinearGradientFilter.h"
#include "engine/filters/QNCIStarShineGeneratorFilter.h"
#include "engine/filters/QNCIVibranceFilter.h"
#include "engine/filters/QNColorFilters.h"
#include "engine/filters/QNDistortFilters.h"
#include "engine/filters/QNLookupFilters.h"
#include "engine/filters/QNMirrorFilters.h"
#include "engine/filters/QNPartBlurFilters.h"
#include "engine/filters/QNStylizeFilters.h"
#include "platform/foundation/ClassRegistry.h"

#include <mutex>

// The # operator turns the argument into the key, so type and key come from one token and cannot
// differ: QN_REGISTER(QNToonFilter) becomes registerClass<QNToonFilter>("QNToonFilter"). Renaming
// a class therefore renames its key, and the compiler does not check the strings elsewhere that
// must follow.
#define QN_REGISTER(ClassName) ClassRegistry<QNBaseFilter>::registerClass<ClassName>(#ClassName)

namespace {

void registerAll();

}  // namespace

void registerFilterLibraryClasses() {
    static std::once_flag once;
    // Threads that arrive during the first run wait here until it ends, so none goes on with a
    // half-filled registry. registerAll must not call back into this function, as it would wait on
    // its own flag.
    std::call_once(once, registerAll);
}

namespace {

// A class left out of this list is not made known here, and a catalogue entry naming it would then
// get no filter. The list is wider than the catalogue tables: QNGammaFilter, for one, is
// registered but has no row there.
void registerAll() {
    QN_REGISTER(QNOriginalFilter);
    QN_REGISTER(QNBrightnessFilter);
    QN_REGISTER(QNExposureFilter);
    QN_REGISTER(QNContrastFilter);
    QN_REGISTER(QNSaturationFilter);
    QN_REGISTER(QNGammaFilter);
    QN_REGISTER(QNOpacityFilter);
    QN_REGISTER(QNWhiteBalanceFilter);
    QN_REGISTER(QNLevelsFilter);
    QN_REGISTER(QNRedLevelsFilter);
    QN_REGISTER(QNGreenLevelsFilter);
    QN_REGISTER(QNBlueLevelsFilter);
    QN_REGISTER(QNRGBFilter);
    QN_REGISTER(QNRedFilter);
    QN_REGISTER(QNGreenFilter);
    QN_REGISTER(QNBlueFilter);
    QN_REGISTER(QNColorInvertFilter);
    QN_REGISTER(QNLuminanceFilter);
    QN_REGISTER(QNLuminanceThresholdFilter);
    QN_REGISTER(QNSolarizeFilter);
    QN_REGISTER(QNSepiaFilter);
    QN_REGISTER(QNCGAColorspaceFilter);
    QN_REGISTER(QNVignetteFilter);
    QN_REGISTER(QNFeatherFilter);
    QN_REGISTER(QNColorPackingFilter);

    QN_REGISTER(QNHudsonFilter);
    QN_REGISTER(QNRiseFilter);
    QN_REGISTER(QNHefeFilter);
    QN_REGISTER(QN1977Filter);
    QN_REGISTER(QNNashvilleFilter);
    QN_REGISTER(QNXproIIFilter);
    QN_REGISTER(QNInkwellFilter);
    QN_REGISTER(QNLordKelvinFilter);
    QN_REGISTER(QNAmatorkaFilter);
    QN_REGISTER(QNMissEtikateFilter);

    QN_REGISTER(QNSketchFilter);
    QN_REGISTER(QNToonFilter);
    QN_REGISTER(QNEmbossFilter);
    QN_REGISTER(QNGLEmbossGreyFilter);
    QN_REGISTER(QNPixellateFilter);
    QN_REGISTER(QNPixellatePositionFilter);
    QN_REGISTER(QNSphereRefractionFilter);
    QN_REGISTER(QNWatercolorFilter);

    QN_REGISTER(QNBulgeDistortFilter);
    QN_REGISTER(QNPinchDistortionFilter);
    // A separate key from QNSphereRefractionFilter above; the distortion table names this one.
    QN_REGISTER(QNSphereRefractionDistortFilter);
    QN_REGISTER(QNStretchDistortFilter);
    QN_REGISTER(QNWaveDistortFilter);
    QN_REGISTER(QNSwirlDistortFilter);
    QN_REGISTER(QNCommonMirrorFilter);
    QN_REGISTER(QNBrightMirrorFilter);
    QN_REGISTER(QNFrostedMirrorFilter);
    QN_REGISTER(QNWaterMirrorFilter);
    QN_REGISTER(QNSepiaMirrorFilter);
    QN_REGISTER(QNInvertColorFilter);

    QN_REGISTER(QNPartGaussianBlurFilter);
    QN_REGISTER(QNPartMeanBlurFilter);
    QN_REGISTER(QNPartErodeBlurFilter);
    QN_REGISTER(QNPartDilateBlurFilter);
    QN_REGISTER(QNPartSharpenFilter);
    QN_REGISTER(QNPartRadialBlurFilter);
    QN_REGISTER(QNPartFrostedGlassFilter);
    QN_REGISTER(QNPartSquareMosaicFilter);
    QN_REGISTER(QNPartHexagonalMosaicFilter);
    QN_REGISTER(QNPartSketchFilter);

    QN_REGISTER(QNGLSnowdotFilter);
    QN_REGISTER(QNGLSnowflakeFilter);
    QN_REGISTER(QNGLSpiralLightFilter);
    QN_REGISTER(QNGLBottomFireFilter);
    QN_REGISTER(QNGLBigFireFilter);
    QN_REGISTER(QNGLColorCircleFilter);
    QN_REGISTER(QNGLBonfireFilter);
    QN_REGISTER(QNGLPointLightFilter);
    QN_REGISTER(QNGLStarryskyFilter);
    QN_REGISTER(QNGLFogFilter);
    QN_REGISTER(QNGLLowFogFilter);
    QN_REGISTER(QNGLRainFilter);
    QN_REGISTER(QNGLSpiralFireFilter);
    QN_REGISTER(QNGLWaveFilter);
    QN_REGISTER(QNGLNeonLightFilter);
    QN_REGISTER(QNGLShowerFilter);
    QN_REGISTER(QNGLRadialLightFilter);
    QN_REGISTER(QNGLInvadersFilter);
    QN_REGISTER(QNSnowFilter);

    QN_REGISTER(QNCIHueAdjustFilter);
    // The colour table's "Sepia" row names this class, not QNSepiaFilter, which is registered too.
    QN_REGISTER(QNCISepiaFilter);
    QN_REGISTER(QNCIColorPosterizeFilter);
    QN_REGISTER(QNCIVibranceFilter);
    QN_REGISTER(QNCICircularScreenFilter);
    QN_REGISTER(QNCIStarShineGeneratorFilter);
    QN_REGISTER(QNCILenticularHaloGeneratorFilter);
    QN_REGISTER(QNCISmoothLinearGradientFilter);
}

}  // namespace
