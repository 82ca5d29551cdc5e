#pragma once
// A cell of the type lists: a title strip (the height the cell has beyond its
// width) over a square preview image with a thin border. Selected, the border
// and title turn orange.
//
// The title is drawn at 0.4 x the strip's height, shrinking to fit its width
// but never below kLegibleTitlePoints; a name that does not fit on one line at
// that size wraps onto a second. A strip of titleStripHeight(width) holds two
// such lines. Main thread.
#include "platform/ui/UICollectionViewCell.h"

class UIImageView;
class UILabel;

class QNFilterPreviewCell : public UICollectionViewCell {
public:
    explicit QNFilterPreviewCell(CGRect frame = CGRectZero);

    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    static constexpr double kLegibleTitlePoints = 9;
    // The title strip a cell of that width needs: 0.4 x the width, at least
    // two lines at the legible size.
    static double titleStripHeight(double cellWidth);
    // Whether the title fits a cell of that width in two lines at the legible size.
    static bool titleFits(const std::string& text, double cellWidth);

    const std::shared_ptr<UILabel>& title() const { return title_; }
    // Sets the title's text and fits it to the strip.
    void setTitleText(const std::string& text);
    void setSelected(bool selected) override;
    void layoutSubviews() override;

private:
    void fitTitle();
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UILabel> title_;
};
