// The real Kestravane.exe driven through window messages: its initial
// state, the batch with its counter, bar, pause and summary, the folder
// field's checks, the Enter and Escape keys, the about box and the exit.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/resource.h"
#include "driver.h"
#include "fixtures.h"

namespace {

using gui::CollectBoxes;
using gui::ExpectBox;
using gui::Program;

const int kExit = IDCANCEL, kFolder = IDC_FOLDER, kDecompress = IDC_DECOMPRESS, kSubfolders = IDC_SUBFOLDERS,
          kProgress = IDC_PROGRESS, kCounter = IDC_COUNTER, kPause = IDC_PAUSE;

struct Bar {
    int low, high, pos;
};

Bar ReadBar(const Program& program)
{
    HWND bar = program.Item(kProgress);
    return {static_cast<int>(::SendMessageW(bar, PBM_GETRANGE, TRUE, 0)),
            static_cast<int>(::SendMessageW(bar, PBM_GETRANGE, FALSE, 0)),
            static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0))};
}

// Writes count compressed 16-bit images a0.fits, a1.fits ... into folder.
std::vector<std::wstring> WriteCompressedFiles(const std::wstring& folder, int count, const wchar_t* prefix = L"a")
{
    std::vector<std::wstring> paths;
    fixtures::ImageSpec spec;
    spec.axes = {64, 48};
    for (int i = 0; i < count; ++i) {
        paths.push_back(folder + prefix + std::to_wstring(i) + L".fits");
        fixtures::WriteImage(paths.back(), spec);
    }
    return paths;
}

std::wstring OutputOf(const std::wstring& folder, const std::wstring& name)
{
    return folder + L"DecompressFits\\" + name + L"_Decompress.fits";
}

int CountOutputs(const std::wstring& folder)
{
    int count = 0;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((folder + L"DecompressFits\\*_Decompress.fits").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do
        ++count;
    while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return count;
}

// Types a folder into the field and accepts it with Escape, which also
// leaves the keyboard focus in the field.
void EnterFolder(Program& program, const std::wstring& folder)
{
    program.SetText(kFolder, folder);
    program.Key(program.Item(kFolder), VK_ESCAPE);
    program.Settle();
    ASSERT_EQ(program.Focus(), program.Item(kFolder));
}

HWND ChildWithText(HWND parent, const std::wstring& text)
{
    for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (gui::WindowText(child) == text)
            return child;
    }
    return nullptr;
}

// A folder that CTest prepares in the build folder (KV_BUILD_FOLDER, given
// without a final backslash); empty when the test runs without it.
std::wstring BuildFolder(const std::wstring& name)
{
    wchar_t build[MAX_PATH] = L"";
    if (!::GetEnvironmentVariableW(L"KV_BUILD_FOLDER", build, MAX_PATH))
        return L"";
    return std::wstring(build) + L"\\" + name;
}

TEST(MainDialog, OpensWithItsInitialState)
{
    Program program;
    EXPECT_EQ(program.Text(kFolder), L"D:\\");
    EXPECT_EQ(program.Text(kCounter), L"0");
    Bar bar = ReadBar(program);
    EXPECT_EQ(bar.low, 0);
    EXPECT_EQ(bar.high, 100);
    EXPECT_EQ(bar.pos, 0);
    EXPECT_FALSE(program.Enabled(kPause));
    EXPECT_EQ(::SendMessageW(program.Item(kSubfolders), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(program.Focus(), program.Item(kExit));

    struct { int id; const wchar_t* text; } labels[] = {
        {kExit, L"退出"}, {kDecompress, L"解压缩"}, {kSubfolders, L"子文件夹"}, {kPause, gui::kPauseLabel}};
    for (const auto& label : labels)
        EXPECT_EQ(program.Text(label.id), label.text) << "control " << label.id;

    // Centred in the work area of the primary screen.
    RECT window, work;
    ::GetWindowRect(program.dialog(), &window);
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_NEAR((window.left + window.right) / 2, (work.left + work.right) / 2, 2);
    EXPECT_NEAR((window.top + window.bottom) / 2, (work.top + work.bottom) / 2, 2);

    // It can be minimised, but neither resized nor maximised.
    LONG style = ::GetWindowLongW(program.dialog(), GWL_STYLE);
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), WS_MINIMIZEBOX);

    // Nothing is validated and no timer runs before the user acts.
    ::Sleep(300);
    EXPECT_EQ(program.Text(kCounter), L"0");
    EXPECT_TRUE(program.Windows(gui::kAppCaption).empty());
}

