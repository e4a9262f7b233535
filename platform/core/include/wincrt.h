// wincrt.h - the core library's text services: number parsing and
// formatting with the platform's meaning of each conversion.
//
// Formats understand the conversions the program uses: %d (a signed
// number), %x (an unsigned one in lower-case hex, no prefix, no padding)
// and %ls (a WCHAR string).  The size prefix 'l' may come before each; as
// on the platform it means 32 bits.  Any other directive prints nothing
// and takes no argument.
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
