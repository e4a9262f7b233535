// line.h - the simulator's end of the serial line: a new pseudo-terminal,
// or a real device.
#ifndef DIMODULE_SIM_LINE_H
#define DIMODULE_SIM_LINE_H

#include <string>

namespace sim {

struct Line {
    int fd = -1;       // read requests, write replies (non-blocking)
    int holder = -1;   // a pty's slave, held open so the line never hangs up
    std::string path;  // what a master opens: the pty's slave or the device
};

// A pseudo-terminal whose slave is raw 8N1 at `baud`.
bool OpenPty(int baud, Line* line, std::string* error);
// A serial device, raw 8N1 at `baud`.
bool OpenDevice(const std::string& path, int baud, Line* line, std::string* error);
void CloseLine(Line& line);

// `link` becomes a symlink to `target`, replacing an older symlink there.
bool MakeLink(const std::string& link, const std::string& target, std::string* error);
// Removes `link` if it still points at `target`.
void RemoveLink(const std::string& link, const std::string& target);

}  // namespace sim

#endif  // DIMODULE_SIM_LINE_H
