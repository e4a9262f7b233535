// OrvaneDlg.h - the main dialog: the serial link settings, the DI values and
// the two commands, Read DI and Clear DI latch.
#ifndef ORVANEDLG_H
#define ORVANEDLG_H

#include "stdafx.h"

#include "resource.h"

class COrvaneDlg : public CDialog {
public:
    explicit COrvaneDlg(CWnd* pParent = NULL);

    enum { IDD = IDD_MAINDLG };

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnReadDI();
    afx_msg void OnClearDILatch();

    DECLARE_MESSAGE_MAP()

private:
    void ReadDI();
    LPCTSTR ReadModule(int nSelector, int nChannels);
    void ClearDILatch();
    BOOL OpenPort();
    int GetDlgItemInt32(int nID);
    void ShowValue(int nID, DWORD dwValue);
    void ShowError(LPCTSTR lpszMessage);

    HICON m_hIcon;
};

#endif  // ORVANEDLG_H
