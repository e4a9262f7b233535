// The layout rules of layout.h.
#include "layout.h"

#include <algorithm>
#include <cmath>

#include "text_cells.h"
#include "wintypes.h"

namespace terminal {
namespace {

constexpr int kUnitsPerColumn = 4;
constexpr int kUnitsPerRow = 8;
constexpr int kButtonMargins = 2;  // FINAL CUT draws a space each side of a caption

// Rounds to the nearest column, halves upwards: 6 units are 1.5 columns and give 2. Taking the
// floor after adding 0.5 treats negative positions the same way, where a plain integer cast would
// round towards zero.
int Columns(int units) {
    return static_cast<int>(std::floor(units / double(kUnitsPerColumn) + 0.5));
}
int Rows(int units) {
    return static_cast<int>(std::floor(units / double(kUnitsPerRow) + 0.5));
}

Look LookOf(const core::ControlTemplate& c) {
    switch (c.kind) {
        case core::ControlKind::Edit:
            return Look::Edit;
        case core::ControlKind::ComboBox:
            return Look::ComboBox;
        case core::ControlKind::Button:
            return Look::Button;
        default:
            return Look::Label;
    }
}

Alignment AlignmentOf(const core::ControlTemplate& c) {
    if (c.kind != core::ControlKind::Static) return Alignment::Left;
    // Only a static's low two style bits are read as alignment; in other kinds of control those
    // bits mean something else.
    switch (c.style & 0x3) {
        case SS_CENTER:
            return Alignment::Centre;
        case SS_RIGHT:
            return Alignment::Right;
        default:
            return Alignment::Left;
    }
}

// The cells of one control before any text is fitted.
CellRect Place(const core::ControlTemplate& c, Look look) {
    CellRect r;
    r.col = Columns(c.x);
    // The width is the distance between two rounded edges, not the rounded cx, so controls that
    // abut in units still abut in cells. With x 6 and cx 6 the edges are 2 and 3, giving width 1,
    // and a neighbour at x 12 starts in column 3.
    r.width = std::max(1, Columns(c.x + c.cx) - r.col);
    // A label keeps the rows its edges span; everything else becomes one row. A button with y 10
    // and cy 14 has its text's top at 13 units, which rounds to row 2.
    if (look == Look::Label) {
        r.row = Rows(c.y);
        r.height = std::max(1, Rows(c.y + c.cy) - r.row);
    } else {
        // The platform centres a one-line text in the box: take the row of
        // the text's top edge, rounded.
        r.row = Rows(c.y + (c.cy - kUnitsPerRow) / 2);
        r.height = 1;
    }
    return r;
}

// Moves `r` inside a `width` x `height` area, keeping its size when it fits.
CellRect Inside(CellRect r, int width, int height) {
    // The size is cut first so that the upper bounds given to clamp below cannot fall under 0. In
    // a width of 40, a box at column 38 of width 5 moves to column 35.
    r.width = std::min(r.width, width);
    r.height = std::min(r.height, height);
    r.col = std::clamp(r.col, 0, width - r.width);
    r.row = std::clamp(r.row, 0, height - r.height);
    return r;
}

// Grows boxes in place, one cell at a time, checking each step against the current state of all
// other controls. Controls fitted earlier therefore get first claim on free cells.
class Fitter {
public:
    explicit Fitter(Layout& layout) : layout_(layout) {}

    // Whether `r` lies in the client area and touches no other control.
    bool Free(const CellRect& r, std::size_t self) const {
        // The other controls count with their shadows, but `r` is taken as passed: the fitting
        // methods pass a bare box, and only TrimShadow tests a control's own shadow.
        if (r.col < 0 || r.row < 0 || r.Right() > layout_.width || r.Bottom() > layout_.height) return false;
        for (std::size_t i = 0; i < layout_.controls.size(); ++i) {
            if (i != self && r.Overlaps(layout_.controls[i].Footprint())) return false;
        }
        return true;
    }

    // Prefers height, which leaves the wrapping alone, and widens by a column only when the row
    // below is taken. After each widening it wraps again and retries height. The client area
    // bounds the growth; if neither direction is free, the surplus lines stay and CheckReadable
    // reports them.
    void FitLabel(std::size_t i, const std::wstring& text) {
        PlacedControl& p = layout_.controls[i];
        p.lines = WrapText(text, p.box.width);
        while (static_cast<int>(p.lines.size()) > p.box.height) {
            CellRect taller = p.box;
            ++taller.height;
            if (Free(taller, i)) {
                p.box = taller;
                continue;
            }
            CellRect wider = p.box;
            ++wider.width;
            if (!Free(wider, i)) break;
            p.box = wider;
            p.lines = WrapText(text, p.box.width);
        }
    }

    void FitButton(std::size_t i, const std::wstring& caption) {
        PlacedControl& p = layout_.controls[i];
        const int need = ButtonWidthFor(caption);
        while (p.box.width < need) {
            CellRect wider = p.box;
            ++wider.width;
            if (Free(wider, i)) {
                p.box = wider;
                continue;
            }
            // `wider` already has the extra column, so moving its left edge back by one restores
            // the old right edge and grows the button leftwards. From column 10 and width 6, it
            // tries 10 with width 7, then 9 with width 7.
            --wider.col;
            if (!Free(wider, i)) break;
            p.box = wider;
        }
    }

