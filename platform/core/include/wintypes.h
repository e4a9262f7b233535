// wintypes.h - the core library's types and constants.
//
// Every Win32 type, macro and constant the program and its resource script
// use is declared here, with the platform's sizes: text is UTF-16 (WCHAR is
// char16_t), LONG and DWORD are 32 bits whatever the host's long is, and
// handles are pointer-sized.  The resource compiler includes this header too
// (RC_INVOKED is defined then), so that part holds only plain #defines.
#ifndef WINTYPES_H
#define WINTYPES_H

// ---- Window styles (CreateWindow, dialog templates) ----------------------
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

#define WS_EX_APPWINDOW 0x00040000L
// An OK button in the caption bar (a Windows CE extended style).
#define WS_EX_CAPTIONOKBTN 0x80000000L

// ---- Dialog styles --------------------------------------------------------
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L

// ---- Control styles -------------------------------------------------------
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L

#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L

#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L

#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_SORT 0x0100L

// ---- Dialog item IDs and message box ---------------------------------------
#define IDOK 1
#define IDCANCEL 2
#define IDC_STATIC (-1)

#define MB_OK 0x00000000L

// ---- Resource types -------------------------------------------------------
#define RT_ICON 3
#define RT_DIALOG 5
#define RT_GROUP_ICON 14
#define RT_DLGINIT 240

// ---- Version resource -----------------------------------------------------
#define VS_VERSION_INFO 1
#define VS_FF_DEBUG 0x00000001L
#define VS_FFI_FILEFLAGSMASK 0x0000003FL
#define VOS__WINDOWS32 0x00000004L
#define VFT_APP 0x00000001L
#define VFT2_UNKNOWN 0x00000000L

#ifndef RC_INVOKED

#include <cstddef>
#include <cstdint>

// ---- Scalar types, with the platform's widths ------------------------------
typedef int BOOL;
typedef unsigned short WORD;
typedef std::int32_t LONG;
typedef std::uint32_t DWORD;
typedef unsigned int UINT;
typedef std::intptr_t INT_PTR;
typedef std::uintptr_t UINT_PTR;
typedef std::intptr_t LONG_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LONG HRESULT;

static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4, "LONG and DWORD are 32 bits");

#define TRUE 1
#define FALSE 0

// ---- Text: UTF-16 everywhere ---------------------------------------------
typedef char CHAR;
typedef char16_t WCHAR;
typedef WCHAR TCHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef TCHAR* LPTSTR;
typedef const TCHAR* LPCTSTR;

// _T("text") is a UTF-16 literal.
#define _T_CONCAT(x) u##x
#define _T(x) _T_CONCAT(x)

// ---- Handles: opaque, pointer-sized ---------------------------------------
typedef void* HANDLE;
struct HWND__;
struct HICON__;
struct HINSTANCE__;
typedef HWND__* HWND;
typedef HICON__* HICON;
typedef HINSTANCE__* HINSTANCE;

// All bits set: no handle.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

// A resource named by number instead of by string.
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPCWSTR>(static_cast<UINT_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<UINT_PTR>(p) >> 16) == 0)

#define LOWORD(l) (static_cast<WORD>(static_cast<UINT_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<UINT_PTR>(l) >> 16) & 0xffff))
#define MAKEWPARAM(lo, hi)                                             \
    (static_cast<WPARAM>((static_cast<DWORD>(static_cast<WORD>(lo))) | \
                         (static_cast<DWORD>(static_cast<WORD>(hi)) << 16)))

// ---- Messages -------------------------------------------------------------
#define WM_SETICON 0x0080
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define BN_CLICKED 0
#define ICON_SMALL 0
#define ICON_BIG 1

// The show command handed to WinMain.
#define SW_SHOW 5

// ---- Results --------------------------------------------------------------
#define S_OK (static_cast<HRESULT>(0))
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

#define CALLBACK
#define WINAPI

#endif  // RC_INVOKED
#endif  // WINTYPES_H
