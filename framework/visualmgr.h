// The visual manager draws the framework's own controls (the folder
// field's browse button). SetDefaultManager names the class to use; the
// instance is created when first needed and released by ControlBarCleanUp,
// which the program calls once at the end.
#pragma once

#include <windows.h>

#include "framework/object.h"

class CMFCVisualManager : public CObject {
    DECLARE_DYNCREATE(CMFCVisualManager)
public:
    static void SetDefaultManager(const CRuntimeClass* pRTI);
    static CMFCVisualManager* GetInstance();
    static void DestroyInstance();

    // Draws a browse button ("...") into rect of dc; hWnd supplies the font.
    virtual void OnDrawBrowseButton(HDC dc, const RECT& rect, HWND hWnd, bool pressed, bool enabled);

protected:
    static void DrawButtonLabel(HDC dc, const RECT& rect, HWND hWnd, bool enabled);
};

// Draws with the system's visual style where one is active.
class CMFCVisualManagerWindows : public CMFCVisualManager {
    DECLARE_DYNCREATE(CMFCVisualManagerWindows)
public:
    void OnDrawBrowseButton(HDC dc, const RECT& rect, HWND hWnd, bool pressed, bool enabled) override;
};

// Releases the framework's shared drawing state, the visual manager among it.
void ControlBarCleanUp();
