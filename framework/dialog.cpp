// Definitions of CDialog, CDialogEx, the modal loop and data exchange.
#include "framework/dialog.h"

#include <cstring>

#include "framework/editbrowse.h"
#include "framework/winapp.h"

namespace {

// Resource type of a dialog's control initialisation data.
const WORD kDlgInitResourceType = 240;

HINSTANCE ResourceHandle()
{
    return ::GetModuleHandleW(nullptr);
}

bool IsInputMessage(UINT message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

// Dialog messages whose result the dialog procedure returns itself instead
// of through DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message)
{
    switch (message) {
    case WM_CHARTOITEM:
    case WM_COMPAREITEM:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case WM_VKEYTOITEM:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Called by each DDX_ routine for its control.
HWND CDataExchange::PrepareCtrl(int nIDC)
{
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
    if (control == nullptr) {
        TRACE(L"error: data exchange with control %d, which the dialog does not have\n", nIDC);
        Fail();
    }
    return control;
}

// Called from DoDataExchange: the control's text and the member.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND control = pDX->PrepareCtrl(nIDC);
    if (control == nullptr)
        return;
    if (pDX->m_bSaveAndValidate)
        CWnd::FromHandle(control)->GetWindowText(value);
    else
        ::SetWindowTextW(control, value);
}

// Called from DoDataExchange: binds a control object to its window once.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (rControl.m_hWnd != nullptr)
        return;
    HWND control = pDX->PrepareCtrl(nIDC);
    if (control == nullptr)
        return;
    if (!rControl.Attach(control)) {
        pDX->Fail();
        return;
    }
    if (CDialog* dialog = dynamic_cast<CDialog*>(pDX->m_pDlgWnd))
        dialog->AddAttachedControl(&rControl);
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
    ON_WM_NCDESTROY()
    ON_WM_HELPINFO()
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

// Called when the object goes; its window, if any, is already destroyed.
CDialog::~CDialog()
{
    ASSERT(m_hWnd == nullptr);
}

// The owner of a modal run: the given parent, else the application's main
// window when it is another window that exists, each taken at its top level.
HWND CDialog::ModalOwner() const
{
    HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    if (owner == nullptr) {
        CWnd* main = AfxGetMainWnd();
        if (main != nullptr && main != this)
            owner = main->m_hWnd;
    }
    while (owner != nullptr && (::GetWindowLongW(owner, GWL_STYLE) & WS_CHILD) != 0)
        owner = ::GetParent(owner);
    return owner;
}

// Called by the program to run the dialog; returns what EndDialog was given.
INT_PTR CDialog::DoModal()
{
    AfxRegisterFrameworkControls();
    HINSTANCE instance = ResourceHandle();
    HRSRC resource = ::FindResourceW(instance, MAKEINTRESOURCEW(m_nIDTemplate), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    HGLOBAL loaded = resource != nullptr ? ::LoadResource(instance, resource) : nullptr;
    const DLGTEMPLATE* dialogTemplate = loaded != nullptr ? static_cast<const DLGTEMPLATE*>(::LockResource(loaded)) : nullptr;
    if (dialogTemplate == nullptr) {
        TRACE(L"error: dialog template %u is missing\n", m_nIDTemplate);
        return -1;
    }

    HWND owner = ModalOwner();
    bool reenableOwner = false;
    if (owner != nullptr && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        reenableOwner = true;
    }

    m_nModalResult = -1;
    m_bEndModal = false;
    HWND dialog = ::CreateDialogIndirectParamW(instance, dialogTemplate, owner, &CDialog::DialogProc,
                                               reinterpret_cast<LPARAM>(this));
    if (dialog != nullptr && !m_bEndModal)
        RunModalLoop();
    if (dialog == nullptr)
        TRACE(L"error: the window of dialog %u could not be created\n", m_nIDTemplate);

    // The owner is enabled before the dialog goes, so that the activation
    // passes to it and not to another program's window.
    if (reenableOwner)
        ::EnableWindow(owner, TRUE);
    if (dialog != nullptr) {
        if (owner != nullptr && ::GetActiveWindow() == dialog)
            ::SetActiveWindow(owner);
        ::DestroyWindow(dialog);
    }
    return m_nModalResult;
}

// The modal loop: ends when EndDialog has been called.
void CDialog::RunModalLoop()
{
    if ((::GetWindowLongW(m_hWnd, GWL_STYLE) & WS_VISIBLE) == 0)
        ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    MSG msg;
    while (!m_bEndModal) {
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // A quit request belongs to the outermost loop; keep it for it.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            m_nModalResult = -1;
            break;
        }
        if (got == -1)
            break;
        if (!WalkPreTranslateTree(nullptr, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

// Called by the program or by OnOK/OnCancel; the loop ends after the
// message in hand.
void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    m_bEndModal = true;
    if (m_hWnd != nullptr)
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

// Keyboard and mouse input for this dialog goes to the system's dialog
// keyboard handling (tab order, default button, mnemonics).
BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
    if (m_hWnd == nullptr || !IsInputMessage(pMsg->message))
        return FALSE;
    if (pMsg->hwnd != m_hWnd && !::IsChild(m_hWnd, pMsg->hwnd))
        return FALSE;
    return ::IsDialogMessageW(m_hWnd, pMsg);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode)
{
    if (CWnd::OnCmdMsg(nID, nCode))
        return TRUE;
    // Only plain commands go on, not control notifications or system ids.
    if (nCode != 0 || nID == 0 || nID >= 0xF000)
        return FALSE;
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->OnCmdMsg(nID, nCode);
}

// Called once the window and its controls exist.
BOOL CDialog::OnInitDialog()
{
    if (!ExecuteDlgInit(m_nIDTemplate) || !UpdateData(FALSE)) {
        TRACE(L"warning: initialisation of dialog %u failed\n", m_nIDTemplate);
        EndDialog(-1);
        return FALSE;
    }
    return TRUE;
}

// IDOK: saves the controls into the members, then ends with IDOK.
void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

// IDCANCEL (the cancel button, Escape, the close box): ends with IDCANCEL.
void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

// WM_PAINT of a dialog: the dialog manager paints it.
void CDialog::OnPaint()
{
    Default();
}

// Called by the initialisation (towards the controls) and by OnOK (back).
BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange exchange(this, bSaveAndValidate);
    DoDataExchange(&exchange);
    return exchange.m_bFailed ? FALSE : TRUE;
}

// Each entry: control id (16 bits), message (16 bits), data length (32
// bits), data; a zero id ends the list. A template without such data has
// nothing to apply.
BOOL CDialog::ExecuteDlgInit(UINT nIDTemplate)
{
    HINSTANCE instance = ResourceHandle();
    HRSRC resource = ::FindResourceW(instance, MAKEINTRESOURCEW(nIDTemplate), MAKEINTRESOURCEW(kDlgInitResourceType));
    if (resource == nullptr)
        return TRUE;
    HGLOBAL loaded = ::LoadResource(instance, resource);
    const BYTE* at = loaded != nullptr ? static_cast<const BYTE*>(::LockResource(loaded)) : nullptr;
    if (at == nullptr)
        return FALSE;
    const BYTE* end = at + ::SizeofResource(instance, resource);
    while (end - at >= 2) {
        WORD controlId, message;
        DWORD length;
        std::memcpy(&controlId, at, 2);
        if (controlId == 0)
            return TRUE;
        if (end - at < 8)
            return FALSE;
        std::memcpy(&message, at + 2, 2);
        std::memcpy(&length, at + 4, 4);
        at += 8;
        if (static_cast<DWORD>(end - at) < length)
            return FALSE;
        HWND control = ::GetDlgItem(m_hWnd, controlId);
        if (control == nullptr || message != WM_MFC_INITCTRL) {
            TRACE(L"error: initialisation data for control %u (message 0x%04X) cannot be applied\n", controlId, message);
            return FALSE;
        }
        if (::SendMessageW(control, message, length, reinterpret_cast<LPARAM>(at)) == -1)
            return FALSE;
        at += length;
    }
    return TRUE;
}

// Centres the dialog over its owner, or in the work area of the primary
// screen when it has no visible owner, and keeps it inside that work area.
void CDialog::CenterWindow()
{
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    bool overOwner = owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    HMONITOR screen = owner != nullptr ? ::MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY)
                                       : ::MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY);
    ::GetMonitorInfoW(screen, &monitor);
    RECT work = monitor.rcWork;
    RECT area = work;
    if (overOwner)
        ::GetWindowRect(owner, &area);

    RECT self;
    ::GetWindowRect(m_hWnd, &self);
    int width = self.right - self.left, height = self.bottom - self.top;
    int x = (area.left + area.right) / 2 - width / 2;
    int y = (area.top + area.bottom) / 2 - height / 2;
    if (x + width > work.right)
        x = work.right - width;
    if (x < work.left)
        x = work.left;
    if (y + height > work.bottom)
        y = work.bottom - height;
    if (y < work.top)
        y = work.top;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// WM_INITDIALOG: the program's initialisation, then the placement that a
// template without an alignment style leaves to the framework.
LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM)
{
    RECT before, after;
    ::GetWindowRect(m_hWnd, &before);
    BOOL result = OnInitDialog();
    if (m_hWnd == nullptr)
        return result;
    ::GetWindowRect(m_hWnd, &after);
    LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
    if (std::memcmp(&before, &after, sizeof before) == 0 && (style & (DS_ABSALIGN | DS_CENTER | DS_CENTERMOUSE)) == 0)
        CenterWindow();
    return result;
}

// WM_NCDESTROY: the window is going; the controls let it go, and a main
// window that goes ends the program's message loop.
void CDialog::OnNcDestroy()
{
    for (CWnd* control : m_attached)
        control->Detach();
    m_attached.clear();
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
        ::PostQuitMessage(0);
    }
    Default();
}

// WM_HELP, when the program's own map does not take it.
BOOL CDialog::OnHelpInfo(HELPINFO*)
{
    CWnd* main = AfxGetMainWnd();
    if (main != nullptr && main->m_hWnd != nullptr)
        ::SendMessageW(main->m_hWnd, WM_COMMAND, ID_HELP, 0);
    return TRUE;
}

// Called for every message the dialog's map leaves, and by Default().
LRESULT CDialog::DefWindowProc(UINT, WPARAM, LPARAM)
{
    if (m_pLeftToDialogManager != nullptr)
        *m_pLeftToDialogManager = true;
    return 0;
}

// The dialog procedure of every framework dialog: finds the object (handed
// over with WM_INITDIALOG, then kept in DWLP_USER) and hands the message to
// WindowProc. Returning FALSE leaves a message to the dialog manager. No C++
// exception may leave it into the system's code.
INT_PTR CALLBACK CDialog::DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    CDialog* dialog;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialog*>(lParam);
        ::SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
        dialog->RegisterPermanent(hDlg);
    } else {
        dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(hDlg, DWLP_USER));
    }
    if (dialog == nullptr || dialog->m_hWnd != hDlg)
        return FALSE;

    bool leftToDialogManager = false;
    bool* outer = dialog->m_pLeftToDialogManager;
    dialog->m_pLeftToDialogManager = &leftToDialogManager;
    LRESULT result = 0;
    try {
        result = dialog->WindowProc(message, wParam, lParam);
    } catch (...) {
        TRACE(L"error: exception in dialog %u, message 0x%04X; the dialog ends\n", dialog->m_nIDTemplate, message);
        dialog->EndDialog(-1);
        leftToDialogManager = true;
    }
    dialog->m_pLeftToDialogManager = outer;

    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hDlg, DWLP_USER, 0);
        dialog->ReleaseWindow();
    }
    if (leftToDialogManager)
        return FALSE;
    if (ReturnsResultDirectly(message))
        return static_cast<INT_PTR>(result);
    ::SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, result);
    return TRUE;
}

// WM_DESTROY of the program's dialogs: the system's processing.
void CDialogEx::OnDestroy()
{
    CDialog::OnDestroy();
}
