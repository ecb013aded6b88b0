// Definitions of CShellManager.
#include "framework/shell.h"

#include <shlobj.h>

namespace {

CShellManager* g_shellManager = nullptr;

// Selects the initial folder once the browser is up.
int CALLBACK BrowseCallback(HWND hWnd, UINT message, LPARAM, LPARAM data)
{
    if (message == BFFM_INITIALIZED && data != 0)
        ::SendMessageW(hWnd, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

}  // namespace

// Called by the folder field when it browses.
CShellManager* AfxGetShellManager()
{
    return g_shellManager;
}

// A second shell manager in one process is a programming error.
CShellManager::CShellManager()
{
    ASSERT(g_shellManager == nullptr);
    if (g_shellManager == nullptr)
        g_shellManager = this;
}

// Called at the end of the start-up, after the dialog is gone.
CShellManager::~CShellManager()
{
    if (g_shellManager == this)
        g_shellManager = nullptr;
}

// Called by the folder field's browse button; runs the browser's own modal
// loop, with COM initialised for it on this thread.
BOOL CShellManager::BrowseForFolder(CString& folder, CWnd* pWndParent, const wchar_t* initialFolder,
                                    const wchar_t* title, UINT flags)
{
    HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t display[MAX_PATH] = L"";
    BROWSEINFOW info{};
    info.hwndOwner = pWndParent != nullptr ? pWndParent->m_hWnd : nullptr;
    info.pszDisplayName = display;
    info.lpszTitle = title;
    info.ulFlags = flags;
    info.lpfn = &BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(initialFolder != nullptr && *initialFolder ? initialFolder : nullptr);
    PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&info);
    BOOL ok = FALSE;
    if (chosen != nullptr) {
        wchar_t path[MAX_PATH] = L"";
        if (::SHGetPathFromIDListW(chosen, path)) {
            folder = path;
            ok = TRUE;
        }
        ::CoTaskMemFree(chosen);
    }
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return ok;
}
