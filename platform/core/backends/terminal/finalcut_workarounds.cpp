// The FINAL CUT workarounds of finalcut_workarounds.h.
#include "finalcut_workarounds.h"

#include <final/final.h>

// 1. No answerback: this definition takes the place of libfinal's.
namespace finalcut {
FString FTermDetection::getAnswerbackMsg() const {
    return FString{""};
}
}  // namespace finalcut

// 2. The terminal's modes, written by terminal_guard.cpp.
namespace terminal {

const std::string_view kGiveBackScreen =
    "\033[?1000l\033[?1002l\033[?1003l\033[?1006l\033[?1015l"
    "\033[?7727l\033[0m\033[?25h\033[?1049l";
const std::string_view kTakeScreen =
    "\0337\033[?1049h\033[?1h\033=\033[?1000h\033[?1002h\033[?1015h\033[?1006h";
const std::string_view kHideCursor = "\033[?25l";

}  // namespace terminal
