// strsafe.h - bounded string formatting.
#ifndef STRSAFE_H
#define STRSAFE_H

#include "wintypes.h"

#define STRSAFE_E_INSUFFICIENT_BUFFER (static_cast<HRESULT>(0x8007007AL))
#define STRSAFE_E_INVALID_PARAMETER (static_cast<HRESULT>(0x80070057L))

// Formats into `dest`, which holds `destCount` characters including the
// terminator, with the conversions of wincrt.h (%ls converts a WCHAR string
// to narrow characters; a character with no narrow form becomes '?').
// Never writes past `destCount`; the result is always terminated.  Returns
// S_OK, or STRSAFE_E_INSUFFICIENT_BUFFER when the text did not fit (the
// buffer then holds the cut text), or STRSAFE_E_INVALID_PARAMETER for a
// null or empty buffer.
HRESULT StringCchPrintfA(LPSTR dest, size_t destCount, LPCSTR format, ...);

#endif  // STRSAFE_H
