// wincrt.h - the core library's text services: number parsing and
// formatting with the platform's meaning of each conversion.
//
// Formats understand %d %i %u %x %X %c %s %ls %hs and %%, with flags
// '-' '0', a width and the size prefixes h and l.  As on the platform, 'l'
// means 32 bits, and a string conversion takes the platform's strings:
// %ls a WCHAR string, %s the format's own character width, %hs a narrow one.
#ifndef WINCRT_H
#define WINCRT_H

#include "wintypes.h"

// Parses a decimal number: skips leading white space, takes an optional
// sign and the digits that follow, and stops at the first other character.
// Text without digits gives 0; values beyond the 32-bit range saturate at
// its limits.
LONG _wtol(LPCWSTR text);

// Formats into `buffer`, which the caller sizes for the result (the platform
// caps it at 1024 characters).  Returns the number of characters written,
// terminator excluded.
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);

#endif  // WINCRT_H
