// baud.h - the baud rates the library sets, as termios speeds.
#ifndef TOLVSDK_BAUD_H
#define TOLVSDK_BAUD_H

#include <termios.h>

namespace tolv {

// The termios speed for a baud rate the serial driver sets exactly; false
// for any other rate.
bool BaudSpeed(int baud, speed_t* speed);

}  // namespace tolv

#endif  // TOLVSDK_BAUD_H
