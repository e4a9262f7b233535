// baud.cpp - the baud rates the library accepts.
//
// Only the standard termios rates, which the serial driver sets exactly;
// any other number is refused instead of falling back to some default.
// Rates below 1200 are left out: there a request and its longest reply no
// longer fit in one response timeout (see tolv::timing::kMinBaud).
#include "baud.h"
#include <tolvsdk/module_map.h>
#include <tolvsdk/termios_speed.h>

namespace tolv {

bool BaudSpeed(int baud, speed_t* speed) {
    return baud >= timing::kMinBaud && TermiosSpeed(baud, speed);
}

}  // namespace tolv
