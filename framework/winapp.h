// The application object and the program's entry routine.
//
// A program defines one static object of a class derived from CWinApp. Its
// construction makes it the current application (AfxGetApp). The entry
// routine (wWinMain, in this library) finds it, calls InitInstance once and,
// when that returns FALSE, destroys a main window that m_pMainWnd still
// names, calls ExitInstance and ends with its result; otherwise it runs the
// application's message loop (Run) first.
//
// Also here: the application message box (AfxMessageBox), the control
// container switch and the icon loader.
#pragma once

#include "framework/wnd.h"

// The command of a help request (F1).
const UINT ID_HELP = 0xE146;
// m_dwRestartManagerSupportFlags: the system may restart the program.
const DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;

class CWinThread : public CCmdTarget {
public:
    CWnd* m_pMainWnd = nullptr;
};

class CWinApp : public CWinThread {
public:
    explicit CWinApp(const wchar_t* lpszAppName = nullptr);
    ~CWinApp() override;

    // Attributes
    HINSTANCE m_hInstance = nullptr;
    DWORD m_dwRestartManagerSupportFlags = 0;
    CString m_strAppName;       // the executable's name without extension unless given

    // Operations
    // Settings would be kept in the registry under this key; the program
    // keeps none, so nothing is done with it.
    void SetRegistryKey(const wchar_t* lpszRegistryKey);
    // An icon of the program's resources at the system's standard icon size.
    HICON LoadIcon(UINT nIDResource) const;
    // The application's message box: the program's name as caption; an OK
    // box without an icon of its own gets the warning icon.
    int DoMessageBox(const wchar_t* lpszPrompt, UINT nType, UINT nIDPrompt);

    // Overridables
    // Registers the program with the system's restart manager when asked to.
    virtual BOOL InitInstance();
    // The message loop of programs that keep running after InitInstance.
    virtual int Run();
    virtual int ExitInstance();

    // Implementation
    // The help command; the program has no help content of its own.
    void OnHelp();

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
int AfxMessageBox(const wchar_t* lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// Enables the container for ActiveX controls in dialogs. The framework's
// own controls do not need it; dialogs with ActiveX controls are not
// supported, so this does nothing.
void AfxEnableControlContainer();
// A string of the program's string table; FALSE (and text empty) when missing.
BOOL AfxLoadString(UINT nID, CString& text);
