// Orvane.cpp - the application object.
#include "Orvane.h"

#include "OrvaneDlg.h"

BEGIN_MESSAGE_MAP(COrvaneApp, CWinApp)
END_MESSAGE_MAP()

COrvaneApp::COrvaneApp() : CWinApp(NULL) {}

// The one application object.
COrvaneApp theApp;

// Runs the main dialog.  Returns FALSE so that the application ends when the
// dialog does, instead of entering a message loop of its own.
BOOL COrvaneApp::InitInstance() {
    COrvaneDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    return FALSE;
}
