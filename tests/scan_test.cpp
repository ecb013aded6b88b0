// The flat and the tree scan, against real folders on the Wine drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "fitsconv/fitsconv.h"
#include "fixtures.h"
#include "framework/filefind.h"

using namespace fixtures;

namespace {

std::vector<std::wstring> Listed(const CStringArray& list)
{
    std::vector<std::wstring> paths;
    for (int i = 0; i < list.GetSize(); ++i)
        paths.push_back(list[i].GetString());
    return paths;
}

std::set<std::wstring> Sorted(const CStringArray& list)
{
    std::vector<std::wstring> paths = Listed(list);
    return std::set<std::wstring>(paths.begin(), paths.end());
}

void Touch(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL)
{
    WriteBytes(path, {'x'});
    SetFileAttributesW(path.c_str(), attributes);
}

TEST(NameMatches, FollowsTheWildcardRule)
{
    struct {
        const wchar_t* name;
        const wchar_t* pattern;
        bool matches;
    } cases[] = {
        {L"a.fits", L"*.fits*", true},     {L"A.FITS", L"*.fits*", true},
        {L"a.fits.fz", L"*.fits*", true},  {L"x.Fits.bak", L"*.fits*", true},
        {L"afits", L"*.fits*", false},     {L"a.fit", L"*.fits*", false},
        {L".fits", L"*.fits*", true},      {L"a.fi.ts", L"*.fits*", false},
        {L"noext", L"*.*", true},          {L"a.b", L"*.*", true},
        {L"星系.FITS", L"*.fits*", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFileFind::NameMatches(c.name, c.pattern), c.matches) << c.name << L" ~ " << c.pattern;
}

// One folder holding each kind of entry, seen by both scans.
TEST(Scans, TestNamesAsEachScanDefines)
{
    std::wstring top = NewFolder(L"scan_names");
    struct Entry {
        const wchar_t* name;
        bool folder;
        bool flat;  // listed by the flat scan
        bool tree;  // listed by the tree scan
    } entries[] = {
        {L"a.fits", false, true, true},         {L"b.FITS", false, true, false},
        {L"c.fits.bak", false, true, false},    {L"dfits", false, false, true},
        {L"e.fits.fz", false, true, false},     {L"星云.fits", false, true, true},
        {L"notes.txt", false, false, false},    {L"fits", false, false, true},
        {L"y.fits", true, true, false},         {L"观测", true, false, false},
    };
    std::set<std::wstring> flat, tree;
    for (const Entry& e : entries) {
        std::wstring path = top + e.name;
        if (e.folder)
            CreateDirectoryW(path.c_str(), nullptr);
        else
            Touch(path);
        if (e.flat)
            flat.insert(path);
        if (e.tree)
            tree.insert(path);
    }
    Touch(top + L".hidden.fits", FILE_ATTRIBUTE_HIDDEN);
    flat.insert(top + L".hidden.fits");
    tree.insert(top + L".hidden.fits");
    Touch(top + L"y.fits\\inner.fits");
    tree.insert(top + L"y.fits\\inner.fits");
    Touch(top + L"观测\\星.fits");
    tree.insert(top + L"观测\\星.fits");

    CStringArray list;
    EXPECT_EQ(fitsconv::FindFitsFiles(top.c_str(), list), 1);
    EXPECT_EQ(Sorted(list), flat);
    CStringArray treeList;
    fitsconv::FindFitsFilesInTree(top.c_str(), treeList);
    EXPECT_EQ(Sorted(treeList), tree);
    EXPECT_EQ(treeList.GetSize(), static_cast<int>(tree.size())) << "no path twice";
}

// Depth first: everything below a sub-folder stands where the sub-folder was met.
TEST(Scans, TreeScanListsEachSubTreeInOnePiece)
{
    std::wstring top = NewFolder(L"scan_order");
    CreateDirectoryW((top + L"run1").c_str(), nullptr);
    CreateDirectoryW((top + L"run1\\deep").c_str(), nullptr);
    for (const wchar_t* name : {L"a.fits", L"z.fits", L"run1\\b.fits", L"run1\\c.fits", L"run1\\deep\\d.fits"})
        Touch(top + name);

    CStringArray list;
    fitsconv::FindFitsFilesInTree(top.c_str(), list);
    std::vector<std::wstring> paths = Listed(list);
    ASSERT_EQ(paths.size(), 5u);
    auto inRun1 = [&](const std::wstring& p) { return p.rfind(top + L"run1\\", 0) == 0; };
    auto first = std::find_if(paths.begin(), paths.end(), inRun1);
    ASSERT_NE(first, paths.end());
    EXPECT_TRUE(std::all_of(first, first + 3, inRun1)) << "run1's three files stand together";
    auto deep = std::find(paths.begin(), paths.end(), top + L"run1\\deep\\d.fits");
    ASSERT_NE(deep, paths.end());
}

TEST(Scans, EmptyMissingAndRepeatedFolders)
{
    std::wstring empty = NewFolder(L"scan_empty");
    CStringArray list;
    list.Add(L"kept");
    EXPECT_EQ(fitsconv::FindFitsFiles(empty.c_str(), list), 1);
    EXPECT_EQ(fitsconv::FindFitsFiles((empty + L"missing\\").c_str(), list), 1);
    fitsconv::FindFitsFilesInTree((empty + L"missing").c_str(), list);
    fitsconv::FindFitsFilesInTree(L"", list);
    EXPECT_EQ(Listed(list), std::vector<std::wstring>{L"kept"});

    // With or without the final backslash; twice without emptying lists twice.
    Touch(empty + L"one.fits");
    CStringArray twice;
    fitsconv::FindFitsFilesInTree(empty.c_str(), twice);
    fitsconv::FindFitsFilesInTree(empty.substr(0, empty.size() - 1).c_str(), twice);
    EXPECT_EQ(Listed(twice), (std::vector<std::wstring>{empty + L"one.fits", empty + L"one.fits"}));
}

// Outputs of an earlier batch are files whose names end in "fits" too.
TEST(Scans, TreeScanListsEarlierOutputs)
{
    std::wstring top = NewFolder(L"scan_outputs");
    WriteImage(top + L"m.fits", ImageSpec());
    ASSERT_EQ(fitsconv::DecompressFitsFile((top + L"m.fits").c_str()), 1);
    CStringArray list;
    fitsconv::FindFitsFilesInTree(top.c_str(), list);
    EXPECT_EQ(Sorted(list), (std::set<std::wstring>{top + L"m.fits", top + L"DecompressFits\\m_Decompress.fits"}));
}

// Makes folder a junction to target; false when this system cannot.
bool MakeJunction(const std::wstring& folder, const std::wstring& target)
{
    if (!CreateDirectoryW(folder.c_str(), nullptr))
        return false;
    HANDLE handle = CreateFileW(folder.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    std::wstring substitute = L"\\??\\" + target.substr(0, target.size() - 1);
    std::vector<unsigned char> buffer(16 + (substitute.size() + 1 + target.size() + 1) * 2);
    auto put16 = [&](size_t at, size_t value) {
        buffer[at] = static_cast<unsigned char>(value & 0xFF);
        buffer[at + 1] = static_cast<unsigned char>(value >> 8);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    put16(4, buffer.size() - 8);                      // ReparseDataLength
    put16(8, 0);                                      // SubstituteNameOffset
    put16(10, substitute.size() * 2);                 // SubstituteNameLength
    put16(12, (substitute.size() + 1) * 2);           // PrintNameOffset
    put16(14, (target.size() - 1) * 2);               // PrintNameLength
    std::memcpy(buffer.data() + 16, substitute.c_str(), substitute.size() * 2);
    std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * 2, target.c_str(), (target.size() - 1) * 2);
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                              nullptr, 0, &returned, nullptr);
    CloseHandle(handle);
    return ok;
}

// A junction back up the tree must not make the walk endless.
TEST(Scans, TreeScanDoesNotFollowFolderLinks)
{
    std::wstring top = NewFolder(L"scan_link");
    Touch(top + L"a.fits");
    std::wstring link = top + L"loop";
    if (!MakeJunction(link, top))
        GTEST_SKIP() << "this system cannot make junctions (error " << GetLastError() << ")";
    DWORD attributes = GetFileAttributesW(link.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT) << "the junction is seen as a reparse point";
    ASSERT_TRUE(Exists(link + L"\\a.fits")) << "the junction leads back to the top folder";
    CStringArray list;
    fitsconv::FindFitsFilesInTree(top.c_str(), list);
    EXPECT_EQ(Listed(list), std::vector<std::wstring>{top + L"a.fits"});
}

// Only folders that name another place are links; the folders of a
// cloud-storage client (their files online until opened) are walked. A
// reparse point without a tag is how Wine reports a Unix symbolic link.
TEST(Scans, OnlyNameSurrogateReparsePointsAreFolderLinks)
{
    struct {
        bool reparsePoint;
        unsigned long tag;
        bool link;
    } cases[] = {
        {false, 0, false},                              // an ordinary folder
        {true, 0, true},                                // a Unix symbolic link under Wine
        {true, IO_REPARSE_TAG_MOUNT_POINT, true},       // junction or mounted volume
        {true, IO_REPARSE_TAG_SYMLINK, true},
        {true, 0x9000001AUL, false},                    // cloud-storage folder
        {true, 0x9000701AUL, false},                    // the same, with a sub-tag
        {true, IO_REPARSE_TAG_DEDUP, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitsconv::IsFolderLink(c.reparsePoint, c.tag), c.link) << c.reparsePoint << " " << std::hex << c.tag;
}

// Runs a Unix program under Wine, in a folder, and waits until done() holds
// (the process handle Wine gives for a Unix program tells nothing of its
// end); false when the program cannot be started or done() stays false.
bool RunUnixProgram(const std::wstring& folder, const std::wstring& program, const std::wstring& arguments,
                    const std::function<bool()>& done)
{
    std::wstring command = program + L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process))
        return false;
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (DWORD start = GetTickCount(); !done(); Sleep(10))
        if (GetTickCount() - start > 30000)
            return false;
    return true;
}

// Makes folder\name a symbolic link to target (relative to folder); false
// when this system cannot. Windows makes it with CreateSymbolicLinkW, given
// the privilege or developer mode; Wine 8 answers that call without making
// anything, but runs Unix programs, so there ln makes a Unix link.
bool MakeFolderSymlink(const std::wstring& folder, const std::wstring& name, const std::wstring& target)
{
    std::wstring link = folder + name;
    auto made = [&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; };
    const DWORD kAllowUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | kAllowUnprivileged);
    return made() || RunUnixProgram(folder, L"Z:\\bin\\ln", L"-s " + target + L" " + name, made);
}

