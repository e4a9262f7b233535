// readings.cpp - the three words of a module.
#include "readings.h"

#include <cstdio>

namespace dimodule {

bool ReadModule(HANDLE port, int address, int channels, Reading* reading) {
    const int selector = address | REMOTE_MODULE_BIT;
    // Filled locally and copied out only after all three calls succeed, so a failure leaves the
    // caller's reading as it was, never half updated.
    Reading read;
    // The words come from three calls in turn, not one snapshot: an input may change between them.
    if (!tolv_ReadDI(port, selector, channels, &read.di)) return false;
    if (!tolv_ReadDILatch(port, selector, channels, DI_LATCH_HIGH, &read.high)) return false;
    if (!tolv_ReadDILatch(port, selector, channels, DI_LATCH_LOW, &read.low)) return false;
    *reading = read;
    return true;
}

std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

std::string ReadingText(const Reading& reading) {
    return "di " + Hex(reading.di) + " high " + Hex(reading.high) + " low " + Hex(reading.low);
}

std::string ChannelList(DWORD bits) {
    std::string list;
    // Covers all 32 bits of a DWORD, lowest first: 0x1081 has bits 0, 7 and 12 set and gives
    // "0,7,12".
    for (int channel = 0; channel < 32; ++channel) {
        if (((bits >> channel) & 1u) == 0) continue;
        if (!list.empty()) list += ",";
        list += std::to_string(channel);
    }
    return list;
}

}  // namespace dimodule
