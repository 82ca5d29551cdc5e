#pragma once
// Text set with Pango on a Cairo context: what text layers, labels, buttons
// and text views draw with. Sizes are in the context's units (points).
//
// Text is measured and drawn with the same font options at every scale:
// hinting off and glyphs placed at fractional positions, so a width measured
// once fits when the text is drawn at 1x, 2x or 3x. Lines follow each other
// at the pitch of the style's own font (its ascent plus descent), so a line
// set in a fallback font (CJK, emoji) does not make the spacing uneven.
// Characters the font lacks fall back through fontconfig; colour emoji are
// drawn in colour. Measuring is cached per thread. Any thread; a Cairo
// context is used by one thread at a time.
#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGGeometry.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _cairo;

struct CATextStyle {
    // A fontconfig family ("Sans" for the system font) or a full font name.
    std::string fontFamily = "Sans";
    double fontSize = 17;
    bool bold = false;
    bool italic = false;
    CGColor color{0, 0, 0, 1};
    // 0 left, 1 centre, 2 right.
    int alignment = 0;
    // 0: as many lines as needed; 1: one line, cut at the end with "…";
    // n > 1: wrapped, at most n lines, the last cut with "…".
    int numberOfLines = 1;
    // The outline: strokeWidth is a percentage of the font size (negative:
    // filled, then stroked; positive: stroked only; 0: filled only).
    double strokeWidth = 0;
    CGColor strokeColor{0, 0, 0, 1};
    // Under each line, in the text's colour: kind 1 single, 2 thick, 9 double;
    // pattern 256 dots, 512 dashes, 768 dash-dot (NSUnderlineStyle's values).
    long underlineStyle = 0;
    bool operator==(const CATextStyle&) const = default;
};

// The dash lengths of an underline pattern, in multiples of its thickness;
// empty for a solid line.
std::vector<double> CATextUnderlineDashes(long underlineStyle);


// The device pixel at or before `pixel` that starts a whole point of a
// drawing whose points start at device pixel `origin`, at a whole `scale` of
// 2 or more (else `pixel` itself). Text is set with some positions rounded in
// points, so a part of a drawing made from any other pixel can differ from
// the whole drawing by a few levels.
int CATextWholePointStart(int pixel, double scale, double origin = 0);
// The size the text takes, wrapped at `maxWidth` (<= 0: no wrapping).
CGSize CATextMeasure(const std::string& text, const CATextStyle& style, double maxWidth);
// Draws the text in `rect`, vertically centred when `centreVertically`. Text
// whose measured width fits the rect's width is never cut short. True when
// the text was cut short with "…".
bool CATextDraw(_cairo* cr, const std::string& text, const CATextStyle& style, CGRect rect, bool centreVertically);
// What the lines of the text drawn by CATextDraw in `rect` (centred
// vertically) reach, their ink with its outline and underline, from the line
// holding the byte at `firstByte` to the one holding `lastByte` (from the line
// before the first to the last when the text wraps): what a change of those
// bytes can touch. None for no text.
std::optional<CGRect> CATextInkBand(const std::string& text, const CATextStyle& style, CGRect rect, size_t firstByte,
                                    size_t lastByte);
// While one lives on a thread, outlines drawn there take the quicker way a
// window's drawing can afford: only the contours that can reach the clip are
// stroked, and a wide stroke in two halves on two cores. Cairo rounds a row
// of pixels by every edge that crosses it, so a few pixels of an edge may
// come out a few levels unlike one whole stroke's: pictures that are
// exported are drawn without.
class CATextDisplayOutlines {
public:
    CATextDisplayOutlines();
    ~CATextDisplayOutlines();
    CATextDisplayOutlines(const CATextDisplayOutlines&) = delete;
    CATextDisplayOutlines& operator=(const CATextDisplayOutlines&) = delete;
};
// Whether the text would be cut short with "…" when drawn in a rect `width`
// points wide on a context that scales points by `scale`.
bool CATextIsTruncated(const std::string& text, const CATextStyle& style, double width, double scale = 1);

// The caret rectangle (width 1) before the byte at `byteIndex` of the text laid
// out as CATextDraw would at `maxWidth`, from the top-left of the text.
CGRect CATextCaretRect(const std::string& text, const CATextStyle& style, double maxWidth, size_t byteIndex);

// How many characters of the text no installed font has (each drawn as a box).
int CATextMissingGlyphCount(const std::string& text, const CATextStyle& style);
