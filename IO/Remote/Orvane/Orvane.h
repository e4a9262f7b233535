// Orvane.h - the application class.
#ifndef ORVANE_H
#define ORVANE_H

#include "stdafx.h"

// The application: runs the main dialog modally, then ends the process.
class COrvaneApp : public CWinApp {
public:
    COrvaneApp();

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern COrvaneApp theApp;

#endif  // ORVANE_H
