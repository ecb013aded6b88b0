// Message maps: the const tables that route messages to member functions.
//
//   AfxSig            the handler signatures the dispatcher knows
//   AFX_MSGMAP_ENTRY  one entry: message, notification code, control id,
//                     signature, member pointer
//   AFX_MSGMAP        a class's table and the way to its base class's table
//   DECLARE_MESSAGE_MAP, BEGIN_MESSAGE_MAP, END_MESSAGE_MAP and the ON_
//                     entry macros
//
// A class declares DECLARE_MESSAGE_MAP() and defines its table between
// BEGIN_MESSAGE_MAP(Class, Base) and END_MESSAGE_MAP(). The table ends with
// an empty entry and links to the base class's table. Each ON_ macro names
// the handler's signature, so a handler of the wrong signature does not
// compile. CCmdTarget (cmdtarget.h) looks entries up; CWnd (wnd.h) calls them.
#pragma once

#include <windows.h>

class CCmdTarget;
class CWnd;

// Handler signatures the dispatcher knows; each names the C++ form of the
// handler and how its result becomes the message's result.
enum AfxSig {
    AfxSig_end = 0,
    AfxSig_vv,    // void ()                     commands, notifications, WM_PAINT, WM_DESTROY
    AfxSig_vwl,   // void (UINT, LPARAM)         WM_SYSCOMMAND
    AfxSig_vp,    // void (UINT_PTR)             WM_TIMER
    AfxSig_hv,    // HCURSOR ()                  WM_QUERYDRAGICON
    AfxSig_lwl,   // LRESULT (WPARAM, LPARAM)    any message (ON_MESSAGE)
    AfxSig_vb,    // void (BOOL)                 WM_ENABLE
    AfxSig_lP,    // LRESULT (POINT)             WM_NCHITTEST
    AfxSig_vwP,   // void (UINT, POINT)          mouse buttons and moves
    AfxSig_vW,    // void (CWnd*)                WM_CAPTURECHANGED
    AfxSig_bHELPINFO,  // BOOL (HELPINFO*)       WM_HELP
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
#define ON_MESSAGE(message, memberFxn) \
    {(UINT)(message), 0, 0, AfxSig_lwl, AFX_PMSG_OF(LRESULT (CWnd::*)(WPARAM, LPARAM), memberFxn)},
#define ON_WM_NCDESTROY() {WM_NCDESTROY, 0, 0, AfxSig_vv, static_cast<AFX_PMSG>(&ThisClass::OnNcDestroy)},
#define ON_WM_NCPAINT() {WM_NCPAINT, 0, 0, AfxSig_vv, static_cast<AFX_PMSG>(&ThisClass::OnNcPaint)},
#define ON_WM_ENABLE() {WM_ENABLE, 0, 0, AfxSig_vb, AFX_PMSG_OF(void (CWnd::*)(BOOL), &ThisClass::OnEnable)},
#define ON_WM_NCHITTEST() \
    {WM_NCHITTEST, 0, 0, AfxSig_lP, AFX_PMSG_OF(LRESULT (CWnd::*)(POINT), &ThisClass::OnNcHitTest)},
// The mouse messages carry the key state (or hit-test code) and the point.
#define AFX_ON_MOUSE(message, memberFxn) \
    {message, 0, 0, AfxSig_vwP, AFX_PMSG_OF(void (CWnd::*)(UINT, POINT), &ThisClass::memberFxn)},
#define ON_WM_NCLBUTTONDOWN() AFX_ON_MOUSE(WM_NCLBUTTONDOWN, OnNcLButtonDown)
#define ON_WM_NCLBUTTONDBLCLK() AFX_ON_MOUSE(WM_NCLBUTTONDBLCLK, OnNcLButtonDblClk)
#define ON_WM_MOUSEMOVE() AFX_ON_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONUP() AFX_ON_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_CAPTURECHANGED() \
    {WM_CAPTURECHANGED, 0, 0, AfxSig_vW, AFX_PMSG_OF(void (CWnd::*)(CWnd*), &ThisClass::OnCaptureChanged)},
#define ON_WM_HELPINFO() \
    {WM_HELP, 0, 0, AfxSig_bHELPINFO, AFX_PMSG_OF(BOOL (CWnd::*)(HELPINFO*), &ThisClass::OnHelpInfo)},
