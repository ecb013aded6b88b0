// The application object and the program's start-up.
#include "app/Kestravane.h"

#include <commctrl.h>

#include "app/KestravaneDlg.h"

BEGIN_MESSAGE_MAP(CKestravaneApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

// The system may restart the program; nothing else of the restart manager
// (recovery, autosave, reopening files) is asked for.
CKestravaneApp::CKestravaneApp()
{
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

// The one application object, found by the framework's entry routine.
CKestravaneApp theApp;

// Runs the main dialog and returns FALSE, so that the program ends without
// a message loop of its own.
BOOL CKestravaneApp::InitInstance()
{
    // The common controls of the main dialog, the progress bar among them.
    INITCOMMONCONTROLSEX InitCtrls;
    InitCtrls.dwSize = sizeof(InitCtrls);
    InitCtrls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&InitCtrls);

    CWinApp::InitInstance();

    AfxEnableControlContainer();

    // The folder field's folder browser needs the shell manager for as long
    // as the dialog exists.
    CShellManager* pShellManager = new CShellManager;

    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));

    SetRegistryKey(L"应用程序向导生成的本地应用程序");

    CKestravaneDlg dlg;
    m_pMainWnd = &dlg;
    INT_PTR nResponse = dlg.DoModal();
    // The dialog ends with IDCANCEL through "退出" or the close box; that
    // needs nothing. -1 means it could not be created or initialised.
    if (nResponse == -1) {
        TRACE(L"警告: 对话框创建失败，应用程序将意外终止。\n");
        TRACE(L"警告: 如果您在对话框上使用 MFC 控件，则无法 #define _AFX_NO_MFC_CONTROLS_IN_DIALOGS。\n");
        // The dialog object goes when this function returns; the entry
        // routine must not find it named as the main window afterwards.
        m_pMainWnd = nullptr;
    }

    if (pShellManager != nullptr) {
        delete pShellManager;
    }

    ControlBarCleanUp();

    return FALSE;
}
