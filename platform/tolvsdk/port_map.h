// port_map.h - the lines that COM names stand for.
#ifndef TOLVSDK_PORT_MAP_H
#define TOLVSDK_PORT_MAP_H

#include <string>
#include <vector>

#include "line_target.h"
#include "reasons.h"

namespace tolv {

// The line of "COMn:": the first mapping that names it, else the n-th
// standard serial port /dev/ttyS(n-1).  Sets target->origin to where the
// mapping came from ("TOLV_COM3", "/etc/tolvsdk/ports:4"; "" for the
// standard port) and *line to the mapping's text.  When a ports file is
// refused, target->origin is the file (or its line) and *line the text
// that the reason quotes.
Status MapComName(int number, LineTarget* target, std::string* line);

// One COM name's mapping in effect, for the map's listing.
struct MapEntry {
    int number = 0;
    std::string line;
    std::string origin;
};

// Every mapping in effect, by COM number; a name mapped in several places
// is listed once, from the place that wins.  On a refused ports file,
// *origin and *line say what MapComName would.
Status ListPortMap(std::vector<MapEntry>* entries, std::string* origin, std::string* line);

}  // namespace tolv

#endif  // TOLVSDK_PORT_MAP_H
