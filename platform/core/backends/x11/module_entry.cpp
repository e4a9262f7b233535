// module_entry.cpp - the entry point of the X11 window system module
// (lib/orvane/x11.so), as core/backend.h declares it.
#include <cstdio>
#include <string>

#include "core/backend.h"
#include "x11_backend.h"

extern "C" __attribute__((visibility("default"))) core::Backend* orvane_window_system_v4(
    int version, char* reason, std::size_t capacity) {
    std::string why;
    core::Backend* backend = nullptr;
    if (version != core::kBackendInterfaceVersion) {
        why = "the X11 window system speaks interface " + std::to_string(core::kBackendInterfaceVersion) +
              ", the program " + std::to_string(version);
    } else {
        backend = x11::OpenX11(why, nullptr);
    }
    if (!backend && reason && capacity > 0) std::snprintf(reason, capacity, "%s", why.c_str());
    return backend;
}
