#pragma once
// An aspect ratio for the crop frame: the two sides given at creation, kept as
// a long and a short side, and whether the width is the long one. `ratio` is
// height over width, 0 when either side is 0. A plain value; the crop frame
// tells ratios apart by object, so choosing the same ratio again re-centres.
#include <memory>

class CLRatio {
public:
    CLRatio(double value1, double value2);

    double ratio() const;
    bool isLandscape() const { return isLandscape_; }
    void setIsLandscape(bool landscape) { isLandscape_ = landscape; }
    double longSide() const { return longSide_; }
    double shortSide() const { return shortSide_; }

private:
    double longSide_ = 0;
    double shortSide_ = 0;
    bool isLandscape_ = false;
};

using CLRatioPtr = std::shared_ptr<CLRatio>;
