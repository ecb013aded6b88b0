// Definitions of CWnd: the permanent and temporary objects, the message
// dispatch and the thin forwards to the system.
#include "framework/wnd.h"

#include <memory>
#include <unordered_map>

namespace {

// Windows of this thread that have an object of their own.
std::unordered_map<HWND, CWnd*>& PermanentMap()
{
    static std::unordered_map<HWND, CWnd*> map;
    return map;
}

// Wrappers made by FromHandle for windows without an object; a wrapper is
// dropped when its window is gone.
std::unordered_map<HWND, std::unique_ptr<CWnd>>& TemporaryMap()
{
    static std::unordered_map<HWND, std::unique_ptr<CWnd>> map;
    return map;
}

void DropDeadTemporaries()
{
    auto& map = TemporaryMap();
    for (auto it = map.begin(); it != map.end();) {
        if (!::IsWindow(it->first))
            it = map.erase(it);
        else
            ++it;
    }
}

}  // namespace

// Windows have no entries of their own; their map leads to the root.
const AFX_MSGMAP* CWnd::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const
{
    return GetThisMessageMap();
}

// Called when an object goes: a window that still names it forgets it.
CWnd::~CWnd()
{
    if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this)
        UnregisterPermanent();
}

// Called by the modal loop and by FromHandle.
CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    auto& map = PermanentMap();
    auto it = map.find(hWnd);
    return it == map.end() ? nullptr : it->second;
}

// Called wherever the system hands out a handle (focus, dialog items).
CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (hWnd == nullptr)
        return nullptr;
    if (CWnd* permanent = FromHandlePermanent(hWnd))
        return permanent;
    auto& temporaries = TemporaryMap();
    auto it = temporaries.find(hWnd);
    if (it != temporaries.end())
        return it->second.get();
    DropDeadTemporaries();
    CWnd* wrapper = new CWnd(hWnd);
    temporaries[hWnd].reset(wrapper);
    return wrapper;
}

// Called when a window gets its object: on creation and attaching.
void CWnd::RegisterPermanent(HWND hWnd)
{
    m_hWnd = hWnd;
    PermanentMap()[hWnd] = this;
    TemporaryMap().erase(hWnd);
}

// Called when the window goes or the object lets it go.
void CWnd::UnregisterPermanent()
{
    PermanentMap().erase(m_hWnd);
    m_hWnd = nullptr;
}

// Called by data exchange for controls that need no messages of their own.
BOOL CWnd::Attach(HWND hWnd)
{
    ASSERT(m_hWnd == nullptr);
    if (hWnd == nullptr || m_hWnd != nullptr)
        return FALSE;
    RegisterPermanent(hWnd);
    return TRUE;
}

// Called when the window goes, or when its object must no longer see it.
HWND CWnd::Detach()
{
    HWND hWnd = m_hWnd;
    if (hWnd != nullptr)
        UnregisterPermanent();
    return hWnd;
}

// Called by a window procedure after WM_NCDESTROY: the handle is gone.
void CWnd::ReleaseWindow()
{
    UnregisterPermanent();
    PostNcDestroy();
}

// Called by the window procedures for every message of a permanent window.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    CurrentMessage current{message, wParam, lParam};
    struct Restore {
        CWnd* wnd;
        CurrentMessage* outer;
        ~Restore() { wnd->m_pCurrent = outer; }
    } restore{this, m_pCurrent};
    m_pCurrent = &current;

    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// Called by WindowProc: WM_COMMAND goes to the command routing, every other
// message to the entry of the map chain.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_COMMAND)
        return OnCommand(wParam, lParam);
    const AFX_MSGMAP_ENTRY* entry = FindEntry(GetMessageMap(), message, 0, 0);
    if (entry == nullptr)
        return FALSE;
    POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    switch (entry->nSig) {
    case AfxSig_vv:
        (this->*entry->pfn)();
        break;
    case AfxSig_vwl:
        (this->*reinterpret_cast<void (CWnd::*)(UINT, LPARAM)>(entry->pfn))(static_cast<UINT>(wParam), lParam);
        break;
    case AfxSig_vp:
        (this->*reinterpret_cast<void (CWnd::*)(UINT_PTR)>(entry->pfn))(static_cast<UINT_PTR>(wParam));
        break;
    case AfxSig_hv:
        *pResult = reinterpret_cast<LRESULT>((this->*reinterpret_cast<HCURSOR (CWnd::*)()>(entry->pfn))());
        break;
    case AfxSig_lwl:
        *pResult = (this->*reinterpret_cast<LRESULT (CWnd::*)(WPARAM, LPARAM)>(entry->pfn))(wParam, lParam);
        break;
    case AfxSig_vb:
        (this->*reinterpret_cast<void (CWnd::*)(BOOL)>(entry->pfn))(static_cast<BOOL>(wParam));
        break;
    case AfxSig_lP:
        *pResult = (this->*reinterpret_cast<LRESULT (CWnd::*)(POINT)>(entry->pfn))(point);
        break;
    case AfxSig_vwP:
        (this->*reinterpret_cast<void (CWnd::*)(UINT, POINT)>(entry->pfn))(static_cast<UINT>(wParam), point);
        break;
    case AfxSig_vW:
        (this->*reinterpret_cast<void (CWnd::*)(CWnd*)>(entry->pfn))(FromHandle(reinterpret_cast<HWND>(lParam)));
        break;
    case AfxSig_bHELPINFO:
        *pResult = (this->*reinterpret_cast<BOOL (CWnd::*)(HELPINFO*)>(entry->pfn))(reinterpret_cast<HELPINFO*>(lParam));
        break;
    case AfxSig_end:
        break;
    }
    return TRUE;
}

