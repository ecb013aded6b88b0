// The shell manager: the process's one gateway to the system shell's
// dialogs. The program creates one before its first dialog and deletes it
// after the last; the framework's controls reach it through
// AfxGetShellManager (null when there is none).
#pragma once

#include "framework/wnd.h"

class CShellManager : public CObject {
public:
    CShellManager();
    ~CShellManager() override;
    CShellManager(const CShellManager&) = delete;
    CShellManager& operator=(const CShellManager&) = delete;

    // Shows the system's folder browser owned by pWndParent, with
    // initialFolder preselected. TRUE and the chosen folder's path in
    // folder when the user confirms a file-system folder.
    BOOL BrowseForFolder(CString& folder, CWnd* pWndParent, const wchar_t* initialFolder, const wchar_t* title,
                         UINT flags);
};

CShellManager* AfxGetShellManager();
