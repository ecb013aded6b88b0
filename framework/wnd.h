// Windows as C++ objects, and the message maps that route messages to them.
//
// CObject and CRuntimeClass give the few classes that are created by name
// (the visual managers) a creation routine. CCmdTarget owns a message map:
// a const table of entries (message, notification code, control id, handler
// signature, member pointer) that ends with an empty entry and links to the
// base class's table. Classes declare DECLARE_MESSAGE_MAP() and define the
// table between BEGIN_MESSAGE_MAP(Class, Base) and END_MESSAGE_MAP().
//
// CWnd is a handle holder. A window created or subclassed by the framework
// is "permanent": FromHandlePermanent finds its object, messages reach its
// WindowProc, and the modal loop offers it PreTranslateMessage. Any other
// handle is wrapped on demand in a temporary object (FromHandle) that only
// forwards calls to the system.
#pragma once

#include <windows.h>

#include "framework/str.h"
#include "framework/trace.h"

class CObject;
class CCmdTarget;
class CWnd;

struct CRuntimeClass {
    const char* m_lpszClassName;
    CObject* (*m_pfnCreateObject)();
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

class CObject {
public:
    virtual ~CObject() = default;
};

#define RUNTIME_CLASS(theClass) (&theClass::classInfo)
#define DECLARE_DYNCREATE(theClass)          \
public:                                      \
    static const CRuntimeClass classInfo;    \
    static CObject* CreateObject();
#define IMPLEMENT_DYNCREATE(theClass)                                  \
    CObject* theClass::CreateObject() { return new theClass; }         \
    const CRuntimeClass theClass::classInfo = {#theClass, &theClass::CreateObject};

// Handler signatures the dispatcher knows; each names the C++ form of the
// handler and how its result becomes the message's result.
enum AfxSig {
    AfxSig_end = 0,
    AfxSig_vv,    // void ()                     commands, notifications, WM_PAINT, WM_DESTROY
    AfxSig_vwl,   // void (UINT, LPARAM)         WM_SYSCOMMAND
    AfxSig_vp,    // void (UINT_PTR)             WM_TIMER
    AfxSig_hv,    // HCURSOR ()                  WM_QUERYDRAGICON
};

typedef void (CCmdTarget::*AFX_PMSG)();

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // WM_xxx
    UINT nCode;     // notification code, for WM_COMMAND
    UINT nID;       // control or command id, for WM_COMMAND
    AfxSig nSig;
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                          \
public:                                                \
    static const AFX_MSGMAP* GetThisMessageMap();      \
protected:                                             \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                 \
    {                                                                               \
        using ThisClass [[maybe_unused]] = theClass;                                \
        typedef baseClass TheBaseClass;                                             \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                          \
            {0, 0, 0, AfxSig_end, nullptr}                                          \
        };                                                                          \
        static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, &entries[0]}; \
        return &map;                                                                \
    }

// The member pointer is converted to the base class's form of its signature
// and stored as AFX_PMSG; the dispatcher converts it back before the call.
#define AFX_PMSG_OF(type, member) reinterpret_cast<AFX_PMSG>(static_cast<type>(member))

#define ON_COMMAND(id, memberFxn) {WM_COMMAND, 0, (UINT)(id), AfxSig_vv, static_cast<AFX_PMSG>(memberFxn)},
#define ON_CONTROL(code, id, memberFxn) {WM_COMMAND, (UINT)(code), (UINT)(id), AfxSig_vv, static_cast<AFX_PMSG>(memberFxn)},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_WM_PAINT() {WM_PAINT, 0, 0, AfxSig_vv, static_cast<AFX_PMSG>(&ThisClass::OnPaint)},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, AfxSig_vv, static_cast<AFX_PMSG>(&ThisClass::OnDestroy)},
#define ON_WM_SYSCOMMAND() \
    {WM_SYSCOMMAND, 0, 0, AfxSig_vwl, AFX_PMSG_OF(void (CWnd::*)(UINT, LPARAM), &ThisClass::OnSysCommand)},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, AfxSig_vp, AFX_PMSG_OF(void (CWnd::*)(UINT_PTR), &ThisClass::OnTimer)},
#define ON_WM_QUERYDRAGICON() \
    {WM_QUERYDRAGICON, 0, 0, AfxSig_hv, AFX_PMSG_OF(HCURSOR (CWnd::*)(), &ThisClass::OnQueryDragIcon)},

// A menu handle holder; the window's system menu is one.
class CMenu {
public:
    HMENU m_hMenu = nullptr;
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, const wchar_t* lpszNewItem = nullptr)
    {
        ASSERT(m_hMenu != nullptr);
        return ::AppendMenuW(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
    }
};

class CCmdTarget : public CObject {
public:
    // Looks for a WM_COMMAND entry (code, id) in this object's map chain and
    // calls its handler; false when no entry matches.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

    static const AFX_MSGMAP* GetThisMessageMap();

protected:
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // The first entry of the chain that matches, or null.
    static const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id);
};

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    explicit CWnd(HWND hWnd) : m_hWnd(hWnd) {}
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The permanent object of a window, or null.
    static CWnd* FromHandlePermanent(HWND hWnd);
    // The permanent object, or a temporary wrapper; null for a null handle.
    static CWnd* FromHandle(HWND hWnd);

    // Makes this object the permanent object of an existing window without
    // taking over its window procedure (thin control holders).
    BOOL Attach(HWND hWnd);
    HWND Detach();
    // Attaches and routes the window's messages through WindowProc; the
    // original procedure becomes the default processing.
    BOOL SubclassWindow(HWND hWnd);

    // Offered every queued message for this window before it is dispatched;
    // nonzero consumes it.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Offers pMsg to the permanent objects from its window up to hWndStop.
    static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);

    // The message's route through the message map; *handled is set to
    // false when the message is left to the default processing.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam, bool* handled);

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

    // Dialog data exchange between members and controls; nothing by default.
    virtual void DoDataExchange(class CDataExchange* pDX);

    static const AFX_MSGMAP* GetThisMessageMap();

protected:
    const AFX_MSGMAP* GetMessageMap() const override;

    // Messages the map did not take; WM_COMMAND is offered to the command
    // routing first.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // Leaves the message being handled to the window's default processing.
    LRESULT Default();
    // The default processing of a subclassed window: its original procedure.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Called after WM_NCDESTROY has been handled, when the handle is gone.
    virtual void PostNcDestroy() {}

    // Default handlers the maps of derived classes name.
    void OnPaint();
    void OnDestroy();
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnTimer(UINT_PTR nIDEvent);

    // Window procedure of windows subclassed by SubclassWindow.
    static LRESULT CALLBACK SubclassProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // One message of a window procedure: handle runs it and sets *handled to
    // false to leave it to the default processing. No C++ exception leaves
    // here into the system's code, and after WM_NCDESTROY the object lets its
    // window go (PostNcDestroy may delete it).
    using MessageHandler = LRESULT (*)(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
    LRESULT DeliverMessage(UINT message, WPARAM wParam, LPARAM lParam, MessageHandler handle);
    void RegisterPermanent(HWND hWnd);
    void UnregisterPermanent();

    WNDPROC m_pfnSuper = nullptr;  // original procedure of a subclassed window

private:
    // The message being handled, for Default().
    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool handled;
    };
    CurrentMessage* m_pCurrent = nullptr;
    CMenu m_sysMenu;
};
