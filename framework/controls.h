// Controls, rectangles and painting.
//
// CButton and CProgressCtrl are thin holders of a control's handle: each
// call is one message to the control. CRect is a RECT with its sizes.
// CPaintDC brackets one WM_PAINT (BeginPaint in the constructor, EndPaint in
// the destructor).
//
// CMFCEditBrowseCtrl is the edit field with a browse button that dialog
// templates create by the window class name "MfcEditBrowse" (registered by
// AfxRegisterFrameworkControls before a dialog is created). The field is an
// edit control; its initialisation data, "<MFCEditBrowse_Mode>n</MFCEditBrowse_Mode>"
// sent with WM_MFC_INITCTRL, chooses the button: 0 none, 2 a folder browser.
// The button sits at the right end of the field, outside its text area; a
// click on it, or Alt+Down / Alt+Right in the field, opens the system's
// folder browser through the shell manager, with the field's folder
// preselected; a chosen folder that differs from the text replaces it and
// marks the field modified. The focus returns to the field in every case.
#pragma once

#include "framework/wnd.h"

#include <commctrl.h>

// The framework's message for initialising one of its own controls from a
// dialog's initialisation data: wParam the data length, lParam the data.
const UINT WM_MFC_INITCTRL = 0x037C;
// Resource type of a dialog's control initialisation data.
const WORD kDlgInitResourceType = 240;

// Registers the window classes of the framework's own controls; called
// before each dialog is created, registers once.
void AfxRegisterFrameworkControls();

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    operator LPRECT() { return this; }
};

class CDC {
public:
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    PAINTSTRUCT m_ps;

private:
    HWND m_hWnd;
};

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

class CMFCEditBrowseCtrl : public CWnd {
public:
    enum BrowseMode { BrowseMode_None = 0, BrowseMode_File = 1, BrowseMode_Folder = 2, BrowseMode_Custom = 3 };

    BrowseMode GetMode() const { return m_mode; }
    // Switches the folder-browse button on or off.
    void EnableFolderBrowseButton(BOOL bEnable = TRUE);
    // Opens the folder browser as the button does.
    void OnBrowse();

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The window procedure of the "MfcEditBrowse" window class.
    static LRESULT CALLBACK WindowProcOfClass(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override { delete this; }

private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
    BOOL ApplyInitData(const char* data, size_t length);
    // The button's rectangle in window coordinates; empty without a button.
    RECT ButtonRect() const;
    bool ButtonHit(POINT screenPoint) const;
    void DrawButton();
    void SetMode(BrowseMode mode);

    BrowseMode m_mode = BrowseMode_None;
    bool m_pressed = false;   // the button is held down by the mouse
    bool m_tracking = false;  // the mouse went down on the button
};
