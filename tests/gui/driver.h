// Drives the real Kestravane.exe from outside, through window messages, the
// way UI automation drives a Windows program: start it, find its windows by
// caption, read and set texts, click buttons, post key-downs, find message
// boxes and read their text, close them, wait for the process to end. The
// texts the program shows are named here once for every test.
//
// Every window is looked up among the windows of the started process only,
// so that tests never touch another program's windows.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace gui {

const wchar_t kMainCaption[] = L"Fits解压缩程序";
const wchar_t kAboutCaption[] = L"关于 Kestravane";
// AfxMessageBox's caption: the executable's name without extension.
const wchar_t kAppCaption[] = L"Kestravane";

// The program's message boxes and the pause button's two labels.
const wchar_t kSummaryCaption[] = L"信息";
const wchar_t kWarningCaption[] = L"警告";
const wchar_t kNoFitsText[] = L"当前目录不存在fits文件";    // under kWarningCaption
const wchar_t kMissingFolderText[] = L"文件夹不存在！";     // under kAppCaption
const wchar_t kPauseLabel[] = L"暂停";
const wchar_t kContinueLabel[] = L"继续";

// The summary of a batch that decompressed and skipped these many files.
std::wstring SummaryText(int decompressed, int skipped);

// Polls cond every 20 ms until it holds or ms have passed.
bool WaitFor(const std::function<bool()>& cond, DWORD ms = 10000);

// Kestravane.exe beside the test program.
std::wstring ProgramPath(const wchar_t* name = L"Kestravane.exe");

std::wstring WindowText(HWND window);

class Program {
public:
    // Starts the program (with its current folder set to workDir when given)
    // and waits for its main dialog.
    explicit Program(const std::wstring& exe = ProgramPath(), const std::wstring& workDir = L"");
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    HWND dialog() const { return m_dialog; }
    HWND Item(int id) const { return ::GetDlgItem(m_dialog, id); }
    std::wstring Text(int id) const { return WindowText(Item(id)); }
    void SetText(int id, const std::wstring& text);
    bool Enabled(int id) const { return ::IsWindowEnabled(Item(id)) != FALSE; }
    // A posted BM_CLICK: the button takes the focus and reports its click.
    void Click(int id) const;
    void Click(HWND button) const;
    // A posted key-down and key-up of a virtual key, as the keyboard sends them.
    void Key(HWND target, UINT vk) const;
    // The window with the keyboard focus in the program's thread.
    HWND Focus() const;
    // Waits until every message sent or posted so far has been handled,
    // unless a modal loop of the program is still running.
    void Settle() const;

    // The program's visible top-level windows with this caption.
    std::vector<HWND> Windows(const std::wstring& caption) const;
    // Waits for one such window; null on timeout.
    HWND WaitWindow(const std::wstring& caption, DWORD ms = 10000) const;
    // The message of a message box.
    static std::wstring BoxText(HWND box);
    // Presses the box's OK button and waits until the box is gone.
    static void CloseBox(HWND box);

    bool Running() const;
    // Waits for the process to end; false on timeout.
    bool WaitExit(DWORD ms, DWORD* exitCode = nullptr) const;
    DWORD processId() const { return m_info.dwProcessId; }

private:
    PROCESS_INFORMATION m_info{};
    HWND m_dialog = nullptr;
};

// Waits up to ms for a message box of the program with this caption,
// presses its OK button and succeeds when its text was the one expected.
::testing::AssertionResult ExpectBox(const Program& program, const std::wstring& caption, const std::wstring& text,
                                     DWORD ms = 30000);

// Closes every message box with this caption as it appears, until none has
// come for quietMs; returns their texts in order.
std::vector<std::wstring> CollectBoxes(const Program& program, const std::wstring& caption, DWORD quietMs = 800);

}  // namespace gui
