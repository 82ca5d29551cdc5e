#pragma once
// A transparent finger-drawing canvas. Every stroke keeps its points, colour
// and width, and is drawn from them with round caps and joins, each stroke
// width + 1 points wide. A stroke in the shared clear colour
// (UIColor::clearColor(), compared by identity) erases what lies under it.
// Undo and redo move whole strokes; drawing a new stroke of two or more
// points empties the redo history; didStrokeBlock runs after every redraw,
// when canUndo and canRedo are fresh.
//
// Drawing cost follows the change, not the drawing: the finished strokes are
// kept drawn in a raster at the display's pixel scale, each new finished
// stroke drawn onto it once; a new point marks only its segment's rectangle
// for display, where the raster and the stroke in progress are drawn; undo
// and redo mark the stroke's rectangle and take the raster back to a kept
// copy of an earlier stroke count (one every few strokes), then draw the
// strokes after it. The pixels are those of every stroke drawn afresh.
//
// The owner calls, per stroke: startDrawLine, setupLineColor, setupLineWidth,
// drawLine2Point for every point (it marks what must be shown again),
// endDrawLine. A stroke never ended (a cancelled gesture) is dropped, with its
// colour and width, by the next startDrawLine, undo or clearAll, so it never
// shifts the colours and widths of later strokes. Main thread.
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
    // The first `count` finished strokes stay as they are; later ones went.
    void finishedStrokesKept(size_t count);
    void drawStroke(CGContext& context, const std::vector<CGPoint>& points, const UIColorPtr& colour, double width);
    // The drawn width of the stroke in progress.
    double currentDrawnWidth() const;
    // Where a stroke may put paint, in points.
    CGRect strokeRect(const std::vector<CGPoint>& points, double drawnWidth) const;
    // The raster brought to the context's pixel scale and to every finished
    // stroke; false where the context is turned or offset by a part of a
    // pixel, which then draws every stroke itself.
    bool rasterReady(CGContext& context);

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
    // The finished strokes [0, strokes) drawn at `scale` (premultiplied BGRA,
    // width x height pixels); `checkpoints` are gzipped copies after that many
    // strokes.
    struct Raster {
        double scale = 0;
        size_t width = 0, height = 0;
        std::vector<uint8_t> pixels;
        std::shared_ptr<CGContext> context;
        size_t strokes = 0;
        bool holdsRemovedStrokes = false;
        std::vector<std::pair<size_t, std::vector<uint8_t>>> checkpoints;
        size_t checkpointSpacing = 0;
    };
    Raster raster_;
    Block didStrokeBlock_;
};
