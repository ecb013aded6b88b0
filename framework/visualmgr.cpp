// Definitions of the visual managers.
#include "framework/visualmgr.h"

#include <uxtheme.h>
#include <vssym32.h>

IMPLEMENT_DYNCREATE(CMFCVisualManager)
IMPLEMENT_DYNCREATE(CMFCVisualManagerWindows)

namespace {

const CRuntimeClass* g_defaultClass = nullptr;
CMFCVisualManager* g_instance = nullptr;

}  // namespace

// Called at start-up; a manager already made is replaced when next needed.
void CMFCVisualManager::SetDefaultManager(const CRuntimeClass* pRTI)
{
    g_defaultClass = pRTI;
    DestroyInstance();
}

// Called by the controls when they draw; makes the manager on first use.
CMFCVisualManager* CMFCVisualManager::GetInstance()
{
    if (g_instance == nullptr) {
        CObject* made = g_defaultClass != nullptr ? g_defaultClass->CreateObject() : nullptr;
        g_instance = dynamic_cast<CMFCVisualManager*>(made);
        if (g_instance == nullptr) {
            delete made;
            g_instance = new CMFCVisualManager;
        }
    }
    return g_instance;
}

// Called when the default class changes and at the end.
void CMFCVisualManager::DestroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

// The "..." label, in the control's font.
void CMFCVisualManager::DrawButtonLabel(HDC dc, const RECT& rect, HWND hWnd, bool enabled)
{
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(hWnd, WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = font != nullptr ? ::SelectObject(dc, font) : nullptr;
    int oldMode = ::SetBkMode(dc, TRANSPARENT);
    COLORREF oldColor = ::SetTextColor(dc, ::GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    RECT label = rect;
    ::DrawTextW(dc, L"...", -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ::SetTextColor(dc, oldColor);
    ::SetBkMode(dc, oldMode);
    if (oldFont != nullptr)
        ::SelectObject(dc, oldFont);
}

// A classic push button face.
void CMFCVisualManager::OnDrawBrowseButton(HDC dc, const RECT& rect, HWND hWnd, bool pressed, bool enabled)
{
    RECT face = rect;
    ::DrawFrameControl(dc, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE));
    DrawButtonLabel(dc, rect, hWnd, enabled);
}

// The visual style's push button, or the classic face without a style.
void CMFCVisualManagerWindows::OnDrawBrowseButton(HDC dc, const RECT& rect, HWND hWnd, bool pressed, bool enabled)
{
    HTHEME theme = ::IsAppThemed() ? ::OpenThemeData(hWnd, L"BUTTON") : nullptr;
    if (theme == nullptr) {
        CMFCVisualManager::OnDrawBrowseButton(dc, rect, hWnd, pressed, enabled);
        return;
    }
    int state = !enabled ? PBS_DISABLED : pressed ? PBS_PRESSED : PBS_NORMAL;
    ::FillRect(dc, &rect, ::GetSysColorBrush(COLOR_WINDOW));
    ::DrawThemeBackground(theme, dc, BP_PUSHBUTTON, state, &rect, nullptr);
    ::CloseThemeData(theme);
    DrawButtonLabel(dc, rect, hWnd, enabled);
}

// Called by the program once its dialogs are gone.
void ControlBarCleanUp()
{
    CMFCVisualManager::DestroyInstance();
}
