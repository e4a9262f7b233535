// missing_dialog: a program whose application runs a dialog that is not in
// its resources, linked with the process entry of `orvane`.  It shows that
// a failure of the core reaches the process as one line on standard error
// and a non-zero exit, although the program's code ends as usual.  Built
// once with the program's resources (the dialog is missing) and once with
// none (the resources cannot be read).
#include <afxwin.h>

namespace {

constexpr UINT kNoSuchDialog = 999;

class CMissingDialogApp : public CWinApp {
public:
    BOOL InitInstance() override {
        CDialog dlg(kNoSuchDialog);
        dlg.DoModal();
        return FALSE;
    }
};

CMissingDialogApp theApp;

}  // namespace
