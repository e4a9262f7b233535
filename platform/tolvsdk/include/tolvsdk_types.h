// tolvsdk_types.h - the Win32 types TolvSdk.h is declared with: HANDLE,
// BOOL, DWORD, TRUE, FALSE and INVALID_HANDLE_VALUE.
//
// In this tree they are the core library's (wintypes.h), so that the
// program, which sees the core's types through windows.h as well, has one
// declaration of each.  A program built against the installed library gets
// packaging/include/tolvsdk_types.h under this name instead, which declares
// these few alone.
#ifndef TOLVSDK_TYPES_H
#define TOLVSDK_TYPES_H

#include <wintypes.h>

#endif  // TOLVSDK_TYPES_H
