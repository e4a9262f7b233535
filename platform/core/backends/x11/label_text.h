// label_text.h - text as FLTK labels take it.
//
// FLTK draws "@name" in a label as a symbol; "@@" stands for a plain '@'.
// Labels of this window system show the platform's text as it is.
#ifndef X11_LABEL_TEXT_H
#define X11_LABEL_TEXT_H

#include <string>
#include <string_view>

namespace x11 {

// UTF-8 text as a label that shows exactly that text.
std::string ToLabel(std::string_view text);

// The text that a label made by ToLabel shows.
std::string FromLabel(const char* label);

}  // namespace x11

#endif  // X11_LABEL_TEXT_H
