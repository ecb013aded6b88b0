// Definitions of CMFCEditBrowseCtrl and the registration of its class.
#include "framework/editbrowse.h"

#include <shlobj.h>

#include <cstring>
#include <string>

#include "framework/shell.h"
#include "framework/visualmgr.h"

namespace {

const wchar_t kEditBrowseClass[] = L"MfcEditBrowse";
WNDPROC g_editProc = nullptr;  // the system edit control's procedure

}  // namespace

// The folder field's class is the system edit class with our procedure in
// front of it.
void AfxRegisterFrameworkControls()
{
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (!::GetClassInfoExW(nullptr, L"Edit", &wc)) {
        TRACE(L"error: the system edit control class is not available\n");
        return;
    }
    g_editProc = wc.lpfnWndProc;
    wc.lpfnWndProc = &CMFCEditBrowseCtrl::WindowProcOfClass;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kEditBrowseClass;
    wc.style &= ~CS_GLOBALCLASS;
    if (!::RegisterClassExW(&wc)) {
        TRACE(L"error: the window class MfcEditBrowse could not be registered\n");
        return;
    }
    registered = true;
}

// The window procedure of "MfcEditBrowse": the object is made with the
// window and goes with it; everything it does not handle is the edit
// control's. No C++ exception may leave it into the system's code.
LRESULT CALLBACK CMFCEditBrowseCtrl::WindowProcOfClass(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* field = reinterpret_cast<CMFCEditBrowseCtrl*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (field == nullptr && message == WM_NCCREATE) {
        field = new CMFCEditBrowseCtrl;
        field->RegisterPermanent(hWnd);
        ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(field));
    }
    if (field == nullptr)
        return ::CallWindowProcW(g_editProc, hWnd, message, wParam, lParam);

    LRESULT result;
    try {
        result = field->WindowProc(message, wParam, lParam);
    } catch (...) {
        TRACE(L"error: exception in a window procedure, message 0x%04X\n", message);
        result = field->DefWindowProc(message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
        field->ReleaseWindow();
    }
    return result;
}

BEGIN_MESSAGE_MAP(CMFCEditBrowseCtrl, CWnd)
    ON_MESSAGE(WM_MFC_INITCTRL, &CMFCEditBrowseCtrl::OnInitControl)
    ON_MESSAGE(WM_NCCALCSIZE, &CMFCEditBrowseCtrl::OnNcCalcSize)
    ON_WM_NCPAINT()
    ON_WM_ENABLE()
    ON_WM_NCHITTEST()
    ON_WM_NCLBUTTONDOWN()
    ON_WM_NCLBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

// Called for every message the field's map leaves, and by Default().
LRESULT CMFCEditBrowseCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::CallWindowProcW(g_editProc, m_hWnd, message, wParam, lParam);
}

// WM_MFC_INITCTRL: the dialog's initialisation data for the field.
LRESULT CMFCEditBrowseCtrl::OnInitControl(WPARAM wParam, LPARAM lParam)
{
    return ApplyInitData(reinterpret_cast<const char*>(lParam), static_cast<size_t>(wParam)) ? TRUE : -1;
}

// WM_NCCALCSIZE: the button takes a square at the right end of the text area.
LRESULT CMFCEditBrowseCtrl::OnNcCalcSize(WPARAM, LPARAM lParam)
{
    LRESULT result = Default();
    if (m_hasButton) {
        RECT* area = reinterpret_cast<RECT*>(lParam);
        int side = area->bottom - area->top;
        if (side > area->right - area->left)
            side = area->right - area->left;
        area->right -= side;
    }
    return result;
}

// WM_NCPAINT: the button goes over the frame the edit control has painted.
void CMFCEditBrowseCtrl::OnNcPaint()
{
    Default();
    DrawButton();
}

// WM_ENABLE: the button follows the field's state.
void CMFCEditBrowseCtrl::OnEnable(BOOL)
{
    Default();
    DrawButton();
}

// WM_NCHITTEST: the button is part of the frame, so that its clicks arrive
// as non-client messages.
LRESULT CMFCEditBrowseCtrl::OnNcHitTest(POINT point)
{
    return ButtonHit(point) ? HTBORDER : Default();
}

// WM_NCLBUTTONDOWN: a press on the button starts tracking the mouse.
void CMFCEditBrowseCtrl::OnNcLButtonDown(UINT, POINT point)
{
    if (!ButtonHit(point)) {
        Default();
        return;
    }
    m_tracking = m_pressed = true;
    ::SetCapture(m_hWnd);
    DrawButton();
}

// WM_NCLBUTTONDBLCLK: the second click of a double click presses the button
// again.
void CMFCEditBrowseCtrl::OnNcLButtonDblClk(UINT nHitTest, POINT point)
{
    OnNcLButtonDown(nHitTest, point);
}

