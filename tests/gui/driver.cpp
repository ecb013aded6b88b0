// Definitions of the program driver.
#include "driver.h"

#include <stdexcept>

#include "app/resource.h"

namespace gui {

// Checks cond before each sleep, so a condition that already holds returns true at once, and cond
// runs at least once even when ms is 0. It returns false only after a check fails once more than
// ms milliseconds have passed.
bool WaitFor(const std::function<bool()>& cond, DWORD ms)
{
    DWORD start = ::GetTickCount();
    for (;;) {
        if (cond())
            return true;
        // The unsigned difference of two tick counts stays correct when GetTickCount wraps around
        // to zero.
        if (::GetTickCount() - start > ms)
            return false;
        ::Sleep(20);
    }
}

std::wstring SummaryText(int decompressed, int skipped)
{
    // The tests compare the program's summary box against exactly this string. For example, 3 and
    // 1 put "3" after the first word and "1" after the second.
    return L"已解压" + std::to_wstring(decompressed) + L"文件，跳过" + std::to_wstring(skipped) + L"文件(非标准压缩Fits)！";
}

std::wstring ProgramPath(const wchar_t* name)
{
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    // With no backslash, find_last_of gives npos, which plus 1 wraps to 0, so only name is
    // returned. Otherwise the folder keeps its trailing backslash, so dir\tests.exe becomes
    // dir\Kestravane.exe.
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

std::wstring WindowText(HWND window)
{
    // A null handle gives a readable placeholder, so failure messages that print a window's text
    // still say something.
    if (window == nullptr)
        return L"<no window>";
    wchar_t buffer[4096] = L"";
    // copied stays 0 when the send fails or times out, so the result is then empty. Otherwise it
    // is the count of characters WM_GETTEXT copied, without the terminator.
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, sizeof buffer / sizeof buffer[0], reinterpret_cast<LPARAM>(buffer),
                          SMTO_NORMAL, 5000, &copied);
    return std::wstring(buffer, copied);
}

Program::Program(const std::wstring& exe, const std::wstring& workDir)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command-line buffer, so it is a local copy. The quotes
    // keep a path with spaces together as one argument.
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!::CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                          workDir.empty() ? nullptr : workDir.c_str(), &startup, &m_info))
        throw std::runtime_error("cannot start the program");
    ::WaitForInputIdle(m_info.hProcess, 10000);
    // The first visible window of this process with the main caption becomes m_dialog.
    // WaitForInputIdle alone does not show that the dialog exists yet.
    WaitFor([&] {
        std::vector<HWND> found = Windows(kMainCaption);
        m_dialog = found.empty() ? nullptr : found.front();
        return m_dialog != nullptr;
    }, 20000);
    // The exit code read here is STILL_ACTIVE (259) while the process still runs; otherwise it is
    // the code the process ended with.
    if (m_dialog == nullptr) {
        DWORD code = 0;
        ::GetExitCodeProcess(m_info.hProcess, &code);
        throw std::runtime_error("the main dialog did not appear; process state " + std::to_string(code));
    }
    // Lets the dialog handle its start-up messages before the test posts any of its own.
    Settle();
}

// A program the test has not ended yet is ended here, so that one failing
// test leaves nothing behind for the next.
Program::~Program()
{
    // Exit code 99 marks a forced end. The wait lets the process finish ending before both handles
    // are closed, and the handles are closed in every case.
    if (Running()) {
        ::TerminateProcess(m_info.hProcess, 99);
        ::WaitForSingleObject(m_info.hProcess, 10000);
    }
    ::CloseHandle(m_info.hThread);
    ::CloseHandle(m_info.hProcess);
}

void Program::SetText(int id, const std::wstring& text)
{
    // WM_SETTEXT is sent, not posted, so the text is in place when this returns, unless the 5 s
    // timeout passed first.
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL, 5000, &ignored);
}

void Program::Click(int id) const
{
    Click(Item(id));
}

void Program::Click(HWND button) const
{
    ::PostMessageW(button, BM_CLICK, 0, 0);
}

void Program::Key(HWND target, UINT vk) const
{
    // The lParam follows the keyboard's layout: bit 0 is a repeat count of 1 and bits 16 to 23
    // hold the scan code. The key-up also sets bit 30 (the key was down) and bit 31 (it is being
    // released).
    UINT scan = ::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    ::PostMessageW(target, WM_KEYDOWN, vk, 1 | (scan << 16));
    ::PostMessageW(target, WM_KEYUP, vk, 1 | (scan << 16) | (1u << 30) | (1u << 31));
}

