// port_map_text.h - the I/O library's map of COM names as `--ports` shows
// it.
#ifndef ENTRY_PORT_MAP_TEXT_H
#define ENTRY_PORT_MAP_TEXT_H

#include <string>

namespace start {

// The map as a table, one mapped name a line with its line and where the
// mapping comes from, and a last line for the names without one; or ""
// and *reason when a ports file is refused.
std::string PortMapText(std::string* reason);

}  // namespace start

#endif  // ENTRY_PORT_MAP_TEXT_H
