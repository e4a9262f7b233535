// dialog_units.h - dialog units to pixels, from the dialog font's metrics.
//
// A dialog template measures everything in dialog units: a quarter of the
// dialog font's average character width across and an eighth of its height
// down.  This module picks the FLTK font that stands for the template's
// typeface and point size, measures it and maps rectangles the way the
// platform's dialog manager does (each coordinate rounded on its own).
#ifndef X11_DIALOG_UNITS_H
#define X11_DIALOG_UNITS_H

#include <string>
#include <string_view>

#include <FL/Enumerations.H>

namespace x11 {

// The FLTK face and pixel size that stand for a template's font.
struct DialogFont {
    Fl_Font face = FL_HELVETICA;
    int size = 11;  // pixels
};

// The pixels of four dialog units across and eight down.
struct BaseUnits {
    int x = 0;
    int y = 0;
};

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelRect&) const = default;
};

// The face for `typeface` ("System", "MS Shell Dlg", "Courier New", ...) at
// `pointSize` points on a logical inch of 96 pixels, the platform's default,
// so the layout does not hang on the DPI an X server claims.  A point size of
// 0 (a template without DS_SETFONT) means the platform's 8 points.
DialogFont MapDialogFont(std::u16string_view typeface, int pointSize);

// The base units of a font whose 52 letters A-Z a-z are `letterWidth`
// pixels wide and whose lines are `height` pixels high: the average width
// rounded as the platform rounds it.
BaseUnits BaseUnitsFromMetrics(double letterWidth, int height);

// Measures `font` on the open display.
BaseUnits MeasureBaseUnits(const DialogFont& font);

// A rectangle in dialog units, in pixels.
PixelRect ToPixels(const BaseUnits& base, int x, int y, int cx, int cy);

}  // namespace x11

#endif  // X11_DIALOG_UNITS_H