HWND Program::Focus() const
{
    // cbSize must be set before GetGUIThreadInfo. A failed call gives null, and so does a thread
    // with no focus window.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(m_info.dwThreadId, &info))
        return nullptr;
    return info.hwndFocus;
}

// A posted change of the folder field's text limit marks the end of the
// messages posted before it: once it shows, they have all been handled.
void Program::Settle() const
{
    // The static marker grows with every call, across all Program objects, so a limit left by an
    // earlier Settle never matches the one awaited now.
    static WPARAM marker = 0x10000000;
    ++marker;
    HWND field = Item(IDC_FOLDER);
    ::PostMessageW(field, EM_SETLIMITTEXT, marker, 0);
    // EM_GETLIMITTEXT is sent, so the receiver answers it ahead of its posted queue. The answer
    // equals marker only once the posted EM_SETLIMITTEXT, queued behind everything posted earlier,
    // has been handled. The 10 s timeout ends the wait silently.
    WaitFor([&] {
        DWORD_PTR limit = 0;
        ::SendMessageTimeoutW(field, EM_GETLIMITTEXT, 0, 0, SMTO_NORMAL, 1000, &limit);
        return limit == marker;
    }, 10000);
}

std::vector<HWND> Program::Windows(const std::wstring& caption) const
{
    // Carries the pid, the caption and the results into the capture-free callback through its
    // LPARAM.
    struct Search {
        DWORD pid;
        const std::wstring* caption;
        std::vector<HWND> found;
    } search{m_info.dwProcessId, &caption, {}};
    ::EnumWindows([](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        // Returning TRUE continues the enumeration, so every matching window is collected, in the
        // order EnumWindows gives them.
        if (pid == s->pid && ::IsWindowVisible(window) && WindowText(window) == *s->caption)
            s->found.push_back(window);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND Program::WaitWindow(const std::wstring& caption, DWORD ms) const
{
    HWND found = nullptr;
    WaitFor([&] {
        std::vector<HWND> windows = Windows(caption);
        found = windows.empty() ? nullptr : windows.front();
        return found != nullptr;
    }, ms);
    return found;
}

// The message is the box's static text that is not its icon.
std::wstring Program::BoxText(HWND box)
{
    std::wstring text;
    // The search keeps the last Static child with non-empty text and returns an empty string when
    // there is none.
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[64] = L"";
        ::GetClassNameW(child, className, 64);
        // Window class names compare without regard to case, hence _wcsicmp.
        if (_wcsicmp(className, L"Static") != 0)
            continue;
        std::wstring candidate = WindowText(child);
        if (!candidate.empty())
            text = candidate;
    }
    return text;
}

void Program::CloseBox(HWND box)
{
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    // The wait ends when the box is destroyed or hidden, or after 10 s with nothing reported.
    WaitFor([&] { return !::IsWindow(box) || !::IsWindowVisible(box); }, 10000);
}

bool Program::Running() const
{
    // With a zero timeout, WAIT_TIMEOUT means the process handle is not yet signalled. Any other
    // result, a failure included, counts as not running.
    return ::WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT;
}

bool Program::WaitExit(DWORD ms, DWORD* exitCode) const
{
    // A timeout and a failed wait both give false. The exit code is read only after the process
    // has ended.
    if (::WaitForSingleObject(m_info.hProcess, ms) != WAIT_OBJECT_0)
        return false;
    if (exitCode != nullptr)
        ::GetExitCodeProcess(m_info.hProcess, exitCode);
    return true;
}

::testing::AssertionResult ExpectBox(const Program& program, const std::wstring& caption, const std::wstring& text,
                                     DWORD ms)
{
    HWND box = program.WaitWindow(caption, ms);
    if (box == nullptr)
        return ::testing::AssertionFailure() << "no box " << ::testing::PrintToString(caption) << " within " << ms
                                             << " ms";
    std::wstring shown = Program::BoxText(box);
    // The box is closed before its text is compared, so a mismatch still leaves no box open for
    // the next step.
    Program::CloseBox(box);
    if (shown != text)
        return ::testing::AssertionFailure() << "box " << ::testing::PrintToString(caption) << " says "
                                             << ::testing::PrintToString(shown) << ", expected "
                                             << ::testing::PrintToString(text);
    return ::testing::AssertionSuccess();
}

std::vector<std::wstring> CollectBoxes(const Program& program, const std::wstring& caption, DWORD quietMs)
{
    std::vector<std::wstring> texts;
    // Every wait starts the quiet period over, so the loop ends only after quietMs pass with no
    // new box.
    while (HWND box = program.WaitWindow(caption, quietMs)) {
        texts.push_back(Program::BoxText(box));
        Program::CloseBox(box);
    }
    return texts;
}

}  // namespace gui
