// What the conversion leaves on disk: output names and folders, old outputs,
// damaged and unusual inputs.
#include <gtest/gtest.h>

#include <algorithm>

#include "fitsconv/fitsconv.h"
#include "fixtures.h"

using namespace fixtures;

namespace {

// Replaces the value of a header card in the file's bytes, keeping its width.
void PatchCard(const std::wstring& path, const std::string& from, const std::string& to)
{
    ASSERT_EQ(from.size(), to.size());
    std::vector<unsigned char> bytes = ReadBytes(path);
    auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    ASSERT_NE(at, bytes.end()) << from;
    std::copy(to.begin(), to.end(), at);
    WriteBytes(path, bytes);
}

TEST(OutputNames, FollowTheInputNameUpToItsLastDot)
{
    struct {
        const wchar_t* input;
        const wchar_t* output;
    } cases[] = {
        {L"D:\\data\\m31.fits", L"D:\\data\\DecompressFits\\m31_Decompress.fits"},
        {L"D:\\data\\m31.fits.fz", L"D:\\data\\DecompressFits\\m31.fits_Decompress.fits"},
        {L"D:\\data\\noext", L"D:\\data\\DecompressFits\\_Decompress.fits"},
        {L"m31.fits", L"DecompressFits\\m31_Decompress.fits"},
        {L"\\\\host\\share\\星系.fits", L"\\\\host\\share\\DecompressFits\\星系_Decompress.fits"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(fitsconv::OutputPathFor(c.input).GetString()), c.output);
}

// Names that CFITSIO would otherwise read as its extended syntax, and
// Chinese names, are opened and created literally.
TEST(OutputNames, UnusualNamesAreTakenLiterally)
{
    std::wstring folder = NewFolder(L"disk_names_观测");
    for (const wchar_t* name : {L"m31[1].fits", L"星系(R).fits", L"obs+2.fits", L"noext"}) {
        std::wstring input = folder + name;
        std::vector<long long> stored = WriteImage(input, ImageSpec());
        EXPECT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 1) << name;
        ImageData out = ReadImage(fitsconv::OutputPathFor(input.c_str()).GetString());
        EXPECT_EQ(out.status, 0) << name;
        EXPECT_EQ(out.stored, stored) << name;
    }
}

TEST(OldOutputs, ConvertingTwiceReplacesTheFirstOutput)
{
    std::wstring folder = NewFolder(L"disk_twice");
    std::wstring input = folder + L"a.fits";
    WriteImage(input, ImageSpec());
    std::wstring output = folder + L"DecompressFits\\a_Decompress.fits";
    ASSERT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 1);
    WriteBytes(output, {'o', 'l', 'd'});
    ASSERT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 1);
    EXPECT_EQ(ReadImage(output).status, 0);
}

// A damaged input must not cost the good output of an earlier run.
TEST(OldOutputs, ADamagedInputKeepsTheEarlierOutput)
{
    std::wstring folder = NewFolder(L"disk_damaged");
    std::wstring input = folder + L"a.fits";
    ImageSpec spec;
    spec.axes = {300, 200};
    WriteImage(input, spec);
    ASSERT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 1);
    std::wstring output = folder + L"DecompressFits\\a_Decompress.fits";
    std::vector<unsigned char> good = ReadBytes(output);

    // Overwrite the middle of the compressed heap with junk.
    std::vector<unsigned char> bytes = ReadBytes(input);
    ASSERT_GT(bytes.size(), 10u * 2880);
    std::fill(bytes.begin() + 5 * 2880, bytes.end() - 3 * 2880, 0xA5);
    WriteBytes(input, bytes);

    EXPECT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 0);
    EXPECT_EQ(ReadBytes(output), good);
}

struct Unusable {
    const char* name;
    void (*prepare)(const std::wstring& input);
};

void PrintTo(const Unusable& u, std::ostream* os) { *os << u.name; }

class UnusableInput : public ::testing::TestWithParam<Unusable> {};

// Each of these is skipped, and nothing new is left beside it.
TEST_P(UnusableInput, IsSkippedAndLeavesNothing)
{
    const Unusable& u = GetParam();
    std::wstring folder = NewFolder(L"disk_unusable_" + std::wstring(u.name, u.name + strlen(u.name)));
    std::wstring input = folder + L"in.fits";
    u.prepare(input);
    EXPECT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 0);
    EXPECT_FALSE(Exists(folder + L"DecompressFits\\in_Decompress.fits"));
    EXPECT_FALSE(Exists(folder + L"DecompressFits")) << "the output folder is made only for a readable image";
}

