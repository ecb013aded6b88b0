// The edit field with a browse button.
//
//   CMFCEditBrowseCtrl            the folder field of the program's dialog
//   AfxRegisterFrameworkControls  registers its window class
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

// The framework's message for initialising one of its own controls from a
// dialog's initialisation data: wParam the data length, lParam the data.
const UINT WM_MFC_INITCTRL = 0x037C;

// Registers the window classes of the framework's own controls; called
// before each dialog is created, registers once.
void AfxRegisterFrameworkControls();

class CMFCEditBrowseCtrl : public CWnd {
public:
    // Operations
    // Opens the folder browser as the button does.
    void OnBrowse();

    // Overridables
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Implementation
    // The window procedure of the "MfcEditBrowse" window class.
    static LRESULT CALLBACK WindowProcOfClass(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // The edit control's own processing.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override { delete this; }

    LRESULT OnInitControl(WPARAM wParam, LPARAM lParam);
    LRESULT OnNcCalcSize(WPARAM wParam, LPARAM lParam);
    void OnNcPaint();
    void OnEnable(BOOL bEnable);
    LRESULT OnNcHitTest(POINT point);
    void OnNcLButtonDown(UINT nHitTest, POINT point);
    void OnNcLButtonDblClk(UINT nHitTest, POINT point);
    void OnMouseMove(UINT nFlags, POINT point);
    void OnLButtonUp(UINT nFlags, POINT point);
    void OnCaptureChanged(CWnd* pWnd);

    DECLARE_MESSAGE_MAP()

private:
    BOOL ApplyInitData(const char* data, size_t length);
    // The button's rectangle in window coordinates; empty without a button.
    RECT ButtonRect() const;
    bool ButtonHit(POINT screenPoint) const;
    bool ButtonHitFromClient(POINT clientPoint) const;
    void DrawButton();
    void ShowButton(bool show);

    bool m_hasButton = false;  // the field has its folder-browse button
    bool m_pressed = false;    // the button is held down by the mouse
    bool m_tracking = false;   // the mouse went down on the button
};
