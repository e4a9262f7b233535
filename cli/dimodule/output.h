// output.h - the answer on stdout, line by line.
#ifndef DIMODULE_OUTPUT_H
#define DIMODULE_OUTPUT_H

#include <string>

namespace dimodule {

// Writes `line` and a newline to stdout and flushes it, so that a pipe
// gets each line as it happens; false when stdout no longer takes it (a
// reader that went away: SIGPIPE is ignored, see main.cpp).
bool PrintLine(const std::string& line);
// One line on stderr: "dimodule: <text>".
void Complain(const std::string& text);

// stdout and stderr are terminals.
bool OutIsTerminal();
bool ErrIsTerminal();

}  // namespace dimodule

#endif  // DIMODULE_OUTPUT_H