// Removes what MakeFolderSymlink made; a Unix link, which Wine cannot remove
// as a folder, through rm.
void RemoveFolderSymlink(const std::wstring& folder, const std::wstring& name)
{
    std::wstring link = folder + name;
    auto gone = [&] { return GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; };
    if (!RemoveDirectoryW(link.c_str()) && !gone())
        RunUnixProgram(folder, L"Z:\\bin\\rm", name, gone);
}

// A symbolic link to a folder above it (loop\sub\up -> ..) is not entered:
// each file is listed once, under its own path.
TEST(Scans, TreeScanDoesNotFollowSymbolicLinksToFolders)
{
    std::wstring top = NewFolder(L"scan_symlink");
    ASSERT_TRUE(CreateDirectoryW((top + L"loop").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((top + L"loop\\sub").c_str(), nullptr));
    const std::vector<std::wstring> files = {top + L"a.fits", top + L"loop\\b.fits", top + L"loop\\sub\\c.fits"};
    for (const std::wstring& file : files)
        Touch(file);
    if (!MakeFolderSymlink(top + L"loop\\sub\\", L"up", L".."))
        GTEST_SKIP() << "this system cannot make a symbolic link to a folder";
    std::wstring link = top + L"loop\\sub\\up";
    DWORD attributes = GetFileAttributesW(link.c_str());
    bool leadsBack = Exists(link + L"\\b.fits");

    CStringArray list;
    fitsconv::FindFitsFilesInTree(top.c_str(), list);
    RemoveFolderSymlink(top + L"loop\\sub\\", L"up");
    RemoveTree(top);

    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        << "the link is seen as a folder that is a reparse point";
    EXPECT_TRUE(leadsBack) << "the link leads back to loop";
    EXPECT_EQ(Sorted(list), std::set<std::wstring>(files.begin(), files.end()));
    EXPECT_EQ(list.GetSize(), 3) << "no path twice";
    EXPECT_FALSE(Exists(top)) << "the link and the folders are removed";
}

}  // namespace
