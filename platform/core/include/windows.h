// windows.h - the core library as one include: types and constants, the
// dialog manager and message boxes, and the text services.
#ifndef WINDOWS_H
#define WINDOWS_H

#include "wintypes.h"

#ifndef RC_INVOKED
#include <string.h>

#include "wincrt.h"
#include "winuser.h"
#endif

#endif  // WINDOWS_H
