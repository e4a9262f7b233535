// resource.h - the IDs of the program's resources.
#ifndef RESOURCE_H
#define RESOURCE_H

// Dialogs and icons
#define IDD_MAINDLG 102
#define IDI_APPICON 128

// Controls of the main dialog
#define IDC_COMPORT 1000
#define IDC_ADDRESS 1001
#define IDC_BAUDRATE 1002
#define IDC_TOTALCH 1003
#define IDC_DIVALUE 1004
#define IDC_DIHIGHLATCH 1005
#define IDC_DILOWLATCH 1006
#define IDC_READDI 1007
#define IDC_CLEARDILATCH 1008

// The OK button in a dialog's caption bar (a Windows CE extended style).
#ifndef WS_EX_CAPTIONOKBTN
#define WS_EX_CAPTIONOKBTN 0x80000000L
#endif

#endif  // RESOURCE_H
