// label_text.h - text as FLTK labels take it.
//
// FLTK draws "@name" in a label as a symbol; "@@" stands for a plain '@'.
// Labels of this window system show the platform's text as it is, and
// static text starts at the edge of its box, as on the platform (FLTK's
// boxes keep 3 pixels free at the side they align to).
#ifndef X11_LABEL_TEXT_H
#define X11_LABEL_TEXT_H

#include <string>
#include <string_view>

#include <FL/Fl_Box.H>
#include <FL/fl_draw.H>

#include <utility>
#include <vector>

#include "font_fallback.h"

namespace x11 {

// UTF-8 text as a label that shows exactly that text.
std::string ToLabel(std::string_view text);

// A box that draws its label from its very edge; given runs of faces, it
// draws those instead (a label whose characters need more than one font).
class StaticText final : public Fl_Box {
public:
    using Fl_Box::Fl_Box;
    void SetRuns(std::vector<TextRun> runs) { runs_ = std::move(runs); }
    void draw() override {
        draw_box();
        if (runs_.empty()) {
            draw_label(x(), y(), w(), h(), align());
        } else {
            fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
            DrawRuns(runs_, labelfont(), labelsize(), x(), y(), w(), h(), align());
        }
    }

private:
    std::vector<TextRun> runs_;
};

}  // namespace x11

#endif  // X11_LABEL_TEXT_H
