// Thin controls.
//
//   CButton        a check box or button: its check state
//   CProgressCtrl  a progress bar: its range and position
//
// Each is a holder of the control's handle; each call is one message to
// the control.
#pragma once

#include "framework/wnd.h"

#include <commctrl.h>

class CButton : public CWnd {
public:
    int GetCheck() const
    {
        ASSERT(::IsWindow(m_hWnd));
        return static_cast<int>(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0));
    }
    void SetCheck(int nCheck)
    {
        ASSERT(::IsWindow(m_hWnd));
        ::SendMessageW(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(nCheck), 0);
    }
};

class CProgressCtrl : public CWnd {
public:
    // The 16-bit range form: both ends are taken as unsigned 16-bit values.
    void SetRange(short nLower, short nUpper)
    {
        ASSERT(::IsWindow(m_hWnd));
        ::SendMessageW(m_hWnd, PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper));
    }
    void SetRange32(int nLower, int nUpper)
    {
        ASSERT(::IsWindow(m_hWnd));
        ::SendMessageW(m_hWnd, PBM_SETRANGE32, static_cast<WPARAM>(nLower), static_cast<LPARAM>(nUpper));
    }
    int SetPos(int nPos)
    {
        ASSERT(::IsWindow(m_hWnd));
        return static_cast<int>(::SendMessageW(m_hWnd, PBM_SETPOS, static_cast<WPARAM>(nPos), 0));
    }
};
