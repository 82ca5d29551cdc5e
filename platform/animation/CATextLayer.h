/*
 * Keeps a string and one CATextStyle, which the setters edit field by field before calling
 * setNeedsDisplay, even when the value is unchanged. Drawing hands both to CATextDraw, so a new
 * text property needs only a style field and a setter that marks the layer.
 */
#pragma once
// A layer that shows a string set with Pango, upright in both tree directions.
#include "platform/animation/CALayer.h"
#include "platform/animation/CATextDrawing.h"

#include <string>

inline const std::string kCAAlignmentLeft = "left";
inline const std::string kCAAlignmentCenter = "center";
inline const std::string kCAAlignmentRight = "right";

class CATextLayer : public CALayer {
public:
    static std::shared_ptr<CATextLayer> layer() { return std::make_shared<CATextLayer>(); }

    const std::string& string() const { return string_; }
    void setString(std::string s) { string_ = std::move(s); setNeedsDisplay(); }
    const std::string& font() const { return style_.fontFamily; }
    void setFont(std::string family) { style_.fontFamily = std::move(family); setNeedsDisplay(); }
    double fontSize() const { return style_.fontSize; }
    void setFontSize(double size) { style_.fontSize = size; setNeedsDisplay(); }
    CGColor foregroundColor() const { return style_.color; }
    void setForegroundColor(CGColor c) { style_.color = c; setNeedsDisplay(); }
    const std::string& alignmentMode() const { return alignmentMode_; }
    void setAlignmentMode(std::string mode);
    bool isWrapped() const { return style_.numberOfLines == 0; }
    // Wrapping is stored only as a line count: 0 allows as many lines as needed, 1 cuts a single
    // line with "…".
    void setWrapped(bool wrapped) { style_.numberOfLines = wrapped ? 0 : 1; setNeedsDisplay(); }

    bool drawsContent(const CALayerState& state) const override;
    void drawInContext(CGContext& context, const CALayerState& state, bool flipped) override;

private:
    std::string string_;
    // Must agree with style_.alignment, the number that drawing uses, so change it only through
    // setAlignmentMode.
    std::string alignmentMode_ = kCAAlignmentLeft;
    // Filled by position, so reordering CATextStyle's fields would change these defaults: 36
    // points, white, left, one line.
    CATextStyle style_{"Sans", 36, false, false, {1, 1, 1, 1}, 0, 1};
};
