// readings.h - a module's three words, read together, and how they show.
#ifndef DIMODULE_READINGS_H
#define DIMODULE_READINGS_H

#include <string>

#include <TolvSdk.h>

namespace dimodule {

struct Reading {
    DWORD di = 0;
    DWORD high = 0;  // the inputs that rose since the last clear
    DWORD low = 0;   // the inputs that fell

    bool operator==(const Reading&) const = default;
};

// Reads the present inputs, then the high and then the low latch, as the
// dialog does; false at the first that fails.
bool ReadModule(HANDLE port, int address, int channels, Reading* reading);

// "0xa5c3": lower case, unpadded, as the dialog shows a value.
std::string Hex(DWORD value);
// "di 0xa5c3 high 0xf0f low 0xf0f0"
std::string ReadingText(const Reading& reading);
// The channels whose bit is set, "0,7,12"; "" for none.
std::string ChannelList(DWORD bits);

}  // namespace dimodule

#endif  // DIMODULE_READINGS_H
