// A batch over a folder tree of 2,000 listed files, mixed valid, invalid and
// non-FITS, in the real Kestravane.exe: the summary's two numbers, every
// output, and the time the batch takes against one file per 50 ms tick.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <vector>

#include "app/resource.h"
#include "driver.h"
#include "fitsconv/fitsconv.h"
#include "fixtures.h"

namespace {

using gui::Program;

const int kFolder = IDC_FOLDER, kDecompress = IDC_DECOMPRESS, kSubfolders = IDC_SUBFOLDERS, kCounter = IDC_COUNTER;

struct Tree {
    std::vector<std::wstring> valid;               // compressed images
    std::vector<std::vector<long long>> stored;    // their stored pixels
    int invalid = 0;                               // listed but not convertible
};

// Eight folders, one of them two levels down; per folder a mix of RICE_1
// and GZIP_1 images, text files and float images named *.fits, and files the
// tree scan does not list (*.txt, *.fits.bak).
Tree MakeTree(const std::wstring& root)
{
    Tree tree;
    const wchar_t* folders[] = {L"", L"n1\\", L"n2\\", L"n3\\", L"n4\\", L"n4\\late\\", L"观测\\", L"n6\\"};
    for (const wchar_t* f : folders)
        ::CreateDirectoryW((root + f).c_str(), nullptr);
    fixtures::ImageSpec rice;
    rice.axes = {32, 24};
    fixtures::ImageSpec gzip = rice;
    gzip.bitpix = LONG_IMG;
    gzip.compression = GZIP_1;
    fixtures::ImageSpec floats = rice;
    floats.bitpix = FLOAT_IMG;
    int n = 0;
    for (const wchar_t* f : folders) {
        std::wstring dir = root + f;
        for (int i = 0; i < 250; ++i, ++n) {
            std::wstring path = dir + L"f" + std::to_wstring(n) + L".fits";
            if (i % 4 == 3) {  // 62 of 250 invalid: text, or a float image
                if (i % 8 == 3)
                    fixtures::WriteBytes(path, {'n', 'o', 't', ' ', 'F', 'I', 'T', 'S'});
                else
                    fixtures::WriteImage(path, floats);
                ++tree.invalid;
            } else {
                tree.stored.push_back(fixtures::WriteImage(path, i % 2 ? gzip : rice));
                tree.valid.push_back(path);
            }
        }
        fixtures::WriteBytes(dir + L"readme.txt", {'x'});
        fixtures::WriteBytes(dir + L"old.fits.bak", {'x'});
    }
    return tree;
}

std::wstring OutputOf(const std::wstring& input)
{
    return fitsconv::OutputPathFor(input.c_str()).GetString();
}

TEST(Load, TwoThousandFilesInATree)
{
    // The conversions' own time, measured on a twin of the tree.
    Tree twin = MakeTree(fixtures::NewFolder(L"load-twin"));
    auto start = std::chrono::steady_clock::now();
    for (const std::wstring& path : twin.valid)
        ASSERT_EQ(fitsconv::DecompressFitsFile(path.c_str()), 1);
    double conversions = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::wstring root = fixtures::NewFolder(L"load");
    Tree tree = MakeTree(root);
    const int listed = static_cast<int>(tree.valid.size()) + tree.invalid;
    ASSERT_EQ(listed, 2000);
    ASSERT_EQ(tree.invalid, 496);

    Program program;
    program.SetText(kFolder, root);
    program.Key(program.Item(kFolder), VK_ESCAPE);
    program.Settle();
    program.Click(kSubfolders);
    program.Settle();
    start = std::chrono::steady_clock::now();
    program.Click(kDecompress);
    HWND box = program.WaitWindow(gui::kSummaryCaption, 900000);
    double batch = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Program::BoxText(box), gui::SummaryText(1504, 496));
    EXPECT_EQ(program.Text(kCounter), L"2000/2000");
    Program::CloseBox(box);

    // One tick of 50 ms per file and one for the summary, at most 20% more,
    // plus what the conversions themselves take.
    double bound = 1.2 * (listed + 1) * 0.050 + conversions;
    std::printf("batch %.1f s for %d files; conversions alone %.1f s; bound %.1f s\n", batch, listed, conversions,
                bound);
    EXPECT_LE(batch, bound);

    for (size_t i = 0; i < tree.valid.size(); ++i) {
        fixtures::ImageData out = fixtures::ReadImage(OutputOf(tree.valid[i]));
        ASSERT_EQ(out.status, 0) << tree.valid[i];
        EXPECT_EQ(out.stored, tree.stored[i]) << tree.valid[i];
    }
}

}  // namespace
