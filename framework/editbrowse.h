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
