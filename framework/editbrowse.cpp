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
        field->m_pfnSuper = g_editProc;
        field->RegisterPermanent(hWnd);
        ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(field));
    }
    if (field == nullptr)
        return ::CallWindowProcW(g_editProc, hWnd, message, wParam, lParam);

    return field->DeliverMessage(message, wParam, lParam, [](CWnd* w, UINT m, WPARAM wp, LPARAM lp, bool* handled) {
        return static_cast<CMFCEditBrowseCtrl*>(w)->HandleMessage(m, wp, lp, handled);
    });
}

// The edit control's own processing.
LRESULT CMFCEditBrowseCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::CallWindowProcW(g_editProc, m_hWnd, message, wParam, lParam);
}

// The messages of the button and of the initialisation data; *handled is
// false for everything the edit control handles alone.
LRESULT CMFCEditBrowseCtrl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    switch (message) {
    case WM_MFC_INITCTRL:
        return ApplyInitData(reinterpret_cast<const char*>(lParam), static_cast<size_t>(wParam)) ? TRUE : -1;

    case WM_NCCALCSIZE: {
        // The button takes a square at the right end of the text area.
        LRESULT result = DefWindowProc(message, wParam, lParam);
        if (m_mode != BrowseMode_None) {
            RECT* area = reinterpret_cast<RECT*>(lParam);
            int side = area->bottom - area->top;
            if (side > area->right - area->left)
                side = area->right - area->left;
            area->right -= side;
        }
        return result;
    }
    case WM_NCPAINT: {
        LRESULT result = DefWindowProc(message, wParam, lParam);
        DrawButton();
        return result;
    }
    case WM_ENABLE: {
        LRESULT result = DefWindowProc(message, wParam, lParam);
        DrawButton();
        return result;
    }
    case WM_NCHITTEST: {
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (ButtonHit(at))
            return HTBORDER;
        break;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: {
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (!ButtonHit(at))
            break;
        m_tracking = m_pressed = true;
        ::SetCapture(m_hWnd);
        DrawButton();
        return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
        if (!m_tracking)
            break;
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ::ClientToScreen(m_hWnd, &at);
        bool over = ButtonHit(at);
        if (message == WM_MOUSEMOVE) {
            if (over != m_pressed) {
                m_pressed = over;
                DrawButton();
            }
            return 0;
        }
        ::ReleaseCapture();
        if (over)
            OnBrowse();
        return 0;
    }
    case WM_CAPTURECHANGED:
        if (m_tracking) {
            m_tracking = m_pressed = false;
            DrawButton();
        }
        break;
    default:
        break;
    }
    *handled = false;
    return 0;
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
    if (value == "0") {
        SetMode(BrowseMode_None);
    } else if (value == "2") {
        SetMode(BrowseMode_Folder);
    } else {
        TRACE(L"warning: the folder field supports browse modes 0 and 2 only\n");
        SetMode(BrowseMode_None);
    }
    return TRUE;
}

// Called by the program instead of initialisation data.
void CMFCEditBrowseCtrl::EnableFolderBrowseButton(BOOL bEnable)
{
    SetMode(bEnable ? BrowseMode_Folder : BrowseMode_None);
}

// The frame is recomputed so that the text area makes room for the button.
void CMFCEditBrowseCtrl::SetMode(BrowseMode mode)
{
    m_mode = mode;
    if (m_hWnd != nullptr)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Right of the text area, as high as it and as wide as high.
RECT CMFCEditBrowseCtrl::ButtonRect() const
{
    RECT button{0, 0, 0, 0};
    if (m_mode == BrowseMode_None)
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
    if (m_mode != BrowseMode_Folder)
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
    if (pMsg->message == WM_SYSKEYDOWN && m_mode != BrowseMode_None &&
        (pMsg->wParam == VK_DOWN || pMsg->wParam == VK_RIGHT)) {
        OnBrowse();
        return TRUE;
    }
    return FALSE;
}
