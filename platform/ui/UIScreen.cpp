/*
 * Builds the main screen once, from built-in phone measures or from an environment variable that
 * replaces all three together.
 */
#include "platform/ui/UIScreen.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kPhoneWidthPoints = 390;
constexpr double kPhoneHeightPoints = 844;
constexpr double kPhoneScale = 3;

std::shared_ptr<UIScreen> makeMainScreen() {
    double width = kPhoneWidthPoints;
    double height = kPhoneHeightPoints;
    double scale = kPhoneScale;
    if (const char* spec = std::getenv("QUILLON_SCREEN")) {
        double w = 0, h = 0, s = 0;
        // Catches text after the scale: "768x1024@2" fills three fields, while "768x1024@2x" fills
        // four and is refused.
        char end = 0;
        // sscanf also reads "inf" and "nan", which must not become a size.
        auto usable = [](double v) { return std::isfinite(v) && v > 0; };
        // A malformed description keeps the phone.
        if (std::sscanf(spec, "%lfx%lf@%lf%c", &w, &h, &s, &end) == 3 && usable(w) && usable(h) &&
            usable(s)) {
            width = w;
            height = h;
            scale = s;
        }
    }
    return std::make_shared<UIScreen>(CGSizeMake(width, height), scale);
}

}  // namespace

const std::shared_ptr<UIScreen>& UIScreen::mainScreen() {
    // Initialisation of a local static is thread-safe, so concurrent first callers share one
    // screen.
    static const std::shared_ptr<UIScreen> screen = makeMainScreen();
    return screen;
}
