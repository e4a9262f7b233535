// winuser.h - the core library's dialog manager, resources and message boxes.
//
// The window system behind these calls is chosen when the process starts
// and handed to the core (core/run.h: headless, terminal or X11); nothing
// declared here depends on which one.
#ifndef WINUSER_H
#define WINUSER_H

#include "wintypes.h"

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// The module handle of the running program; its resources are the ones
// compiled from its resource script and linked into it.
HINSTANCE GetModuleHandleW(LPCWSTR moduleName);

// Creates a modal dialog from dialog template `templateName` and its
// initialisation data (resource type 240 of the same name), sends
// WM_INITDIALOG with `initParam` to `dialogProc`, and runs it until
// EndDialog.  Button clicks arrive at `dialogProc` as WM_COMMAND with
// MAKEWPARAM(id, BN_CLICKED).  Returns the code given to EndDialog, or -1
// when the template cannot be found or read or no window system was handed
// to the core; the reason is then kept for core::Failure() (core/run.h).
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc,
                        LPARAM initParam);

// Ends the modal run of `dialog` with `result` once its current message
// has been handled.
BOOL EndDialog(HWND dialog, INT_PTR result);

// Copies the text of control `id` into `buffer`: at most `capacity` - 1
// characters, always terminated.  Returns the number of characters stored
// (0 for an unknown control or a capacity of 0, which stores nothing).
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int capacity);

// Sets the text of control `id`; the control shows exactly that text.
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);

// WM_SETICON (ICON_BIG or ICON_SMALL in wParam, the HICON in lParam) is the
// one message this layer's windows take from the program.  Returns the
// previous icon of that size.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The desktop: the screen or terminal that the dialog is shown on.
HWND GetDesktopWindow();

// Centres `window` over `over` (the desktop when null).
BOOL CenterWindowOver(HWND window, HWND over);

// Loads icon group `name` from the module's resources.  The handle stays
// valid for the life of the process; null when there is no such icon.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);

// Shows a modal message box with `text` and `caption`, and returns once it
// is dismissed.  `type` is MB_OK, the one type this layer has: one OK
// button, no icon (a box of another type shows the same); the result is
// IDOK however the box was closed.  `owner` may be null: the box then goes
// over the dialog that runs innermost.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

#endif  // WINUSER_H
