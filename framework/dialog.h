// Dialogs from templates in the program's resources, run modally.
//
// CDialog(nIDTemplate, pParent) names a dialog template; DoModal creates the
// window from it, runs the dialog's own message loop until EndDialog is
// called and returns the result given to EndDialog (-1 when the window could
// not be made or its initialisation failed). The loop offers every queued
// message to PreTranslateMessage of the window it is for and of that
// window's parents first; the dialog's own filter then hands keyboard and
// mouse input to the system's dialog keyboard handling. OnInitDialog applies
// the template's control initialisation data (resource type 240, same id)
// and then the data exchange towards the controls. IDOK and IDCANCEL reach
// OnOK and OnCancel through the dialog's message map.
//
// Data exchange: DoDataExchange(pDX) lists DDX_ calls; UpdateData(FALSE)
// loads the controls from the members, UpdateData(TRUE) saves them back.
#pragma once

#include <vector>

#include "framework/wnd.h"

// Carries the direction of one data exchange and whether a step failed.
class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    // The control's window, or null after marking the exchange failed.
    HWND PrepareCtrl(int nIDC);
    void Fail() { m_bFailed = true; }

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    bool m_bFailed = false;
};

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
// Attaches the control object to the dialog's control on the first exchange.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Attributes
    // False once EndDialog has been called: the window is about to go.
    bool ContinueModal() const { return !m_bEndModal; }

    // Operations
    void EndDialog(int nResult);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    // Called by DDX_Control: the control is detached when the window goes.
    void AddAttachedControl(CWnd* pControl) { m_attached.push_back(pControl); }

    // Overridables
    virtual INT_PTR DoModal();
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Commands the dialog's map does not take go on to the application.
    BOOL OnCmdMsg(UINT nID, int nCode) override;

protected:
    void OnPaint();
    // F1: the help request becomes the command ID_HELP for the main window.
    BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    // A dialog's default processing is its dialog manager's, which runs
    // after the dialog procedure returns; this only records the request.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Implementation
    // Applies the control initialisation data stored under the template's id.
    BOOL ExecuteDlgInit(UINT nIDTemplate);

    DECLARE_MESSAGE_MAP()

private:
    static INT_PTR CALLBACK DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
    void OnNcDestroy();
    void RunModalLoop();
    void CenterWindow();
    HWND ModalOwner() const;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    INT_PTR m_nModalResult = -1;
    bool m_bEndModal = false;
    std::vector<CWnd*> m_attached;
    // Set by DefWindowProc: the message in hand is left to the dialog manager.
    bool* m_pLeftToDialogManager = nullptr;
};

// The dialog base of the program's dialogs.
class CDialogEx : public CDialog {
public:
    explicit CDialogEx(UINT nIDTemplate, CWnd* pParentWnd = nullptr) : CDialog(nIDTemplate, pParentWnd) {}

protected:
    void OnDestroy();

    DECLARE_MESSAGE_MAP()
};
