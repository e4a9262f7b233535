// CWnd: control text, icons and position, each a delegate to the core
// library's dialog manager.
#include <afxwin.h>

#include <map>

namespace {

// The windows that have an object bound to them.
std::map<HWND, CWnd*>& HandleMap() {
    // Built on first use, so it is ready even during static initialisation; the pointers are not
    // owned.
    static std::map<HWND, CWnd*> map;
    return map;
}

}  // namespace

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

int CWnd::GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const {
    return static_cast<int>(::GetDlgItemTextW(m_hWnd, nID, lpStr, nMaxCount));
}

void CWnd::SetDlgItemText(int nID, LPCTSTR lpszString) {
    ::SetDlgItemTextW(m_hWnd, nID, lpszString);
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL,
                                                  reinterpret_cast<LPARAM>(hIcon)));
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    ::CenterWindowOver(m_hWnd, pAlternateOwner ? pAlternateOwner->m_hWnd : nullptr);
}

CWnd* PASCAL CWnd::GetDesktopWindow() {
    // One shared object, its handle refreshed on each call; it is not entered in the handle map,
    // as Attach is not used.
    static CWnd desktop;
    desktop.m_hWnd = ::GetDesktopWindow();
    return &desktop;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

BOOL CWnd::Attach(HWND hWndNew) {
    // An object holds one window at a time: a second Attach fails until Detach clears `m_hWnd`.
    // The Detach in DoModal thus lets the same dialog run again.
    if (!hWndNew || m_hWnd) return FALSE;
    m_hWnd = hWndNew;
    HandleMap()[hWndNew] = this;
    return TRUE;
}

HWND CWnd::Detach() {
    // With nothing bound this changes nothing and returns null, so DoModal can call it even when
    // no window was made.
    const HWND hWnd = m_hWnd;
    if (hWnd) HandleMap().erase(hWnd);
    m_hWnd = nullptr;
    return hWnd;
}

CWnd* PASCAL CWnd::FromHandlePermanent(HWND hWnd) {
    // Unlike operator[], find adds no null entry for an unknown handle.
    const auto it = HandleMap().find(hWnd);
    return it == HandleMap().end() ? nullptr : it->second;
}
