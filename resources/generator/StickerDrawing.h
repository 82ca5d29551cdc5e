#pragma once
// Drawing shared by the still and the animated stickers: flat colour shapes
// outlined in a dark ink, on a 100-unit design grid.
#include <cairo.h>

namespace sticker {

constexpr unsigned kInk = 0x2B2118;
constexpr unsigned kYellow = 0xFFCC33, kRed = 0xE8344E, kPink = 0xFF8FB1, kBlue = 0x4DA3FF, kWhite = 0xFFFFFF;

// Fills the current path and outlines it in ink.
void ink(cairo_t* cr, unsigned fill, double width = 2.2);
// A round face centred at (50, 52), radius 40.
void face(cairo_t* cr, unsigned colour = kYellow);
void eyes(cairo_t* cr, double y = 44);
void smileMouth(cairo_t* cr, double r = 20, bool open = false);
void heartPath(cairo_t* cr, double cx, double cy, double s);
void starPath(cairo_t* cr, double cx, double cy, double r, int points = 5, double inner = 0.45);
void cloudPath(cairo_t* cr, double cx, double cy, double s);

}  // namespace sticker
