// stdafx.h - the platform headers the program uses.
#ifndef STDAFX_H
#define STDAFX_H

#include <afxwin.h>   // the class library and, through it, the core library
#include <strsafe.h>  // bounded formatting

#endif  // STDAFX_H
