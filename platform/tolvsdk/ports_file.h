// ports_file.h - a ports file: the COM names it maps to lines, read only
// when nobody else may have written it.
#ifndef TOLVSDK_PORTS_FILE_H
#define TOLVSDK_PORTS_FILE_H

#include <string>
#include <vector>

#include "line_target.h"
#include "reasons.h"

namespace tolv {

// One mapping line: "COM3: socket://plc-3:4001".
struct PortMapping {
    int number = 0;     // n of "COMn:"
    std::string line;   // the target as written
    LineTarget target;  // parsed; origin "FILE:LINE"
};

// Why a file was refused: origin is "FILE" or "FILE:LINE", text the part
// the reason quotes (the line, the COM name, the file or directory at
// fault).
struct PortsFault {
    std::string origin;
    std::string text;
};

// Reads the ports file at `path` (absolute).  A missing file is no
// mappings and no failure.  Refuses a file, or a directory above it, that
// others may write or that belongs to neither this user nor root, a file
// that is not a regular one or is too large, and a file with any malformed
// line or any COM name mapped twice; *fault then says where.
Status ReadPortsFile(const std::string& path, std::vector<PortMapping>* mappings, PortsFault* fault);

}  // namespace tolv

#endif  // TOLVSDK_PORTS_FILE_H
