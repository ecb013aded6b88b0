// Diagnostics for the debugger output: TRACE writes a formatted wide line,
// ASSERT reports a broken assumption. Nothing here stops the program;
// everything goes through OutputDebugStringW.
#pragma once

void AfxTrace(const wchar_t* format, ...);
void AfxAssertFailed(const char* expression, const char* file, int line);

#define TRACE(...) AfxTrace(__VA_ARGS__)
#define ASSERT(expr) ((expr) ? (void)0 : AfxAssertFailed(#expr, __FILE__, __LINE__))
