// Definitions of the trace and assertion output.
#include "framework/trace.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>

// Called by TRACE: formats one message and hands it to the debugger.
void AfxTrace(const wchar_t* format, ...)
{
    wchar_t buffer[1024];
    va_list args;
    va_start(args, format);
    _vsnwprintf(buffer, sizeof buffer / sizeof buffer[0] - 1, format, args);
    va_end(args);
    buffer[sizeof buffer / sizeof buffer[0] - 1] = L'\0';
    OutputDebugStringW(buffer);
}

// Called by ASSERT when its expression is false.
void AfxAssertFailed(const char* expression, const char* file, int line)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%s(%d): assertion failed: %s\n", file, line, expression);
    OutputDebugStringA(buffer);
}
