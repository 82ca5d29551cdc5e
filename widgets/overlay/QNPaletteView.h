#pragma once
// A transparent finger-drawing canvas. Every stroke keeps its points, colour
// and width, and is drawn from them with round caps and joins, each stroke
// width + 1 points wide. The finished strokes are kept drawn in a picture at
// the display's pixel size, so a display while the finger moves draws that
// picture and the stroke in progress only. A stroke in the
// shared clear colour (UIColor::clearColor(), compared by identity) erases
// what lies under it. Undo and redo move whole strokes; drawing a new stroke
// of two or more points empties the redo history; didStrokeBlock runs after
// every redraw, when canUndo and canRedo are fresh.
//
// The owner calls, per stroke: startDrawLine, setupLineColor, setupLineWidth,
// drawLine2Point (then setNeedsDisplay) for every point, endDrawLine. A
// stroke never ended (a cancelled gesture) is dropped, with its colour and
// width, by the next startDrawLine, undo or clearAll, so it never shifts the
// colours and widths of later strokes. Main thread.
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <optional>
#include <vector>

class CGContext;
class UIImage;

class QNPaletteView : public UIView {
public:
    using Block = std::function<void(QNPaletteView&)>;
    explicit QNPaletteView(CGRect frame);

    void startDrawLine();
    void setupLineColor(UIColorPtr color);
    void setupLineWidth(long width);
    void drawLine2Point(CGPoint point);
    void endDrawLine();

    void unDo();
    void reDo();
    void clearAll();
    void clearRedo();
    // Every stroke, the one being drawn and the undone ones too, scaled by f
    // about the origin, its drawn width with it: the drawing of a canvas that
    // was resized by f stays where it was on the picture.
    void scaleStrokes(double f);
    bool isEmpty() const { return lines_.empty(); }
    bool canUndo() const { return canUndo_; }
    bool canRedo() const { return canRedo_; }
    void setDidStrokeBlock(Block block) { didStrokeBlock_ = std::move(block); }

    // Declared for the owners; the canvas does not read them.
    UIColorPtr currLineColor;
    double currLineWidth = 0;

    bool drawsOwnContent() const override { return true; }
    void drawRect(CGRect rect) override;

    size_t strokeCount() const { return lines_.size(); }
    size_t redoCount() const { return redoLines_.size(); }

private:
    void dropUnfinished();
    void finishedStrokesChanged();
    void drawStroke(CGContext& context, const std::vector<CGPoint>& points, const UIColorPtr& colour, double width);
    // The finished strokes drawn at the context's pixel scale, kept while they
    // and that scale stay; empty where the context is turned or offset by a
    // part of a pixel, which then draws every stroke itself.
    std::shared_ptr<const UIImage> finishedStrokes(CGContext& context);

    std::optional<std::vector<CGPoint>> current_;
    std::vector<std::vector<CGPoint>> lines_;
    std::vector<UIColorPtr> colours_;
    std::vector<double> widths_;
    std::vector<std::vector<CGPoint>> redoLines_;  // the most recently undone first
    std::vector<UIColorPtr> redoColours_;
    std::vector<double> redoWidths_;
    UIColorPtr lineColour_ = UIColor::blackColor();
    double lineWidth_ = 1;
    bool canUndo_ = false, canRedo_ = false;
    std::shared_ptr<const UIImage> finishedPicture_;
    double finishedPictureScale_ = 0;
    CGSize finishedPictureSize_ = CGSizeZero;
    bool finishedPictureStale_ = true;
    Block didStrokeBlock_;
};
