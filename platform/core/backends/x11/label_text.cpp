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

std::string FromLabel(const char* label) {
    std::string out;
    for (const char* p = label ? label : ""; *p; ++p) {
        out += *p;
        if (p[0] == '@' && p[1] == '@') ++p;
    }
    return out;
}

}  // namespace x11