struct BatchCase {
    const char* name;
    bool subfolders;
    int decompressed, skipped;
    const wchar_t* counter;
    int outputsTop, outputsSub;
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class Batch : public ::testing::TestWithParam<BatchCase> {};

// Three compressed images, one ".fits" file that is no FITS file and a text
// file at the top; two more images in a subfolder.
TEST_P(Batch, ConvertsEveryListedFileAndReportsTheCounts)
{
    const BatchCase& c = GetParam();
    std::wstring folder = fixtures::NewFolder(std::wstring(L"gui-batch-") + (c.subfolders ? L"tree" : L"flat"));
    WriteCompressedFiles(folder, 3);
    fixtures::WriteBytes(folder + L"junk.fits", {'n', 'o', 't', ' ', 'f', 'i', 't', 's'});
    fixtures::WriteBytes(folder + L"notes.txt", {'x'});
    std::wstring sub = folder + L"night2\\";
    ::CreateDirectoryW(sub.c_str(), nullptr);
    WriteCompressedFiles(sub, 2, L"b");

    Program program;
    EnterFolder(program, folder);
    if (c.subfolders)
        program.Click(kSubfolders);
    program.Click(kDecompress);

    HWND box = program.WaitWindow(gui::kSummaryCaption, 30000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Program::BoxText(box), gui::SummaryText(c.decompressed, c.skipped));
    EXPECT_EQ(program.Text(kCounter), c.counter);
    Bar bar = ReadBar(program);
    EXPECT_EQ(bar.high, bar.pos);
    EXPECT_EQ(std::to_wstring(bar.high), std::wstring(c.counter).substr(std::wstring(c.counter).find(L'/') + 1));
    EXPECT_FALSE(program.Enabled(kPause));
    EXPECT_EQ(program.Text(kPause), gui::kPauseLabel);
    Program::CloseBox(box);

    EXPECT_EQ(CountOutputs(folder), c.outputsTop);
    EXPECT_EQ(CountOutputs(sub), c.outputsSub);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(fixtures::Exists(OutputOf(folder, L"a" + std::to_wstring(i))));
    EXPECT_FALSE(fixtures::Exists(OutputOf(folder, L"junk")));
    // No summary comes twice.
    EXPECT_TRUE(CollectBoxes(program, gui::kSummaryCaption).empty());
}

INSTANTIATE_TEST_SUITE_P(Scans, Batch, ::testing::Values(
    BatchCase{"flat", false, 3, 1, L"4/4", 3, 0},
    BatchCase{"tree", true, 5, 1, L"6/6", 3, 2}),
    [](const ::testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

TEST(BatchRun, PausesAndContinuesBetweenFiles)
{
    std::wstring folder = fixtures::NewFolder(L"gui-pause");
    WriteCompressedFiles(folder, 20);
    Program program;
    EnterFolder(program, folder);
    program.Click(kDecompress);

    ASSERT_TRUE(gui::WaitFor([&] { return ReadBar(program).pos >= 2; }));
    program.Click(kPause);
    ASSERT_TRUE(gui::WaitFor([&] { return program.Text(kPause) == gui::kContinueLabel; }));
    std::wstring counter = program.Text(kCounter);
    int done = ReadBar(program).pos;
    ASSERT_LT(done, 20);
    EXPECT_EQ(counter, std::to_wstring(done) + L"/20");
    EXPECT_TRUE(program.Enabled(kPause));
    ::Sleep(400);
    EXPECT_EQ(program.Text(kCounter), counter);
    EXPECT_EQ(CountOutputs(folder), done);

    program.Click(kPause);
    ASSERT_TRUE(ExpectBox(program, gui::kSummaryCaption, gui::SummaryText(20, 0)));
    EXPECT_EQ(program.Text(kCounter), L"20/20");
    EXPECT_EQ(CountOutputs(folder), 20);
}

TEST(BatchRun, WarnsAboutAFolderWithoutFitsFiles)
{
    std::wstring folder = fixtures::NewFolder(L"gui-empty");
    fixtures::WriteBytes(folder + L"readme.txt", {'x'});
    Program program;
    EnterFolder(program, folder);
    program.Click(kDecompress);
    EXPECT_EQ(CollectBoxes(program, gui::kWarningCaption), std::vector<std::wstring>{gui::kNoFitsText});
    EXPECT_EQ(program.Text(kCounter), L"0");
    Bar bar = ReadBar(program);
    EXPECT_EQ(bar.high, 100);
    EXPECT_EQ(bar.pos, 0);
    EXPECT_FALSE(program.Enabled(kPause));
    EXPECT_TRUE(program.Windows(gui::kSummaryCaption).empty());
}

// A list longer than the bar's 16-bit range: the bar still shows the share
// of files done (2 of 65,537 after two files, not a full bar). CTest makes
// the folder gui-many of 65,537 empty ".fits" files beforehand, natively,
// since Wine creates files in so large a folder slowly.
TEST(BatchRun, ShowsTheShareDoneForMoreThan65535Files)
{
    const int count = 65537;
    std::wstring folder = BuildFolder(L"gui-many\\");
    if (folder.empty())
        GTEST_SKIP() << "KV_BUILD_FOLDER names no build folder";
    Program program;
    EnterFolder(program, folder);
    program.Click(kDecompress);
    // The counter counts the files done whatever the bar shows.
    ASSERT_TRUE(gui::WaitFor([&] { return _wtoi(program.Text(kCounter).c_str()) >= 2; }, 120000));
    program.Click(kPause);
    ASSERT_TRUE(gui::WaitFor([&] { return program.Text(kPause) == gui::kContinueLabel; }));
    std::wstring counter = program.Text(kCounter);
    Bar bar = ReadBar(program);
    EXPECT_EQ(bar.low, 0);
    EXPECT_EQ(bar.high, count);
    EXPECT_EQ(counter, std::to_wstring(bar.pos) + L"/" + std::to_wstring(count));
}

// A press of "解压缩" whose scan finds nothing, while a batch runs or is
// paused, ends that batch: no tick reads past the empty list, no summary.
class EmptyRescan : public ::testing::TestWithParam<bool> {};

TEST_P(EmptyRescan, StopsTheBatchInProgress)
{
    bool paused = GetParam();
    std::wstring folder = fixtures::NewFolder(paused ? L"gui-rescan-paused" : L"gui-rescan-running");
    std::wstring empty = fixtures::NewFolder(paused ? L"gui-rescan-paused-empty" : L"gui-rescan-running-empty");
    WriteCompressedFiles(folder, 40);
    Program program;
    EnterFolder(program, folder);
    program.Click(kDecompress);
    ASSERT_TRUE(gui::WaitFor([&] { return ReadBar(program).pos >= 1; }));
    if (paused) {
        program.Click(kPause);
        ASSERT_TRUE(gui::WaitFor([&] { return program.Text(kPause) == gui::kContinueLabel; }));
    }

    EnterFolder(program, empty);
    program.Click(kDecompress);
    EXPECT_EQ(CollectBoxes(program, gui::kWarningCaption), std::vector<std::wstring>{gui::kNoFitsText});
    EXPECT_FALSE(program.Enabled(kPause));
    EXPECT_EQ(program.Text(kPause), gui::kPauseLabel);
    std::wstring counter = program.Text(kCounter);
    ::Sleep(400);
    EXPECT_EQ(program.Text(kCounter), counter);
    EXPECT_TRUE(program.Windows(gui::kSummaryCaption).empty());
    EXPECT_TRUE(program.Running());

    // A new batch afterwards starts from zero.
    EnterFolder(program, folder);
    program.Click(kDecompress);
    ASSERT_TRUE(ExpectBox(program, gui::kSummaryCaption, gui::SummaryText(40, 0)));
}

INSTANTIATE_TEST_SUITE_P(States, EmptyRescan, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "paused" : "running"; });

// The batch before the counted one, when "解压缩" is pressed again over
// another folder whose scan finds files.
enum class Earlier { kNone, kRunning, kPaused, kFinished };

struct TransitionCase {
    const char* name;
    Earlier earlier;
    int pauseCycles;  // pause and continue cycles in the counted batch
};

void PrintTo(const TransitionCase& c, std::ostream* os) { *os << c.name; }

class BatchTransitions : public ::testing::TestWithParam<TransitionCase> {};

// A batch counts its own files only, from zero, whatever came before it: an
// earlier batch still running or paused is abandoned between two files and
// gets no summary; one that finished has shown its own. While paused, the
// counter, the bar and the files written stand still, and continuing takes
// up the next file, so that every file is converted once. The counted batch
// runs over 40 compressed images and one ".fits" file that is no FITS file.
TEST_P(BatchTransitions, CountTheNewBatchFromZero)
{
    const TransitionCase& c = GetParam();
    const std::wstring name(c.name, c.name + std::strlen(c.name));
    const std::wstring first = fixtures::NewFolder(L"gui-transition-" + name + L"-first");
    const std::wstring second = fixtures::NewFolder(L"gui-transition-" + name + L"-second");
    const int firstCount = c.earlier == Earlier::kFinished ? 3 : 40, images = 40, files = images + 1;
    WriteCompressedFiles(first, firstCount);
    WriteCompressedFiles(second, images, L"b");
    fixtures::WriteBytes(second + L"junk.fits", {'n', 'o', 't', ' ', 'f', 'i', 't', 's'});
    const std::wstring total = L"/" + std::to_wstring(files);

    Program program;
    if (c.earlier != Earlier::kNone) {
        EnterFolder(program, first);
        program.Click(kDecompress);
        if (c.earlier == Earlier::kFinished) {
            ASSERT_TRUE(ExpectBox(program, gui::kSummaryCaption, gui::SummaryText(firstCount, 0)));
            EXPECT_EQ(program.Text(kCounter), std::to_wstring(firstCount) + L"/" + std::to_wstring(firstCount));
            EXPECT_FALSE(program.Enabled(kPause));
        } else {
            ASSERT_TRUE(gui::WaitFor([&] { return ReadBar(program).pos >= 2; }));
        }
        if (c.earlier == Earlier::kPaused) {
            program.Click(kPause);
            ASSERT_TRUE(gui::WaitFor([&] { return program.Text(kPause) == gui::kContinueLabel; }));
        }
    }

    EnterFolder(program, second);
    program.Click(kDecompress);
    program.Settle();
    // The press is handled between two files: the earlier batch writes no more.
    const int firstWritten = CountOutputs(first);
    EXPECT_TRUE(program.Enabled(kPause));
    EXPECT_EQ(program.Text(kPause), gui::kPauseLabel);
    Bar bar = ReadBar(program);
    EXPECT_EQ(bar.low, 0);
    EXPECT_EQ(bar.high, files);

    int pausedAt = 0;
    for (int cycle = 0; cycle < c.pauseCycles; ++cycle) {
        SCOPED_TRACE("pause " + std::to_string(cycle + 1));
        const int from = pausedAt;
        ASSERT_TRUE(gui::WaitFor([&] { return ReadBar(program).pos >= from + 3; }));
        program.Click(kPause);
        ASSERT_TRUE(gui::WaitFor([&] { return program.Text(kPause) == gui::kContinueLabel; }));
        EXPECT_TRUE(program.Enabled(kPause));
        pausedAt = ReadBar(program).pos;
        ASSERT_LT(pausedAt, files) << "the batch ended before it was paused";
        const std::wstring counter = program.Text(kCounter);
        EXPECT_EQ(counter, std::to_wstring(pausedAt) + total);
        const int written = CountOutputs(second);
        ::Sleep(400);
        EXPECT_EQ(program.Text(kCounter), counter);
        EXPECT_EQ(ReadBar(program).pos, pausedAt);
        EXPECT_EQ(CountOutputs(second), written);
        program.Click(kPause);
        ASSERT_TRUE(gui::WaitFor([&] { return program.Text(kPause) == gui::kPauseLabel; }));
        EXPECT_TRUE(program.Enabled(kPause));
    }

    HWND box = program.WaitWindow(gui::kSummaryCaption, 30000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Program::BoxText(box), gui::SummaryText(images, 1));
    EXPECT_EQ(program.Text(kCounter), std::to_wstring(files) + total);
    bar = ReadBar(program);
    EXPECT_EQ(bar.pos, files);
    EXPECT_FALSE(program.Enabled(kPause));
    EXPECT_EQ(program.Text(kPause), gui::kPauseLabel);
    Program::CloseBox(box);
    EXPECT_TRUE(CollectBoxes(program, gui::kSummaryCaption).empty()) << "one summary, of the new batch";
    EXPECT_TRUE(program.Windows(gui::kWarningCaption).empty());

    for (int i = 0; i < images; ++i)
        EXPECT_TRUE(fixtures::Exists(OutputOf(second, L"b" + std::to_wstring(i)))) << i;
    EXPECT_EQ(CountOutputs(second), images);
    EXPECT_EQ(CountOutputs(first), firstWritten) << "the abandoned batch went on";
    if (c.earlier == Earlier::kRunning || c.earlier == Earlier::kPaused) {
        EXPECT_GE(firstWritten, 2);
        EXPECT_LT(firstWritten, firstCount);
    } else {
        EXPECT_EQ(firstWritten, c.earlier == Earlier::kFinished ? firstCount : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Batches, BatchTransitions, ::testing::Values(
    TransitionCase{"again_while_running", Earlier::kRunning, 0},
    TransitionCase{"again_while_paused", Earlier::kPaused, 0},
    TransitionCase{"after_a_finished_batch", Earlier::kFinished, 0},
    TransitionCase{"two_pause_cycles", Earlier::kNone, 2}),
    [](const ::testing::TestParamInfo<TransitionCase>& info) { return std::string(info.param.name); });

TEST(BatchRun, GoesOnBehindTheAboutBox)
{
    std::wstring folder = fixtures::NewFolder(L"gui-about-batch");
    WriteCompressedFiles(folder, 40);
    Program program;
    EnterFolder(program, folder);
    program.Click(kDecompress);
    ASSERT_TRUE(gui::WaitFor([&] { return ReadBar(program).pos >= 1; }));
    ::PostMessageW(program.dialog(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    HWND about = program.WaitWindow(gui::kAboutCaption);
    ASSERT_NE(about, nullptr);
    int before = ReadBar(program).pos;
    EXPECT_TRUE(gui::WaitFor([&] { return ReadBar(program).pos > before; }));
    EXPECT_TRUE(::IsWindow(about));
    Program::CloseBox(about);
    HWND box = program.WaitWindow(gui::kSummaryCaption, 30000);
    ASSERT_NE(box, nullptr);
    Program::CloseBox(box);
}

// The two ways a refused folder is reported: once when the field loses the
// focus, twice on Escape (the box takes the focus from the field).
struct MissingCase {
    const char* name;
    UINT key;
    size_t messages;
};

// Under Wine without a window manager the inner box takes about two seconds
// to go, so the outer one may appear only after that.
const DWORD kSecondBoxWait = 5000;

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingFolder : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingFolder, IsRefusedAndTheFieldShowsTheLastFolderAgain)
{
    const MissingCase& c = GetParam();
    std::wstring good = fixtures::NewFolder(std::wstring(L"gui-missing-") + (c.key == VK_TAB ? L"tab" : L"esc"));
    Program program;
    EnterFolder(program, good);
    program.SetText(kFolder, good + L"no such folder");
    program.Key(program.Item(kFolder), c.key);
    std::vector<std::wstring> texts = CollectBoxes(program, gui::kAppCaption, kSecondBoxWait);
    EXPECT_EQ(texts, std::vector<std::wstring>(c.messages, gui::kMissingFolderText));
    EXPECT_EQ(program.Text(kFolder), good);
    EXPECT_TRUE(program.Running());
}

INSTANTIATE_TEST_SUITE_P(Paths, MissingFolder, ::testing::Values(
    MissingCase{"leaving_the_field", VK_TAB, 1},
    MissingCase{"escape", VK_ESCAPE, 2}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

// What the field shows after a typed text has been checked on leaving it.
struct PathCase {
    const char* name;
    std::wstring typed;
    std::wstring shown;
};

std::wstring Doubled(const std::wstring& path)
{
    std::wstring out;
    for (wchar_t ch : path)
        out += ch == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, ch);
    return out;
}

// base: an existing folder, with its final backslash.
std::vector<PathCase> PathCases(const std::wstring& base)
{
    ::CreateDirectoryW((base + L"data").c_str(), nullptr);
    ::CreateDirectoryW((base + L"data\\run1").c_str(), nullptr);
    std::wstring lower = base;
    lower[0] = static_cast<wchar_t>(towlower(lower[0]));
    std::wstring slashed = base + L"data/run1";
    return {
        {"runs_collapse", Doubled(base) + L"data\\\\\\run1", base + L"data\\run1\\"},
        {"trailing_run", base + L"data\\\\\\", base + L"data\\"},
        {"forward_slash_stays", slashed, slashed + L"\\"},
        {"letter_case_counts", lower + L"data", lower + L"data\\"},
        {"empty_is_the_root", L"", L"\\"},
        // A leading pair of backslashes stays a pair, or the path would name another folder.
        {"long_path_prefix_stays", L"\\\\?\\" + base + L"data\\run1", L"\\\\?\\" + base + L"data\\run1\\"},
    };
}

// A network share \\kvhost\kvshare as Wine serves it: from the folder
// dosdevices\unc\kvhost\kvshare of the Wine prefix. Empty when the test does
// not run under Wine.
std::wstring MakeNetworkShare()
{
    wchar_t prefix[MAX_PATH] = L"";
    if (!::GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH))
        return L"";
    std::wstring folder = std::wstring(L"Z:") + prefix;
    for (wchar_t& ch : folder)
        ch = ch == L'/' ? L'\\' : ch;
    for (const wchar_t* part : {L"\\dosdevices\\unc", L"\\kvhost", L"\\kvshare", L"\\night1"}) {
        folder += part;
        ::CreateDirectoryW(folder.c_str(), nullptr);
    }
    return ::GetFileAttributesW(L"\\\\kvhost\\kvshare\\night1") != INVALID_FILE_ATTRIBUTES ? L"\\\\kvhost\\kvshare\\" : L"";
}

TEST(FolderField, NormalisesTheTextOnLeavingIt)
{
    std::wstring base = fixtures::NewFolder(L"gui-paths");
    std::vector<PathCase> cases = PathCases(base);
    std::wstring share = MakeNetworkShare();
    if (!share.empty())
        cases.push_back({"network_share_keeps_its_pair", share + L"night1", share + L"night1\\"});
    else
        std::printf("no network share under this system; that case is left out\n");
    Program program;
    EnterFolder(program, base);
    for (const PathCase& c : cases) {
        program.Key(program.Item(kFolder), VK_ESCAPE);  // focus the field; its text is the stored folder
        program.Settle();
        program.SetText(kFolder, c.typed);
        program.Key(program.Item(kFolder), VK_TAB);
        program.Settle();
        EXPECT_NE(program.Focus(), program.Item(kFolder)) << c.name;
        EXPECT_EQ(program.Text(kFolder), c.shown) << c.name;
        EXPECT_TRUE(program.Windows(gui::kAppCaption).empty()) << c.name;
    }
}

TEST(FolderField, EscapeNormalisesTooAndHasNoUnchangedShortcut)
{
    std::wstring base = fixtures::NewFolder(L"gui-shortcut");
    Program program;
    EnterFolder(program, Doubled(base));
    EXPECT_EQ(program.Text(kFolder), base);

    // The text without its final backslash equals the stored folder once
    // completed, so leaving the field keeps the text as typed ...
    std::wstring bare = base.substr(0, base.size() - 1);
    program.SetText(kFolder, bare);
    program.Key(program.Item(kFolder), VK_TAB);
    program.Settle();
    EXPECT_EQ(program.Text(kFolder), bare);
    // ... while Escape rewrites it.
    program.Key(program.Item(kFolder), VK_ESCAPE);
    program.Settle();
    EXPECT_EQ(program.Text(kFolder), base);
    EXPECT_EQ(program.Focus(), program.Item(kFolder));
}

// A folder typed and left by pressing "解压缩" is checked before the batch
// starts from it.
TEST(FolderField, IsCheckedBeforeTheBatchReadsIt)
{
    std::wstring start = fixtures::NewFolder(L"gui-order-start");
    std::wstring folder = fixtures::NewFolder(L"gui-order");
    WriteCompressedFiles(folder, 2);
    Program program;
    EnterFolder(program, start);
    program.SetText(kFolder, Doubled(folder));
    program.Click(kDecompress);
    ASSERT_TRUE(ExpectBox(program, gui::kSummaryCaption, gui::SummaryText(2, 0)));
    EXPECT_EQ(program.Text(kFolder), folder);
}

// The program's visible dialog windows other than its main dialog.
std::vector<HWND> OtherDialogs(const Program& program)
{
    struct Search {
        DWORD pid;
        HWND main;
        std::vector<HWND> found;
    } search{program.processId(), program.dialog(), {}};
    ::EnumWindows([](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD pid = 0;
        wchar_t className[16] = L"";
        ::GetWindowThreadProcessId(window, &pid);
        ::GetClassNameW(window, className, 16);
        if (pid == s->pid && window != s->main && ::IsWindowVisible(window) && std::wstring(className) == L"#32770")
            s->found.push_back(window);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The browse button's folder browser, opened with Alt+Down in the field:
// cancelling changes nothing; confirming the preselected folder, the
// field's own, writes it as the browser names it (without the final
// backslash), which the folder check then completes. The focus comes back
// to the field either way.
TEST(FolderField, BrowsesForAFolder)
{
    std::wstring folder = fixtures::NewFolder(L"gui-browse");
    Program program;
    EnterFolder(program, folder);
    for (WPARAM button : {WPARAM{IDCANCEL}, WPARAM{IDOK}}) {
        ::PostMessageW(program.Item(kFolder), WM_SYSKEYDOWN, VK_DOWN, 1 | (1 << 29));
        HWND browser = nullptr;
        ASSERT_TRUE(gui::WaitFor([&] {
            std::vector<HWND> dialogs = OtherDialogs(program);
            browser = dialogs.empty() ? nullptr : dialogs.front();
            return browser != nullptr;
        }));
        EXPECT_FALSE(::IsWindowEnabled(program.dialog()));
        ::Sleep(500);
        ::PostMessageW(browser, WM_COMMAND, button, 0);
        ASSERT_TRUE(gui::WaitFor([&] { return !::IsWindow(browser); }));
        program.Settle();
        EXPECT_EQ(program.Focus(), program.Item(kFolder));
        EXPECT_EQ(program.Text(kFolder), button == IDOK ? folder.substr(0, folder.size() - 1) : folder);
        EXPECT_TRUE(program.Windows(gui::kAppCaption).empty());
    }
    program.Key(program.Item(kFolder), VK_ESCAPE);
    program.Settle();
    EXPECT_EQ(program.Text(kFolder), folder);
}

// Enter presses no button and ends nothing, wherever the focus is.
TEST(Keys, EnterEndsNothing)
{
    std::wstring folder = fixtures::NewFolder(L"gui-enter");
    WriteCompressedFiles(folder, 1);
    Program program;
    ASSERT_EQ(program.Focus(), program.Item(kExit));
    program.Key(program.Item(kExit), VK_RETURN);
    program.Settle();
    EXPECT_TRUE(program.Running());
    EXPECT_TRUE(::IsWindowVisible(program.dialog()));

    EnterFolder(program, folder);
    program.Key(program.Item(kFolder), VK_RETURN);
    program.Settle();
    ::Sleep(300);
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(program.Text(kCounter), L"0");
    EXPECT_TRUE(program.Windows(gui::kSummaryCaption).empty());
}

// System commands 16 to 31 open the about box, whatever their bits above
// bit 15; 0 to 15 and 32 do not.
TEST(AboutBox, OpensForCommands16To31Only)
{
    Program program;
    for (WPARAM command : {WPARAM{0}, WPARAM{15}, WPARAM{32}}) {
        ::PostMessageW(program.dialog(), WM_SYSCOMMAND, command, 0);
        program.Settle();
        EXPECT_TRUE(program.Windows(gui::kAboutCaption).empty()) << command;
    }
    for (WPARAM command : {WPARAM{16}, WPARAM{17}, WPARAM{31}, WPARAM{0x10010}}) {
        ::PostMessageW(program.dialog(), WM_SYSCOMMAND, command, 0);
        HWND about = program.WaitWindow(gui::kAboutCaption);
        ASSERT_NE(about, nullptr) << command;
        EXPECT_EQ(program.Windows(gui::kAboutCaption).size(), 1u);
        Program::CloseBox(about);
    }
    EXPECT_TRUE(program.Running());
}

TEST(AboutBox, ShowsTheProgramAndClosesEveryWay)
{
    Program program;
    enum Way { OkButton, EnterKey, EscapeKey, CloseBox };
    for (Way way : {OkButton, EnterKey, EscapeKey, CloseBox}) {
        ::PostMessageW(program.dialog(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        HWND about = program.WaitWindow(gui::kAboutCaption);
        ASSERT_NE(about, nullptr);
        EXPECT_NE(ChildWithText(about, L"Kestravane，版本 1.0"), nullptr);
        EXPECT_NE(ChildWithText(about, L"版权所有 (C) 2026"), nullptr);
        HWND ok = ChildWithText(about, L"确定");
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(::GetDlgCtrlID(ok), IDOK);
        EXPECT_FALSE(::IsWindowEnabled(program.dialog()));
        // Centred over the main dialog.
        RECT main, box;
        ::GetWindowRect(program.dialog(), &main);
        ::GetWindowRect(about, &box);
        EXPECT_NEAR((box.left + box.right) / 2, (main.left + main.right) / 2, 2);

        switch (way) {
        case OkButton: program.Click(ok); break;
        case EnterKey: program.Key(ok, VK_RETURN); break;
        case EscapeKey: program.Key(ok, VK_ESCAPE); break;
        case CloseBox: ::PostMessageW(about, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        }
        EXPECT_TRUE(gui::WaitFor([&] { return !::IsWindow(about); })) << way;
        EXPECT_TRUE(gui::WaitFor([&] { return ::IsWindowEnabled(program.dialog()) != FALSE; })) << way;
        EXPECT_TRUE(program.Running());
        EXPECT_EQ(program.Text(kCounter), L"0");
        EXPECT_EQ(program.Text(kFolder), L"D:\\");
    }
}

// The about item ends the system menu: Alt+Space opens the menu, Up wraps
// round to its last item and Enter chooses it. (Wine's own menu item takes
// the access key A first, so the key is not used here.)
TEST(AboutBox, OpensFromTheLastItemOfTheSystemMenu)
{
    Program program;
    ::PostMessageW(program.dialog(), WM_SYSCOMMAND, SC_KEYMENU, ' ');
    ::Sleep(500);
    program.Key(program.dialog(), VK_UP);
    program.Key(program.dialog(), VK_RETURN);
    HWND about = program.WaitWindow(gui::kAboutCaption);
    ASSERT_NE(about, nullptr);
    Program::CloseBox(about);
}

struct ExitCase {
    const char* name;
    bool closeBox;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class Exit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(Exit, EndsTheProgramWithoutAMessage)
{
    Program program;
    if (GetParam().closeBox)
        ::PostMessageW(program.dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
    else
        program.Click(kExit);
    DWORD code = 1234;
    ASSERT_TRUE(program.WaitExit(10000, &code));
    EXPECT_EQ(code, 0u);
    // The registry key is named, never written.
    HKEY key = nullptr;
    EXPECT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\应用程序向导生成的本地应用程序", 0, KEY_READ, &key),
              ERROR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Ways, Exit, ::testing::Values(ExitCase{"close_box", true}, ExitCase{"exit_button", false}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// Closing during a batch ends it between two files, without a summary.
TEST(Exit, DuringABatchLeavesTheRestUnconverted)
{
    std::wstring folder = fixtures::NewFolder(L"gui-exit-batch");
    WriteCompressedFiles(folder, 40);
    Program program;
    EnterFolder(program, folder);
    program.Click(kDecompress);
    ASSERT_TRUE(gui::WaitFor([&] { return ReadBar(program).pos >= 1; }));
    program.Click(kExit);
    ASSERT_TRUE(program.WaitExit(10000));
    int written = CountOutputs(folder);
    EXPECT_GE(written, 1);
    EXPECT_LT(written, 40);
}

// Closing while a mistyped folder is still in the field (the focus too):
// the window taking the focus from the field as it goes shows no box, and
// with a batch running no further file is converted.
class ExitWithMistypedFolder : public ::testing::TestWithParam<bool> {};

TEST_P(ExitWithMistypedFolder, EndsAtOnceWithoutABox)
{
    const bool batch = GetParam();
    std::wstring folder = fixtures::NewFolder(L"gui-exit-mistyped");
    WriteCompressedFiles(folder, 40);
    Program program;
    EnterFolder(program, folder);
    if (batch) {
        program.Click(kDecompress);
        ASSERT_TRUE(gui::WaitFor([&] { return ReadBar(program).pos >= 1; }));
        // The click took the focus; give it back to the field.
        program.Key(program.Item(kFolder), VK_ESCAPE);
        program.Settle();
    }
    ASSERT_EQ(program.Focus(), program.Item(kFolder));
    program.SetText(kFolder, folder + L"没有这个\\");
    ::PostMessageW(program.dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(program.WaitExit(5000)) << "a box held the closing program: "
                                         << ::testing::PrintToString(CollectBoxes(program, gui::kAppCaption));
    int written = CountOutputs(folder);
    if (batch) {
        EXPECT_GE(written, 1);
        EXPECT_LT(written, 40);
    } else {
        EXPECT_EQ(written, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ExitWithMistypedFolder, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "during_a_batch" : "idle");
                         });

}  // namespace

namespace {

// The Windows package, unpacked into a folder of its own by CTest, runs there
// with nothing else: it finds its libraries beside itself and converts.
TEST(Package, RunsAsUnpacked)
{
    std::wstring unpacked = BuildFolder(L"gui-unpacked\\");
    if (unpacked.empty())
        GTEST_SKIP() << "KV_BUILD_FOLDER names no build folder";
    std::wstring folder = fixtures::NewFolder(L"gui-package");
    WriteCompressedFiles(folder, 1);
    Program program(unpacked + L"Kestravane.exe");
    EnterFolder(program, folder);
    program.Click(kDecompress);
    ASSERT_TRUE(ExpectBox(program, gui::kSummaryCaption, gui::SummaryText(1, 0)));
    EXPECT_TRUE(fixtures::Exists(OutputOf(folder, L"a0")));
    ::PostMessageW(program.dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
    DWORD code = 1;
    ASSERT_TRUE(program.WaitExit(10000, &code));
    EXPECT_EQ(code, 0u);
}

}  // namespace
