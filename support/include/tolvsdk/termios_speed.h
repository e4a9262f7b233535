// termios_speed.h - the standard termios rates: a baud number and the
// speed constant the serial driver sets exactly for it.
//
// The library (which accepts only the rates its timing allows) and the
// simulator (which opens its line at any of them) look rates up here.
#ifndef TOLVSDK_TERMIOS_SPEED_H
#define TOLVSDK_TERMIOS_SPEED_H

#include <termios.h>

namespace tolv {

struct TermiosRate {
    int baud;
    speed_t speed;
};

inline constexpr TermiosRate kTermiosRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// The speed constant for a standard rate; false for any other number.
inline bool TermiosSpeed(int baud, speed_t* speed) {
    for (const TermiosRate& rate : kTermiosRates) {
        if (rate.baud == baud) {
            *speed = rate.speed;
            return true;
        }
    }
    return false;
}

}  // namespace tolv

#endif  // TOLVSDK_TERMIOS_SPEED_H