const Unusable kUnusable[] = {
    {"not_fits", [](const std::wstring& p) { WriteBytes(p, std::vector<unsigned char>(5000, 'x')); }},
    {"empty_file", [](const std::wstring& p) { WriteBytes(p, {}); }},
    {"folder", [](const std::wstring& p) { CreateDirectoryW(p.c_str(), nullptr); }},
    {"missing", [](const std::wstring&) {}},
    {"other_first_column",
     [](const std::wstring& p) {
         WriteImage(p, ImageSpec());
         PatchCard(p, "'COMPRESSED_DATA'", "'COMPRESSED_DATX'");
     }},
    // CFITSIO 4.2 cannot decompress 64-bit integers: skipped at the pixel read.
    {"bitpix64",
     [](const std::wstring& p) {
         ImageSpec spec;
         spec.bitpix = LONG_IMG;
         WriteImage(p, spec);
         PatchCard(p, "ZBITPIX =                   32", "ZBITPIX =                   64");
     }},
    // Four axes: more than the decompressor handles; must not overrun anything.
    {"four_axes",
     [](const std::wstring& p) {
         ImageSpec spec;
         spec.axes = {8, 6, 2};
         spec.cards = {"ZNAXIS4 =                    2", "ZTILE4  =                    1"};
         WriteImage(p, spec);
         PatchCard(p, "ZNAXIS  =                    3", "ZNAXIS  =                    4");
     }},
    // A GZIP_1 tile whose stored length was cut short: the library must
    // report it rather than wait for more input for ever.
    {"gzip_short_tile",
     [](const std::wstring& p) {
         ImageSpec spec;
         spec.bitpix = LONG_IMG;
         spec.compression = GZIP_1;
         WriteImage(p, spec);
         TableLayout layout = CompressedTableLayout(p);
         ASSERT_GE(layout.rows, 0);
         // The first row's descriptor: a big-endian length, then the offset.
         std::vector<unsigned char> bytes = ReadBytes(p);
         size_t at = static_cast<size_t>(layout.rows);
         uint32_t length = (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
         ASSERT_GT(length, 20u);
         length -= 16;
         for (int i = 0; i < 4; ++i)
             bytes[at + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
         WriteBytes(p, bytes);
     }},
    // A tile size of 0 made the library divide by zero while opening.
    {"zero_tile_size",
     [](const std::wstring& p) {
         WriteImage(p, ImageSpec());
         PatchCard(p, "ZTILE1  =                   40", "ZTILE1  =                    0");
     }},
    // An HCOMPRESS_1 stream holding a wider tile than the header's image:
    // the library wrote past its tile buffer.
    {"hcompress_tile_wider_than_image",
     [](const std::wstring& p) {
         ImageSpec spec;
         spec.compression = HCOMPRESS_1;
         spec.axes = {128, 64};
         WriteImage(p, spec);
         PatchCard(p, "ZNAXIS1 =                  128", "ZNAXIS1 =                  120");
     }},
    {"negative_axis",
     [](const std::wstring& p) {
         WriteImage(p, ImageSpec());
         PatchCard(p, "ZNAXIS1 =                   40", "ZNAXIS1 =                  -40");
     }},
    // Axis lengths beyond memory with a few bytes of data.
    {"huge_axes",
     [](const std::wstring& p) {
         WriteImage(p, ImageSpec());
         PatchCard(p, "ZNAXIS1 =                   40", "ZNAXIS1 =               200000");
         PatchCard(p, "ZNAXIS2 =                   30", "ZNAXIS2 =               200000");
     }},
    // A real image of more than 2 GiB of pixels (65536 x 8193 x 4 bytes):
    // the library's tile copy counts the image's bytes in 32 bits and wrote
    // outside the pixel buffer.
    {"over_2_gib_of_pixels", [](const std::wstring& p) { WriteConstantImage(p, 65536, 8193); }},
};

INSTANTIATE_TEST_SUITE_P(Inputs, UnusableInput, ::testing::ValuesIn(kUnusable),
                         [](const ::testing::TestParamInfo<Unusable>& info) { return std::string(info.param.name); });

// Anything but a folder at the output folder's path: skipped, nothing lost.
TEST(OutputFolder, AFileInItsPlaceSkipsTheConversion)
{
    std::wstring folder = NewFolder(L"disk_blocked");
    WriteImage(folder + L"a.fits", ImageSpec());
    WriteBytes(folder + L"DecompressFits", {'k', 'e', 'e', 'p'});
    EXPECT_EQ(fitsconv::DecompressFitsFile((folder + L"a.fits").c_str()), 0);
    EXPECT_EQ(ReadBytes(folder + L"DecompressFits"), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
}

// A name the code page cannot hold exactly is skipped, never replaced by a
// look-alike name that could be another file.
TEST(NarrowNames, UnrepresentableNamesAreSkipped)
{
    std::wstring folder = NewFolder(L"disk_codepage");
    WriteImage(folder + L"Mo.fits", ImageSpec());
    ASSERT_TRUE(CopyFileW((folder + L"Mo.fits").c_str(), (folder + L"M\u00f6.fits").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((folder + L"Mo.fits").c_str(), (folder + L"M\u0950.fits").c_str(), FALSE));
    EXPECT_EQ(fitsconv::DecompressFitsFile((folder + L"M\u00f6.fits").c_str()), 0);
    EXPECT_EQ(fitsconv::DecompressFitsFile((folder + L"M\u0950.fits").c_str()), 0);
    EXPECT_FALSE(Exists(folder + L"DecompressFits"));
}

// Names in the code page the library opens them with: exact or refused.
// UTF-8 is the ANSI code page on systems with that Windows option set.
TEST(NarrowNames, AreExactInTheirCodePageOrRefused)
{
    struct {
        unsigned int codePage;
        const wchar_t* path;
        bool ok;
        const char* narrow;
    } cases[] = {
        {936, L"D:\\星系\\a.fits", true, "D:\\\xD0\xC7\xCF\xB5\\a.fits"},
        {936, L"D:\\M\u00f6.fits", false, ""},
        {CP_UTF8, L"D:\\星系\\a.fits", true, "D:\\\xE6\x98\x9F\xE7\xB3\xBB\\a.fits"},
        {CP_UTF8, L"D:\\M\u00f6.fits", true, "D:\\M\xC3\xB6.fits"},
        {CP_UTF8, L"D:\\a\xD800.fits", false, ""},
        {CP_UTF8, L"", false, ""},
    };
    for (const auto& c : cases) {
        std::string narrow;
        EXPECT_EQ(fitsconv::NarrowPath(c.path, c.codePage, narrow), c.ok) << c.codePage;
        if (c.ok) {
            EXPECT_EQ(narrow, c.narrow) << c.codePage;
        }
    }
}

}  // namespace
