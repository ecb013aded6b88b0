// Windows as C++ objects.
//
//   CWnd  a window handle holder; the message route of the framework's own
//         windows (message map first, then the default processing)
//
// A window created by the framework is "permanent": FromHandlePermanent
// finds its object, and the modal loop offers it PreTranslateMessage. Every
// message of a permanent window takes one path: the window procedure of its
// kind finds the object and calls WindowProc, which offers the message to the
// message map and leaves what the map does not take to DefWindowProc. A
// handler calls Default() for that same default processing. Each kind of
// window says what its default processing is by overriding DefWindowProc.
// A thin control holder is attached (Attach) without taking over its
// messages. Any other handle is wrapped on demand in a temporary object
// (FromHandle) that only forwards calls to the system.
//
// This header also brings the pieces every window class needs: the runtime
// classes (object.h), the message maps (msgmap.h, cmdtarget.h) and menus
// (menu.h).
#pragma once

#include <windows.h>

#include "framework/cmdtarget.h"
#include "framework/menu.h"
#include "framework/msgmap.h"
#include "framework/object.h"
#include "framework/str.h"
#include "framework/trace.h"

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    explicit CWnd(HWND hWnd) : m_hWnd(hWnd) {}
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Attributes
    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The permanent object of a window, or null.
    static CWnd* FromHandlePermanent(HWND hWnd);
    // The permanent object, or a temporary wrapper; null for a null handle.
    static CWnd* FromHandle(HWND hWnd);

    // Operations
    // Makes this object the permanent object of an existing window without
    // taking over its window procedure (thin control holders).
    BOOL Attach(HWND hWnd);
    HWND Detach();

    // Offers pMsg to the permanent objects from its window up to hWndStop.
    static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);

    // Thin forwards to the system.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    CWnd* GetDlgItem(int nID) const;
    void SetDlgItemText(int nID, const wchar_t* text);
    int GetDlgItemText(int nID, CString& text) const;
    void SetWindowText(const wchar_t* text);
    void GetWindowText(CString& text) const;
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer);
    BOOL KillTimer(UINT_PTR nIDEvent);
    int MessageBox(const wchar_t* text, const wchar_t* caption = nullptr, UINT type = MB_OK);
    CMenu* GetSystemMenu(BOOL bRevert);
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    BOOL IsIconic() const;
    BOOL IsWindowEnabled() const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    void GetClientRect(LPRECT rect) const;
    void GetWindowRect(LPRECT rect) const;
    // Gives this window the focus; returns the window that had it, or null.
    CWnd* SetFocus();
    CWnd* GetParent() const;
    BOOL ShowWindow(int nCmdShow);
    BOOL DestroyWindow();

    // Overridables
    // Offered every queued message for this window before it is dispatched;
    // nonzero consumes it.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Dialog data exchange between members and controls; nothing by default.
    virtual void DoDataExchange(class CDataExchange* pDX);

    static const AFX_MSGMAP* GetThisMessageMap();

protected:
    const AFX_MSGMAP* GetMessageMap() const override;

    // Every message of a permanent window: the message map, then the
    // default processing for what the map does not take.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Messages the map did not take; WM_COMMAND is offered to the command
    // routing first.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // The window's default processing: the system's for a plain window.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Called after WM_NCDESTROY has been handled, when the handle is gone.
    virtual void PostNcDestroy() {}

    // Default handlers the maps of derived classes name.
    void OnPaint();
    void OnDestroy();
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnTimer(UINT_PTR nIDEvent);

    // Implementation
    // The default processing of the message being handled.
    LRESULT Default();
    // Calls the handler of the map entry for the message; false when the
    // map has none.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Called by the window procedures when the window is created and when
    // it is gone (after WM_NCDESTROY; PostNcDestroy may delete the object).
    void RegisterPermanent(HWND hWnd);
    void ReleaseWindow();

private:
    void UnregisterPermanent();

    // The message being handled, for Default().
    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    CurrentMessage* m_pCurrent = nullptr;
    CMenu m_sysMenu;
};
