// afxwin.h - the class library: application, window and dialog classes and
// the message maps that bind control notifications to member handlers.
//
// Each class is a thin layer over the core library's dialog manager
// (winuser.h); what the classes add is the routing of a command through the
// message maps of the object's class and then of its base classes.
#ifndef AFXWIN_H
#define AFXWIN_H

#include <windows.h>

#define afx_msg
#define PASCAL

class CWnd;
class CWinApp;
class CDataExchange;

// ---- Message maps -----------------------------------------------------------

class CCmdTarget;
typedef void (CCmdTarget::*AFX_PMSG)();

// How a map entry's handler is called.
enum AfxSig : UINT_PTR {
    AfxSig_end = 0,  // the entry that ends a map
    AfxSigCmd_v,     // void handler(): a command or a button notification
};

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // WM_COMMAND
    UINT nCode;     // the notification code (BN_CLICKED)
    UINT nID;       // the first control ID of the range
    UINT nLastID;   // the last control ID of the range
    UINT_PTR nSig;  // an AfxSig
    AFX_PMSG pfn;   // the handler
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();  // the base class's map; null for the root
    const AFX_MSGMAP_ENTRY* lpEntries;     // ended by an AfxSig_end entry
};

// clang-format off
// In a class declaration: the class has a message map of its own.
#define DECLARE_MESSAGE_MAP()                          \
protected:                                             \
    static const AFX_MSGMAP* PASCAL GetThisMessageMap(); \
    virtual const AFX_MSGMAP* GetMessageMap() const;

// In the class's source: the map, naming the base class whose map is
// searched after this one.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* PASCAL theClass::GetThisMessageMap() {                        \
        using ThisClass [[maybe_unused]] = theClass;                                \
        using TheBaseClass = baseClass;                                             \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                           \
            {0, 0, 0, 0, AfxSig_end, static_cast<AFX_PMSG>(nullptr)}                \
        };                                                                          \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap,     \
                                              &_messageEntries[0]};                 \
        return &messageMap;                                                         \
    }

// A command from a menu, a key or the dialog manager (IDOK, IDCANCEL).
#define ON_COMMAND(id, memberFxn)                                                  \
    {WM_COMMAND, 0, static_cast<WORD>(id), static_cast<WORD>(id), AfxSigCmd_v,   \
     static_cast<AFX_PMSG>(&ThisClass::memberFxn)},

// A click on push button `id`.
#define ON_BN_CLICKED(id, memberFxn)                                           \
    {WM_COMMAND, BN_CLICKED, static_cast<WORD>(id), static_cast<WORD>(id), AfxSigCmd_v, \
     static_cast<AFX_PMSG>(&ThisClass::memberFxn)},
// clang-format on

// ---- Base classes -------------------------------------------------------------

class CObject {
public:
    virtual ~CObject() = default;

protected:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

// An object that receives commands and routes them through its message maps.
class CCmdTarget : public CObject {
public:
    // Calls the handler of the first entry that matches, searching this
    // class's map and then each base class's.  Returns FALSE when none does.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

    DECLARE_MESSAGE_MAP()
};

// ---- Windows ------------------------------------------------------------------

class CWnd : public CCmdTarget {
public:
    CWnd() = default;

    HWND m_hWnd = nullptr;

    // Copies the text of control `nID` into `lpStr`: at most `nMaxCount` - 1
    // characters, always terminated.  Returns the number of characters stored.
    int GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const;
    // Sets the text of control `nID`.
    void SetDlgItemText(int nID, LPCTSTR lpszString);

    // Sets the window's large (bBigIcon TRUE) or small icon; returns the previous one.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    // Centres the window over `pAlternateOwner`, or the desktop when null.
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    // The desktop window; the object is owned by the class library.
    static CWnd* PASCAL GetDesktopWindow();

    // Binds the object to a window, so that the window's messages reach it,
    // and releases it again.
    BOOL Attach(HWND hWndNew);
    HWND Detach();
    // The object bound to `hWnd`, or null.
    static CWnd* PASCAL FromHandlePermanent(HWND hWnd);

    // Sends a command to the window's handlers: the low word of wParam is the
    // control ID, the high word the notification code.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

protected:
    // Transfers data between the controls and the members bound to them.
    virtual void DoDataExchange(CDataExchange* pDX);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    DECLARE_MESSAGE_MAP()
};

// The object handed to DoDataExchange: which window and in which direction.
class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;  // TRUE: controls to members
    CWnd* m_pDlgWnd;
};

// A modal dialog made from a dialog template in the program's resources.
class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    // Creates the dialog from its template and initialisation data, runs it
    // modally and returns the code it was ended with (-1 when the template
    // cannot be loaded).
    virtual INT_PTR DoModal();

    // Called once the controls exist; the base transfers data to the
    // controls.  TRUE gives the focus to the first tab stop.
    virtual BOOL OnInitDialog();

protected:
    // The caption bar's OK button (IDOK): reads the data back and ends the
    // modal run with IDOK.
    virtual void OnOK();
    // The cancel key (IDCANCEL): ends the modal run with IDCANCEL.
    virtual void OnCancel();
    void EndDialog(int nResult);

    LPCTSTR m_lpszTemplateName;
    CWnd* m_pParentWnd;

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()
};

// ---- Application ----------------------------------------------------------------

class CWinThread : public CCmdTarget {
public:
    CWnd* m_pMainWnd = nullptr;

    virtual BOOL InitInstance() { return FALSE; }
    // Runs the thread's message loop; returns its exit code.
    virtual int Run();
    virtual int ExitInstance() { return 0; }
};

// The application.  A program has exactly one, constructed before WinMain.
class CWinApp : public CWinThread {
public:
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    // Loads an icon group from the program's resources.
    HICON LoadIcon(UINT nIDResource) const;

    HINSTANCE m_hInstance = nullptr;
    LPTSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = 0;
    LPCTSTR m_pszAppName;

    DECLARE_MESSAGE_MAP()
};

// The one application object.
CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();

// The class library's WinMain: sets up the application object, runs its
// InitInstance and, when that succeeds, its message loop.  Returns the
// process's exit code.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);

#endif  // AFXWIN_H