// WM_MOUSEMOVE: while tracking, the button looks pressed only with the
// pointer over it.
void CMFCEditBrowseCtrl::OnMouseMove(UINT, POINT point)
{
    if (!m_tracking) {
        Default();
        return;
    }
    bool over = ButtonHitFromClient(point);
    if (over != m_pressed) {
        m_pressed = over;
        DrawButton();
    }
}

// WM_LBUTTONUP: a release over the button is its click.
void CMFCEditBrowseCtrl::OnLButtonUp(UINT, POINT point)
{
    if (!m_tracking) {
        Default();
        return;
    }
    bool over = ButtonHitFromClient(point);
    ::ReleaseCapture();
    if (over)
        OnBrowse();
}

// WM_CAPTURECHANGED: tracking ends however the capture was lost.
void CMFCEditBrowseCtrl::OnCaptureChanged(CWnd*)
{
    if (m_tracking) {
        m_tracking = m_pressed = false;
        DrawButton();
    }
    Default();
}

// The data is "<MFCEditBrowse_Mode>n</MFCEditBrowse_Mode>"; other tags are
// left alone.
BOOL CMFCEditBrowseCtrl::ApplyInitData(const char* data, size_t length)
{
    static const char open[] = "<MFCEditBrowse_Mode>";
    static const char close[] = "</MFCEditBrowse_Mode>";
    std::string text(data, length);
    size_t begin = text.find(open);
    if (begin == std::string::npos)
        return TRUE;
    begin += sizeof open - 1;
    size_t end = text.find(close, begin);
    if (end == std::string::npos)
        return FALSE;
    std::string value = text.substr(begin, end - begin);
    if (value != "0" && value != "2")
        TRACE(L"warning: the folder field supports browse modes 0 and 2 only\n");
    ShowButton(value == "2");
    return TRUE;
}

// The frame is recomputed so that the text area makes room for the button.
void CMFCEditBrowseCtrl::ShowButton(bool show)
{
    m_hasButton = show;
    if (m_hWnd != nullptr)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Right of the text area, as high as it and as wide as high.
RECT CMFCEditBrowseCtrl::ButtonRect() const
{
    RECT button{0, 0, 0, 0};
    if (!m_hasButton)
        return button;
    RECT window, client;
    ::GetWindowRect(m_hWnd, &window);
    ::GetClientRect(m_hWnd, &client);
    POINT origin{0, 0};
    ::ClientToScreen(m_hWnd, &origin);
    button.left = origin.x - window.left + client.right;
    button.top = origin.y - window.top;
    button.bottom = button.top + client.bottom;
    button.right = button.left + client.bottom;
    if (button.right > window.right - window.left)
        button.right = window.right - window.left;
    return button;
}

// Called by the mouse messages with the pointer in screen coordinates.
bool CMFCEditBrowseCtrl::ButtonHit(POINT screenPoint) const
{
    RECT button = ButtonRect();
    if (button.right <= button.left)
        return false;
    RECT window;
    ::GetWindowRect(m_hWnd, &window);
    POINT at{screenPoint.x - window.left, screenPoint.y - window.top};
    return ::PtInRect(&button, at) != FALSE;
}

// Called by the mouse messages that carry the pointer in client coordinates.
bool CMFCEditBrowseCtrl::ButtonHitFromClient(POINT clientPoint) const
{
    ::ClientToScreen(m_hWnd, &clientPoint);
    return ButtonHit(clientPoint);
}

// Called after the frame is painted and whenever the button's state changes.
void CMFCEditBrowseCtrl::DrawButton()
{
    RECT button = ButtonRect();
    if (button.right <= button.left)
        return;
    HDC dc = ::GetWindowDC(m_hWnd);
    CMFCVisualManager::GetInstance()->OnDrawBrowseButton(dc, button, m_hWnd, m_pressed, ::IsWindowEnabled(m_hWnd) != FALSE);
    ::ReleaseDC(m_hWnd, dc);
}

// Called by a click on the button and by Alt+Down / Alt+Right.
void CMFCEditBrowseCtrl::OnBrowse()
{
    if (!m_hasButton)
        return;
    CShellManager* shell = AfxGetShellManager();
    if (shell == nullptr) {
        TRACE(L"error: folder browsing needs the shell manager\n");
        return;
    }
    CString current;
    GetWindowText(current);
    CString chosen;
    if (shell->BrowseForFolder(chosen, this, current, L"", BIF_RETURNONLYFSDIRS) && chosen != current) {
        SetWindowText(chosen);
        ::SendMessageW(m_hWnd, EM_SETMODIFY, TRUE, 0);
    }
    SetFocus();
}

// The field keeps its browse keys for itself; every other key goes on.
BOOL CMFCEditBrowseCtrl::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_SYSKEYDOWN && m_hasButton &&
        (pMsg->wParam == VK_DOWN || pMsg->wParam == VK_RIGHT)) {
        OnBrowse();
        return TRUE;
    }
    return FALSE;
}
