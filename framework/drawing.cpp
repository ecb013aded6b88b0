// Definitions of CPaintDC.
#include "framework/drawing.h"

// Called at the start of a WM_PAINT handler.
CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd)
{
    ASSERT(::IsWindow(m_hWnd));
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

// Called when the handler's paint context goes.
CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
}
