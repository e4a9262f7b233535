// tolvsdk_types.h - the Win32 types TolvSdk.h is declared with, for
// programs built against the installed I/O library (`pkg-config --cflags
// tolvsdk`): HANDLE, BOOL, DWORD, TRUE, FALSE and INVALID_HANDLE_VALUE, with
// the sizes the library is built with (DWORD 32 bits, handles
// pointer-sized).
//
// The program's own build declares them in the core library's wintypes.h
// (platform/tolvsdk/include/tolvsdk_types.h); the dialog manager and the
// text services around them live in the program, not in libtolvsdk.so.
#ifndef TOLVSDK_TYPES_H
#define TOLVSDK_TYPES_H

#include <cstdint>

typedef int BOOL;
typedef std::uint32_t DWORD;
typedef void* HANDLE;

#define TRUE 1
#define FALSE 0

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

#endif  // TOLVSDK_TYPES_H
