// terminal_backend.h - the terminal window system (core::Backend on FINAL
// CUT), built into the program.
//
// OpenTerminal checks that the process has a terminal to draw on and
// returns the window system; FINAL CUT itself starts only when the first
// dialog or message box is shown, and gives the terminal back when the last
// one is gone.
#ifndef TERMINAL_BACKEND_H
#define TERMINAL_BACKEND_H

#include <memory>
#include <string>

#include "core/backend.h"

namespace terminal {

// The terminal window system; null, with the reason in `reason`, when
// standard input or output is no terminal.
std::unique_ptr<core::Backend> OpenTerminal(std::string& reason);

}  // namespace terminal

#endif  // TERMINAL_BACKEND_H