// The default processing of a window without a class procedure of its own.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Called by a handler that wants the default processing of its message.
LRESULT CWnd::Default()
{
    if (m_pCurrent == nullptr)
        return 0;
    return DefWindowProc(m_pCurrent->message, m_pCurrent->wParam, m_pCurrent->lParam);
}

// Called for WM_COMMAND from a control or a menu.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

// Called by UpdateData; a window without members to exchange has nothing.
void CWnd::DoDataExchange(CDataExchange*) {}

// Called by the modal loop; a plain window takes nothing.
BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

// Called by the modal loop for each queued message, before dispatch.
BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg)
{
    for (HWND hWnd = pMsg->hwnd; hWnd != nullptr;) {
        if (CWnd* wnd = FromHandlePermanent(hWnd)) {
            if (wnd->PreTranslateMessage(pMsg))
                return TRUE;
        }
        if (hWnd == hWndStop || (::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD) == 0)
            break;
        hWnd = ::GetParent(hWnd);
    }
    return FALSE;
}

// The default handlers, called by derived classes that want the system's
// processing after (or instead of) their own.
void CWnd::OnPaint()
{
    Default();
}

void CWnd::OnDestroy()
{
    Default();
}

void CWnd::OnSysCommand(UINT, LPARAM)
{
    Default();
}

void CWnd::OnTimer(UINT_PTR)
{
    Default();
}

// Thin forwards to the system, called by the program's handlers; each
// expects the window to exist.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    ASSERT(::IsWindow(m_hWnd));
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    ASSERT(::IsWindow(m_hWnd));
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

CWnd* CWnd::GetDlgItem(int nID) const
{
    ASSERT(::IsWindow(m_hWnd));
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}

void CWnd::SetDlgItemText(int nID, const wchar_t* text)
{
    ASSERT(::IsWindow(m_hWnd));
    ::SetDlgItemTextW(m_hWnd, nID, text);
}

// Reads the whole text of a control, however long.
int CWnd::GetDlgItemText(int nID, CString& text) const
{
    ASSERT(::IsWindow(m_hWnd));
    HWND item = ::GetDlgItem(m_hWnd, nID);
    text.Empty();
    if (item == nullptr)
        return 0;
    FromHandle(item)->GetWindowText(text);
    return text.GetLength();
}

void CWnd::SetWindowText(const wchar_t* text)
{
    ASSERT(::IsWindow(m_hWnd));
    ::SetWindowTextW(m_hWnd, text);
}

void CWnd::GetWindowText(CString& text) const
{
    ASSERT(::IsWindow(m_hWnd));
    int length = ::GetWindowTextLengthW(m_hWnd);
    std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
    int copied = ::GetWindowTextW(m_hWnd, &buffer[0], length + 1);
    text = CString(buffer.c_str(), copied);
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer)
{
    ASSERT(::IsWindow(m_hWnd));
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    ASSERT(::IsWindow(m_hWnd));
    return ::KillTimer(m_hWnd, nIDEvent);
}

int CWnd::MessageBox(const wchar_t* text, const wchar_t* caption, UINT type)
{
    return ::MessageBoxW(m_hWnd, text, caption, type);
}

// The system menu for modification, or null when the window has none.
CMenu* CWnd::GetSystemMenu(BOOL bRevert)
{
    ASSERT(::IsWindow(m_hWnd));
    m_sysMenu.m_hMenu = ::GetSystemMenu(m_hWnd, bRevert);
    return m_sysMenu.m_hMenu != nullptr ? &m_sysMenu : nullptr;
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

BOOL CWnd::IsIconic() const
{
    return ::IsIconic(m_hWnd);
}

BOOL CWnd::IsWindowEnabled() const
{
    return ::IsWindowEnabled(m_hWnd);
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    return ::EnableWindow(m_hWnd, bEnable);
}

void CWnd::GetClientRect(LPRECT rect) const
{
    ::GetClientRect(m_hWnd, rect);
}

void CWnd::GetWindowRect(LPRECT rect) const
{
    ::GetWindowRect(m_hWnd, rect);
}

CWnd* CWnd::SetFocus()
{
    return FromHandle(::SetFocus(m_hWnd));
}

CWnd* CWnd::GetParent() const
{
    return FromHandle(::GetParent(m_hWnd));
}

BOOL CWnd::ShowWindow(int nCmdShow)
{
    return ::ShowWindow(m_hWnd, nCmdShow);
}

BOOL CWnd::DestroyWindow()
{
    if (m_hWnd == nullptr)
        return FALSE;
    return ::DestroyWindow(m_hWnd);
}
