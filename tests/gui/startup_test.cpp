// Start-up and exit of the program as a debugger sees them: the lines the
// program writes to the debugger output, and its exit code.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "driver.h"

namespace {

// The exception through which the system hands a wide debug string to a
// debugger.
const DWORD kPrintExceptionWide = 0x4001000A;

// lines keeps the debug strings in the order they arrived. exitCode means something only when
// ended is true.
struct DebuggedRun {
    std::vector<std::wstring> lines;
    DWORD exitCode = 0;
    bool ended = false;
};

// Reads up to units characters of the debuggee's memory and cuts the text at what was actually
// read and at the first null.
std::wstring ReadRemote(HANDLE process, const void* address, size_t units, bool wide)
{
    if (wide) {
        std::wstring text(units, L'\0');
        SIZE_T read = 0;
        ::ReadProcessMemory(process, address, &text[0], units * sizeof(wchar_t), &read);
        text.resize(read / sizeof(wchar_t));
        return text.substr(0, text.find(L'\0'));
    }
    std::string narrow(units, '\0');
    SIZE_T read = 0;
    ::ReadProcessMemory(process, address, &narrow[0], units, &read);
    narrow.resize(narrow.find('\0') == std::string::npos ? read : narrow.find('\0'));
    // The first call measures the converted length and the second converts the text from the ANSI
    // code page. Empty text gives size 0 and an empty result.
    int size = ::MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), static_cast<int>(narrow.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), static_cast<int>(narrow.size()), &text[0], size);
    return text;
}

// Runs exe as a debuggee until it ends; onIdle is called with its process
// id whenever no debug event came for 100 ms.
DebuggedRun RunUnderDebugger(const std::wstring& exe, const std::function<void(DWORD)>& onIdle)
{
    DebuggedRun run;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring commandLine = L"\"" + exe + L"\"";
    // DEBUG_ONLY_THIS_PROCESS leaves child processes undebugged. If the start fails, ended stays
    // false, which the tests assert against.
    if (!::CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                          nullptr, &startup, &info))
        return run;
    DWORD start = ::GetTickCount();
    // The run is limited to 60 s. Past that, the loop stops and the debuggee is ended with code
    // 99.
    while (!run.ended && ::GetTickCount() - start < 60000) {
        DEBUG_EVENT event{};
        // Each 100 ms without an event calls onIdle while the debuggee runs on its own, since
        // every event has already been continued.
        if (!::WaitForDebugEvent(&event, 100)) {
            onIdle(info.dwProcessId);
            continue;
        }
        DWORD continueStatus = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case OUTPUT_DEBUG_STRING_EVENT: {
            const OUTPUT_DEBUG_STRING_INFO& s = event.u.DebugString;
            run.lines.push_back(ReadRemote(info.hProcess, s.lpDebugStringData, s.nDebugStringLength, s.fUnicode != 0));
            break;
        }
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
            if (record.ExceptionCode == kPrintExceptionWide && record.NumberParameters >= 2) {
                // Taken here, so that the program does not send it again narrow.
                run.lines.push_back(ReadRemote(info.hProcess, reinterpret_cast<const void*>(record.ExceptionInformation[1]),
                                               static_cast<size_t>(record.ExceptionInformation[0]), true));
            } else if (record.ExceptionCode != EXCEPTION_BREAKPOINT) {
                // Exceptions other than breakpoints, including the breakpoint the loader raises at
                // start, go back to the program unhandled, so its own handlers run.
                continueStatus = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        }
        case CREATE_PROCESS_DEBUG_EVENT:
            // The debugger owns these file handles and must close them, or they stay open.
            if (event.u.CreateProcessInfo.hFile)
                ::CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                ::CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            // The loop ends after this event has also been continued.
            run.exitCode = event.u.ExitProcess.dwExitCode;
            run.ended = true;
            break;
        default:
            break;
        }
        ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueStatus);
    }
    if (!run.ended)
        ::TerminateProcess(info.hProcess, 99);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return run;
}

// The program's own lines: those that start with its warning word.
std::vector<std::wstring> Warnings(const DebuggedRun& run)
{
    std::vector<std::wstring> warnings;
    for (const std::wstring& line : run.lines)
        if (line.rfind(L"警告", 0) == 0)
            warnings.push_back(line);
    return warnings;
}

HWND WindowOfProcess(DWORD pid, const wchar_t* caption)
{
    struct Search {
        DWORD pid;
        const wchar_t* caption;
        HWND found;
    } search{pid, caption, nullptr};
    ::EnumWindows([](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        // Returning FALSE stops at the first match, unlike Program::Windows, which collects them
        // all.
        if (owner == s->pid && ::IsWindowVisible(window) && gui::WindowText(window) == s->caption) {
            s->found = window;
            return FALSE;
        }
        return TRUE;
    }, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST(StartUp, ADialogThatCannotBeCreatedIsReportedToTheDebuggerOnly)
{
    bool windowSeen = false;
    DebuggedRun run = RunUnderDebugger(gui::ProgramPath(L"kestravane_no_dialog.exe"), [&](DWORD pid) {
        // Once set, windowSeen stays true. A window with either caption counts.
        windowSeen = windowSeen || WindowOfProcess(pid, gui::kAppCaption) || WindowOfProcess(pid, gui::kMainCaption);
    });
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(windowSeen);
    // Both lines are compared exactly and in order, including their trailing newlines.
    EXPECT_EQ(Warnings(run), (std::vector<std::wstring>{
        L"警告: 对话框创建失败，应用程序将意外终止。\n",
        L"警告: 如果您在对话框上使用 MFC 控件，则无法 #define _AFX_NO_MFC_CONTROLS_IN_DIALOGS。\n"}));
}

TEST(StartUp, ANormalRunWritesNoWarning)
{
    bool closed = false;
    DebuggedRun run = RunUnderDebugger(gui::ProgramPath(), [&](DWORD pid) {
        // The close is posted only once, on the first idle call that finds the dialog.
        if (closed)
            return;
        if (HWND dialog = WindowOfProcess(pid, gui::kMainCaption)) {
            ::PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            closed = true;
        }
    });
    // Asserted first, so a dialog that never appeared fails here rather than at the exit checks.
    ASSERT_TRUE(closed);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(Warnings(run).empty());
}

}  // namespace
