// Menus.
//
//   CMenu  a menu handle holder; CWnd::GetSystemMenu hands out the window's
//          system menu as one
#pragma once

#include <windows.h>

#include "framework/trace.h"

class CMenu {
public:
    HMENU m_hMenu = nullptr;
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, const wchar_t* lpszNewItem = nullptr)
    {
        ASSERT(m_hMenu != nullptr);
        return ::AppendMenuW(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
    }
};
