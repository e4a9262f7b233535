// OrvaneDlg.cpp - the main dialog and its two commands.
//
// Each command runs to its end inside its button's click: it reads the link
// settings from the fields, opens the port, talks to the module through the
// I/O library, writes the result fields and closes the port again.  At the
// first failure it tells the operator in a message box and stops.
#include "OrvaneDlg.h"

#include "Orvane.h"
#include "TolvSdk.h"

// The port of the command that is running; between commands it still holds
// the last, already closed handle.
static HANDLE g_hPort = INVALID_HANDLE_VALUE;

// The success flag of the latest read.
static int g_bResult = 0;

// Set while a command runs.  A command's message box leaves the dialog
// usable, and a second command started from it would replace g_hPort
// before the first one has closed it; so a click then does nothing.
static BOOL g_bCommandRunning = FALSE;

// Capacities of the field buffers, in characters with the terminator.
static const int PORT_TEXT_SIZE = 10;
static const int FIELD_TEXT_SIZE = 20;
static const int CONNECTION_SIZE = 20;

// clang-format off
BEGIN_MESSAGE_MAP(COrvaneDlg, CDialog)
    ON_BN_CLICKED(IDC_READDI, OnReadDI)
    ON_BN_CLICKED(IDC_CLEARDILATCH, OnClearDILatch)
END_MESSAGE_MAP()
// clang-format on

COrvaneDlg::COrvaneDlg(CWnd* pParent) : CDialog(COrvaneDlg::IDD, pParent) {
    m_hIcon = AfxGetApp()->LoadIcon(IDI_APPICON);
}

void COrvaneDlg::DoDataExchange(CDataExchange* pDX) {
    // The commands read and write the controls by ID; no member is bound.
    CDialog::DoDataExchange(pDX);
}

BOOL COrvaneDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    SetIcon(m_hIcon, TRUE);   // large icon
    SetIcon(m_hIcon, FALSE);  // small icon
    CenterWindow(GetDesktopWindow());

    return TRUE;  // the focus goes to the first tab stop
}

void COrvaneDlg::OnReadDI() {
    if (g_bCommandRunning) return;
    g_bCommandRunning = TRUE;
    ReadDI();
    g_bCommandRunning = FALSE;
}

void COrvaneDlg::OnClearDILatch() {
    if (g_bCommandRunning) return;
    g_bCommandRunning = TRUE;
    ClearDILatch();
    g_bCommandRunning = FALSE;
}

// Reads the present, high-latched and low-latched DI states and shows each
// in its field as soon as it has been read.  A failed read is told while
// the port is still open; the port is closed once, whatever happened.
void COrvaneDlg::ReadDI() {
    int nSelector = GetDlgItemInt32(IDC_ADDRESS) | REMOTE_MODULE_BIT;
    if (!OpenPort()) {
        ShowError(_T("Open Port Error"));
        return;
    }
    int nChannels = GetDlgItemInt32(IDC_TOTALCH);

    LPCTSTR lpszError = ReadModule(nSelector, nChannels);
    if (lpszError != NULL) ShowError(lpszError);

    uart_Close(g_hPort);
}

// The three reads of Read DI on the open port, in their order; each value
// goes to its field at once.  Returns the message for the read that
// failed, or NULL when all three succeeded.
LPCTSTR COrvaneDlg::ReadModule(int nSelector, int nChannels) {
    DWORD dwValue = 0;
    DWORD dwHighLatch = 0;
    DWORD dwLowLatch = 0;

    g_bResult = tolv_ReadDI(g_hPort, nSelector, nChannels, &dwValue);
    if (!g_bResult) return _T("Read DI error");
    ShowValue(IDC_DIVALUE, dwValue);

    g_bResult = tolv_ReadDILatch(g_hPort, nSelector, nChannels, DI_LATCH_HIGH, &dwHighLatch);
    if (!g_bResult) return _T("Read DI High latch error");
    ShowValue(IDC_DIHIGHLATCH, dwHighLatch);

    g_bResult = tolv_ReadDILatch(g_hPort, nSelector, nChannels, DI_LATCH_LOW, &dwLowLatch);
    if (!g_bResult) return _T("Read DI Low latch error");
    ShowValue(IDC_DILOWLATCH, dwLowLatch);

    return NULL;
}

// Clears both DI latches of the module and resets their fields to "0".  A
// clear the module did not confirm is told before the port is closed, and
// leaves the fields as they were.
void COrvaneDlg::ClearDILatch() {
    if (!OpenPort()) {
        ShowError(_T("Open Port Error"));
        return;
    }
    int nAddress = GetDlgItemInt32(IDC_ADDRESS);

    BOOL bCleared = tolv_ClearDILatch(g_hPort, nAddress);
    if (!bCleared) ShowError(_T("Clear DI latch error"));

    uart_Close(g_hPort);

    if (bCleared) {
        SetDlgItemText(IDC_DIHIGHLATCH, _T("0"));
        SetDlgItemText(IDC_DILOWLATCH, _T("0"));
    }
}

// Opens the port named in Com Port at the rate in Baud rate and keeps the
// handle in g_hPort.  A connection string too long for its buffer opens
// nothing: cutting it would open the port at a rate the operator did not
// type.
BOOL COrvaneDlg::OpenPort() {
    TCHAR szPort[PORT_TEXT_SIZE];
    char szConnection[CONNECTION_SIZE];

    GetDlgItemText(IDC_COMPORT, szPort, PORT_TEXT_SIZE);
    int nBaudRate = GetDlgItemInt32(IDC_BAUDRATE);

    if (FAILED(StringCchPrintfA(szConnection, CONNECTION_SIZE, "%ls,%d", szPort, nBaudRate)))
        g_hPort = INVALID_HANDLE_VALUE;
    else
        g_hPort = uart_Open(szConnection);

    return g_hPort != INVALID_HANDLE_VALUE;
}

// The number in a settings field: leading digits after optional spaces and
// sign; anything else reads as 0.
int COrvaneDlg::GetDlgItemInt32(int nID) {
    TCHAR szText[FIELD_TEXT_SIZE];
    memset(szText, 0, sizeof(szText));
    GetDlgItemText(nID, szText, FIELD_TEXT_SIZE);
    return _wtol(szText);
}

// Shows a DI word in hexadecimal: "0x" and lower-case digits, unpadded.
void COrvaneDlg::ShowValue(int nID, DWORD dwValue) {
    TCHAR szText[FIELD_TEXT_SIZE];
    memset(szText, 0, sizeof(szText));
    wsprintfW(szText, _T("0x%lx"), dwValue);
    SetDlgItemText(nID, szText);
}

void COrvaneDlg::ShowError(LPCTSTR lpszMessage) {
    MessageBoxW(NULL, lpszMessage, _T("Orvane"), MB_OK);
}
