// label_text.cpp - text as FLTK labels take it.
#include "label_text.h"

namespace x11 {

std::string ToLabel(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '@') out += '@';
    }
    return out;
}

}  // namespace x11
