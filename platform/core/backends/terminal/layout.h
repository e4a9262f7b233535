// layout.h - a dialog template laid out in character cells.
//
// One cell is 4 horizontal and 8 vertical dialog units (a quarter of the
// average character width and an eighth of its height, which is what a
// dialog unit is), so a 309 x 169 template is 77 x 21 cells.  Positions are
// rounded to the nearest cell; a one-line control (edit box, combo box,
// push button) sits on the row that holds its text's middle, as the
// platform centres that text in the box.  Then every text is made readable:
// a label is wrapped inside its box and grows down, then right, into free
// cells when its lines do not fit; a push button grows until its whole
// caption shows.  The shadow FINAL CUT draws right of and below a one-line
// control counts as part of it, and is left off where it would touch
// another control.  Whatever cannot be mended is listed in `problems`.
//
// Pure: no terminal is needed, so the rules are tested on their own.
#ifndef TERMINAL_LAYOUT_H
#define TERMINAL_LAYOUT_H

#include <string>
#include <vector>

#include "core/resources.h"

namespace terminal {

// Columns and rows around the client area: the title bar, and the frame.
constexpr int kFrameColumns = 2;
constexpr int kFrameRows = 3;

struct CellRect {
    int col = 0, row = 0, width = 0, height = 0;

    int Right() const { return col + width; }    // one past the last column
    int Bottom() const { return row + height; }  // one past the last row
    bool Overlaps(const CellRect& other) const;
    bool operator==(const CellRect&) const = default;
};

enum class Look { Label, Edit, ComboBox, Button };
enum class Alignment { Left, Centre, Right };

struct PlacedControl {
    int index = 0;  // into the template's controls
    Look look = Look::Label;
    Alignment align = Alignment::Left;  // of a label's lines
    CellRect box;                       // from the client area's top-left cell, 0-based
    bool shadow = false;                // one column right and one row below the box
    std::vector<std::wstring> lines;    // a label's text, wrapped to the box

    // The cells the control covers, its shadow included.
    CellRect Footprint() const;
};

struct Layout {
    int width = 0, height = 0;            // of the client area, in cells
    std::vector<PlacedControl> controls;  // the visible controls, in template order
    std::vector<std::string> problems;    // empty when every text shows and nothing overlaps
};

Layout LayOut(const core::DialogTemplate& dialog);

// Where the window (client area and frame) goes on a terminal of
// `columns` x `rows`: centred when the program centred it, else at the
// template's position; 1-based, as FINAL CUT counts.  `fits` is false when
// the terminal is too small for the whole window.
struct WindowPlace {
    int col = 1, row = 1;
    int width = 0, height = 0;
    bool fits = false;
};
WindowPlace PlaceWindow(const core::DialogTemplate& dialog, const Layout& layout, bool centred, int columns,
                        int rows);

// The one line shown instead of a window that does not fit.
std::string TooSmallText(const WindowPlace& place, int columns, int rows);

// Columns a push button needs for `caption` (its margins included).
int ButtonWidthFor(const std::wstring& caption);

}  // namespace terminal

#endif  // TERMINAL_LAYOUT_H
