// Definitions of CWinApp, the entry routine and the application helpers.
#include "framework/winapp.h"

namespace {

CWinApp* g_app = nullptr;

// The executable's file name without folder and extension.
CString ModuleBaseName()
{
    wchar_t path[MAX_PATH] = L"";
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    CString name(path);
    int slash = name.ReverseFind(L'\\');
    if (slash >= 0)
        name = name.Mid(slash + 1);
    int dot = name.ReverseFind(L'.');
    if (dot > 0)
        name = name.Left(dot);
    return name;
}

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

// Runs during static initialisation, before the entry routine.
CWinApp::CWinApp(const wchar_t* lpszAppName)
{
    ASSERT(g_app == nullptr);
    g_app = this;
    m_hInstance = ::GetModuleHandleW(nullptr);
    m_strAppName = lpszAppName != nullptr ? CString(lpszAppName) : ModuleBaseName();
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

// The application object, from its construction on.
CWinApp* AfxGetApp()
{
    return g_app;
}

// The main window, while the program names one.
CWnd* AfxGetMainWnd()
{
    return g_app != nullptr ? g_app->m_pMainWnd : nullptr;
}

// Called by the program's InitInstance as its base initialisation.
BOOL CWinApp::InitInstance()
{
    if (m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART) {
        HRESULT registered = ::RegisterApplicationRestart(L"", 0);
        if (FAILED(registered))
            TRACE(L"warning: registration with the restart manager failed (0x%08lX)\n", static_cast<unsigned long>(registered));
    }
    return TRUE;
}

// Called by the entry routine when InitInstance returned TRUE.
int CWinApp::Run()
{
    MSG msg{};
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!CWnd::WalkPreTranslateTree(nullptr, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    return ExitInstance();
}

// Called by the entry routine last; its result is the exit code.
int CWinApp::ExitInstance()
{
    return 0;
}

// Called at start-up.
void CWinApp::SetRegistryKey(const wchar_t*) {}

// A shared handle, never to be destroyed.
HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return ::LoadIconW(m_hInstance, MAKEINTRESOURCEW(nIDResource));
}

// Owned by the main window when it exists, so that the box is modal to it.
int CWinApp::DoMessageBox(const wchar_t* lpszPrompt, UINT nType, UINT)
{
    if ((nType & MB_ICONMASK) == 0 && ((nType & MB_TYPEMASK) == MB_OK || (nType & MB_TYPEMASK) == MB_OKCANCEL))
        nType |= MB_ICONWARNING;
    HWND owner = nullptr;
    if (m_pMainWnd != nullptr && ::IsWindow(m_pMainWnd->m_hWnd))
        owner = m_pMainWnd->m_hWnd;
    else
        owner = ::GetActiveWindow();
    return ::MessageBoxW(owner, lpszPrompt, m_strAppName, nType);
}

// ID_HELP, handed on by the main window; it only notes the request.
void CWinApp::OnHelp()
{
    TRACE(L"help requested; the program has no help content\n");
}

// The message box of the application, see CWinApp::DoMessageBox.
int AfxMessageBox(const wchar_t* lpszText, UINT nType, UINT nIDHelp)
{
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return ::MessageBoxW(::GetActiveWindow(), lpszText, nullptr, nType);
    return app->DoMessageBox(lpszText, nType, nIDHelp);
}

// Called at start-up.
void AfxEnableControlContainer() {}

// Called where the program needs a text of its string table.
BOOL AfxLoadString(UINT nID, CString& text)
{
    const wchar_t* resource = nullptr;
    int length = ::LoadStringW(::GetModuleHandleW(nullptr), nID, reinterpret_cast<LPWSTR>(&resource), 0);
    text = length > 0 ? CString(resource, length) : CString();
    return length > 0;
}

// The program's entry routine: the application object was constructed by
// static initialisation. No C++ exception leaves it.
int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int)
{
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        TRACE(L"error: the program defines no application object\n");
        return -1;
    }
    int result = -1;
    try {
        app->m_hInstance = hInstance;
        if (!app->InitInstance()) {
            if (app->m_pMainWnd != nullptr && app->m_pMainWnd->m_hWnd != nullptr)
                app->m_pMainWnd->DestroyWindow();
            result = app->ExitInstance();
        } else {
            result = app->Run();
        }
    } catch (...) {
        TRACE(L"error: exception in the application; the program ends\n");
    }
    return result;
}
