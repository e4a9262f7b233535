// output.cpp - stdout for the answer, stderr for everything else.
#include "output.h"

#include <unistd.h>

#include <cstdio>

namespace dimodule {

bool PrintLine(const std::string& line) {
    if (std::fputs(line.c_str(), stdout) == EOF || std::fputc('\n', stdout) == EOF) return false;
    return std::fflush(stdout) == 0;
}

void Complain(const std::string& text) {
    std::fprintf(stderr, "dimodule: %s\n", text.c_str());
}

bool OutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool ErrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

}  // namespace dimodule
