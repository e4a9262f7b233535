// CDialog: a modal dialog from a template.  DoModal hands the template to
// the dialog manager with a dialog procedure that attaches the window to
// the object and passes its commands to the message maps.
#include <afxwin.h>

// clang-format off
BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()
// clang-format on

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCE(nIDTemplate)), m_pParentWnd(pParentWnd) {}

INT_PTR CDialog::DoModal() {
    const HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    const INT_PTR result = ::DialogBoxParamW(AfxGetResourceHandle(), m_lpszTemplateName, parent,
                                             &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    Detach();  // the window is gone once the modal run has ended
    return result;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int nResult) {
    ::EndDialog(m_hWnd, nResult);
}

// The dialog procedure of every CDialog: WM_INITDIALOG carries the object,
// which stays bound to its window until DoModal returns.
INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<CDialog*>(lParam);
        dialog->Attach(hWnd);
        return dialog->OnInitDialog();
    }
    CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
    if (wnd && message == WM_COMMAND) return wnd->OnCommand(wParam, lParam);
    return FALSE;
}
