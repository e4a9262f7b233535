// AfxWinMain and the platform's WinMain, which hands over to it.
#include <afxwin.h>

int AfxWinMain(HINSTANCE hInstance, HINSTANCE, LPTSTR lpCmdLine, int nCmdShow) {
    CWinApp* app = AfxGetApp();
    // The application object registers itself when it is constructed, so null means that none
    // exists.
    if (!app) return -1;
    app->m_hInstance = hInstance;
    app->m_lpCmdLine = lpCmdLine;
    app->m_nCmdShow = nCmdShow;
    // The base Run ends in ExitInstance itself; a failed start skips Run and takes the exit code
    // here.
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}

extern "C" int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow) {
    return AfxWinMain(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
}
