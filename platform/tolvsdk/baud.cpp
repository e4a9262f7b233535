// baud.cpp - the baud rates the library accepts, as a table.
//
// Only the standard termios rates, which the serial driver sets exactly;
// any other number is refused instead of falling back to some default.
// Rates below 1200 are left out: there a request and its longest reply no
// longer fit in one response timeout (see tolv::timing::kMinBaud).
#include <termios.h>

#include "tolvsdk-private.h"

namespace tolv {
namespace {

struct BaudRow {
    int baud;
    speed_t speed;
};

constexpr BaudRow kBauds[] = {
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},       {9600, B9600},
    {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},   {230400, B230400},
    {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

static_assert(kBauds[0].baud == timing::kMinBaud, "the table starts at the lowest rate the timing allows");

}  // namespace

bool BaudSpeed(int baud, speed_t* speed) {
    for (const BaudRow& row : kBauds) {
        if (row.baud == baud) {
            *speed = row.speed;
            return true;
        }
    }
    return false;
}

}  // namespace tolv