    // Drops the shadow of a control where it would touch another one.
    void TrimShadow(std::size_t i) {
        PlacedControl& p = layout_.controls[i];
        // A shadow that would leave the client area goes too, since Free tests that as well. Each
        // dropped shadow frees cells for the controls tested after it.
        if (p.shadow && !Free(p.Footprint(), i)) p.shadow = false;
    }

private:
    Layout& layout_;
};

std::string Describe(const core::ControlTemplate& c) {
    return "control " + std::to_string(c.id) + " at " + std::to_string(c.x) + "," + std::to_string(c.y);
}

// Problems are only recorded; the layout stays usable with the text cut short or the boxes
// touching.
void CheckReadable(const core::DialogTemplate& dialog, Layout& layout) {
    for (const PlacedControl& p : layout.controls) {
        const core::ControlTemplate& c = dialog.controls[p.index];
        const std::wstring text = ToWide(c.text);
        if (p.look == Look::Label && static_cast<int>(p.lines.size()) > p.box.height) {
            layout.problems.push_back(Describe(c) + ": its text needs " + std::to_string(p.lines.size()) +
                                      " lines, the box has " + std::to_string(p.box.height));
        }
        if (p.look == Look::Button && p.box.width < ButtonWidthFor(text)) {
            layout.problems.push_back(Describe(c) + ": its caption does not fit");
        }
    }
}

void CheckOverlaps(const core::DialogTemplate& dialog, Layout& layout) {
    for (std::size_t i = 0; i < layout.controls.size(); ++i) {
        // Starting after `i` reports each pair once and never compares a control with itself.
        for (std::size_t j = i + 1; j < layout.controls.size(); ++j) {
            if (layout.controls[i].Footprint().Overlaps(layout.controls[j].Footprint())) {
                layout.problems.push_back(Describe(dialog.controls[layout.controls[i].index]) + " overlaps " +
                                          Describe(dialog.controls[layout.controls[j].index]));
            }
        }
    }
}

}  // namespace

bool CellRect::Overlaps(const CellRect& o) const {
    // The comparisons are strict, so boxes that merely share an edge do not overlap.
    return col < o.Right() && o.col < Right() && row < o.Bottom() && o.row < Bottom();
}

CellRect PlacedControl::Footprint() const {
    CellRect r = box;
    // The shadow takes one more column on the right and one more row below.
    if (shadow) ++r.width, ++r.height;
    return r;
}

int ButtonWidthFor(const std::wstring& caption) {
    return TextWidth(caption) + kButtonMargins;
}

// All boxes are placed before any is fitted, because Free must see every neighbour. Skipped
// controls make positions in layout.controls differ from template positions, so later steps reach
// the template through `index`.
Layout LayOut(const core::DialogTemplate& dialog) {
    Layout layout;
    layout.width = std::max(1, Columns(dialog.cx));
    layout.height = std::max(1, Rows(dialog.cy));
    for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
        const core::ControlTemplate& c = dialog.controls[i];
        if (!(c.style & WS_VISIBLE)) continue;
        PlacedControl p;
        p.index = static_cast<int>(i);
        p.look = LookOf(c);
        p.align = AlignmentOf(c);
        p.box = Inside(Place(c, p.look), layout.width, layout.height);
        p.shadow = p.look != Look::Label;
        layout.controls.push_back(std::move(p));
    }
    Fitter fitter(layout);
    for (std::size_t i = 0; i < layout.controls.size(); ++i) {
        const core::ControlTemplate& c = dialog.controls[layout.controls[i].index];
        if (layout.controls[i].look == Look::Label) fitter.FitLabel(i, ToWide(c.text));
        if (layout.controls[i].look == Look::Button) fitter.FitButton(i, ToWide(c.text));
    }
    // Shadows are trimmed only after all fitting: until then they hold their cells against growing
    // neighbours.
    for (std::size_t i = 0; i < layout.controls.size(); ++i) fitter.TrimShadow(i);
    CheckReadable(dialog, layout);
    CheckOverlaps(dialog, layout);
    return layout;
}

WindowPlace PlaceWindow(const core::DialogTemplate& dialog, const Layout& layout, bool centred, int columns,
                        int rows) {
    WindowPlace place;
    place.width = layout.width + kFrameColumns;
    place.height = layout.height + kFrameRows;
    place.fits = place.width <= columns && place.height <= rows;
    // The size is already filled in for TooSmallText; column and row are not computed and must not
    // be used.
    if (!place.fits) return place;
    if (centred) {
        // Terminal cells count from 1. A width of 61 on 80 columns gives 19 / 2 + 1 = 10, the odd
        // spare column falling on the right.
        place.col = (columns - place.width) / 2 + 1;
        place.row = (rows - place.height) / 2 + 1;
    } else {
        // Because the window fits, the upper bound is at least 1. With 80 columns and width 60 it
        // is 21, so a dialog at x 100, column 26, is pulled back to 21.
        place.col = std::clamp(Columns(dialog.x) + 1, 1, columns - place.width + 1);
        place.row = std::clamp(Rows(dialog.y) + 1, 1, rows - place.height + 1);
    }
    return place;
}

// The size needed includes the frame, as PlaceWindow computed it, so it compares directly with the
// terminal's size.
std::string TooSmallText(const WindowPlace& place, int columns, int rows) {
    return "Terminal too small: needs " + std::to_string(place.width) + "x" + std::to_string(place.height) +
           ", has " + std::to_string(columns) + "x" + std::to_string(rows);
}

}  // namespace terminal
