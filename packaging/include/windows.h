// windows.h - the Win32 types TolvSdk.h is declared with (HANDLE, BOOL,
// DWORD, INVALID_HANDLE_VALUE ...), for programs built against the installed
// I/O library (`pkg-config --cflags tolvsdk`).
//
// The program's own build includes the core library's windows.h, which adds
// the dialog manager and the text services; those live in the program, not
// in libtolvsdk.so, so the installed header offers only the types.
#ifndef WINDOWS_H
#define WINDOWS_H

#include "wintypes.h"

#endif  // WINDOWS_H
