// port_map.h - the lines that COM names stand for.
#ifndef TOLVSDK_PORT_MAP_H
#define TOLVSDK_PORT_MAP_H

#include <string>

#include "line_target.h"
#include "reasons.h"

namespace tolv {

// The line of "COMn:": the first mapping that names it, else the n-th
// standard serial port /dev/ttyS(n-1).  Sets target->origin to where the
// mapping came from ("TOLV_COM3"; "" for the standard port) and *line to
// the mapping's text, both also when the mapping is refused.
Status MapComName(int number, LineTarget* target, std::string* line);

}  // namespace tolv

#endif  // TOLVSDK_PORT_MAP_H
