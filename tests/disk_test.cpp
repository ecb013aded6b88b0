// What the conversion leaves on disk: output names and folders, old outputs,
// damaged and unusual inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fitsconv/fitsconv.h"
#include "fitsconv/temporary.h"
#include "fixtures.h"

using namespace fixtures;

namespace {

// A file's bytes against the expected ones, reporting sizes and the first
// difference rather than the bytes.
::testing::AssertionResult HoldsBytes(const std::wstring& path, const std::vector<unsigned char>& expected)
{
    if (!Exists(path))
        return ::testing::AssertionFailure() << Narrow(path) << " is gone";
    std::vector<unsigned char> bytes = ReadBytes(path);
    if (bytes == expected)
        return ::testing::AssertionSuccess();
    size_t at = std::mismatch(bytes.begin(), bytes.begin() + static_cast<long>(std::min(bytes.size(), expected.size())),
                              expected.begin()).first - bytes.begin();
    return ::testing::AssertionFailure() << Narrow(path) << " holds " << bytes.size() << " bytes, expected "
                                         << expected.size() << "; first difference at byte " << at;
}

// The root folder, with a final backslash, of a drive that scripts/test.sh
// maps for a test and names in an environment variable; empty when unset.
std::wstring TestDrive(const char* variable)
{
    const char* drive = std::getenv(variable);
    if (!drive)
        return std::wstring();
    std::wstring root(drive, drive + std::strlen(drive));
    if (!root.empty() && root.back() != L'\\')
        root += L'\\';
    return root;
}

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
    std::vector<unsigned char> fresh = ReadBytes(output);
    WriteBytes(output, {'o', 'l', 'd'});
    ASSERT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 1);
    EXPECT_EQ(ReadImage(output).status, 0);
    EXPECT_TRUE(HoldsBytes(output, fresh));
    EXPECT_EQ(Entries(folder + L"DecompressFits\\"), std::vector<std::wstring>{L"a_Decompress.fits"});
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

// Appends a Rice stream of the given length to the heap and points the
// first tile at it: its first pixel and a block code that announces Rice
// coding, then nothing but zero bytes, which never end a pixel's code.
void PointFirstTileAtEndlessZeroRun(const std::wstring& path, uint32_t length)
{
    TableLayout layout = CompressedTableLayout(path);
    ASSERT_GE(layout.rows, 0);
    int status = 0;
    fitsfile* file = nullptr;
    long heapSize = 0;
    ffdkopn(&file, Narrow(path).c_str(), READONLY, &status);
    ffmahd(file, 2, nullptr, &status);
    ffgkyj(file, "PCOUNT", &heapSize, nullptr, &status);
    ffclos(file, &status);
    ASSERT_EQ(status, 0);

    std::vector<unsigned char> bytes = ReadBytes(path);
    bytes.resize(static_cast<size_t>(layout.heap + heapSize));
    std::vector<unsigned char> stream(length, 0);
    stream[2] = 0x10;  // block code 1: Rice coding with no trailing bits
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, 0);
    auto putBigEndian = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    };
    putBigEndian(static_cast<size_t>(layout.rows), length);
    putBigEndian(static_cast<size_t>(layout.rows) + 4, static_cast<uint32_t>(heapSize));
    WriteBytes(path, bytes);
    char from[31], to[31];
    std::snprintf(from, sizeof from, "PCOUNT  = %20ld", heapSize);
    std::snprintf(to, sizeof to, "PCOUNT  = %20ld", heapSize + static_cast<long>(length));
    PatchCard(path, from, to);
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
    // The Rice decoder read a run of zero bytes on past the end of its
    // stream, out of the memory it had been given.
    {"rice_stream_without_end",
     [](const std::wstring& p) {
         WriteImage(p, ImageSpec());
         PointFirstTileAtEndlessZeroRun(p, 4u << 20);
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
};

INSTANTIATE_TEST_SUITE_P(Inputs, UnusableInput, ::testing::ValuesIn(kUnusable),
                         [](const ::testing::TestParamInfo<Unusable>& info) { return std::string(info.param.name); });

// --- Files wrapped by gzip or compress, and names that must not be read
// through another.

// A compressed image whose pixels are base plus their index, so that
// images of different bases tell which file an output came from.
struct MarkedImage {
    std::vector<unsigned char> bytes;
    std::vector<long long> stored;
};

MarkedImage MakeMarkedImage(const std::wstring& folder, long long base)
{
    std::wstring scratch = folder + L"marked.scratch";
    ImageSpec spec;
    for (long long i = 0; i < spec.pixelCount(); ++i)
        spec.stored.push_back(base + i);
    MarkedImage image;
    image.stored = WriteImage(scratch, spec);
    image.bytes = ReadBytes(scratch);
    DeleteFileW(scratch.c_str());
    return image;
}

std::vector<unsigned char> Joined(std::vector<unsigned char> first, const std::vector<unsigned char>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A wrapped file is judged by all that it holds, as gunzip or uncompress
// unpacks it: one image converts, exactly; more than the image is skipped,
// as the same bytes unwrapped would be; so is a member cut short.
TEST(WrappedInputs, ConvertWhenTheyHoldOneImageAndNothingElse)
{
    std::wstring scratch = NewFolder(L"disk_wrapped");
    MarkedImage a = MakeMarkedImage(scratch, 100), b = MakeMarkedImage(scratch, 5000);
    const size_t half = a.bytes.size() / 2;
    std::vector<unsigned char> firstHalf(a.bytes.begin(), a.bytes.begin() + static_cast<long>(half));
    std::vector<unsigned char> secondHalf(a.bytes.begin() + static_cast<long>(half), a.bytes.end());
    std::vector<unsigned char> gzipped = Gzip(a.bytes);
    std::vector<unsigned char> zeros(1000, 0);
    struct {
        const char* name;
        const wchar_t* input;  // within the case's folder
        std::vector<unsigned char> bytes;
        int expected;
    } cases[] = {
        {"gzip", L"m31.fits.gz", gzipped, 1},
        {"gzip_then_zeros", L"m31.fits.gz", Joined(gzipped, zeros), 1},
        {"gzip_image_split_over_two_members", L"m31.fits.gz", Joined(Gzip(firstHalf), Gzip(secondHalf)), 1},
        {"compress", L"m31.fits.Z", LzwCompress(a.bytes), 1},
        // The unpacker goes by the file's first bytes, not by its name or
        // its folder's.
        {"gzip_named_Z", L"m31.fits.Z", gzipped, 1},
        {"gzip_in_a_folder_whose_name_holds_dot_Z", L"obs.Zenith\\m31.fits.gz", gzipped, 1},
        {"gzip_two_members", L"m31.fits.gz", Joined(gzipped, Gzip(b.bytes)), 0},
        {"gzip_then_a_newline", L"m31.fits.gz", Joined(gzipped, {'\n'}), 0},
        {"gzip_then_zeros_then_a_member", L"m31.fits.gz", Joined(Joined(gzipped, zeros), Gzip(b.bytes)), 0},
        {"gzip_cut_inside_its_member", L"m31.fits.gz",
         std::vector<unsigned char>(gzipped.begin(), gzipped.end() - 100), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring folder = NewFolder(L"disk_wrapped_" + std::wstring(c.name, c.name + strlen(c.name)));
        std::wstring input = folder + c.input;
        std::wstring inputFolder = input.substr(0, input.rfind(L'\\') + 1);
        CreateDirectoryW(inputFolder.c_str(), nullptr);
        WriteBytes(input, c.bytes);

        EXPECT_EQ(fitsconv::DecompressFitsFile(input.c_str()), c.expected);

        EXPECT_TRUE(HoldsBytes(input, c.bytes));
        if (c.expected) {
            EXPECT_EQ(Entries(inputFolder + L"DecompressFits\\"), std::vector<std::wstring>{L"m31.fits_Decompress.fits"});
            std::wstring output = inputFolder + L"DecompressFits\\m31.fits_Decompress.fits";
            ImageData out = ReadImage(output);
            ASSERT_EQ(out.status, 0);
            EXPECT_EQ(out.stored, a.stored);
            KeepForVerifier(output, std::string("wrapped_") + c.name);
        } else {
            EXPECT_FALSE(Exists(inputFolder + L"DecompressFits")) << "no output and no output folder";
        }
    }
}

// Only the listed file is read. An entry that cannot be opened (a folder, a
// file gone since the scan, a file that the program writing it holds without
// sharing) is skipped, even beside wrapped files whose names are its name
// with ".gz" or ".Z" appended: it keeps its earlier output, and the wrapped
// files, converted in turn, give their own images under their own output
// name, the later replacing the earlier.
TEST(WrappedInputs, AnEntryThatCannotBeOpenedIsNotReadThroughAnotherName)
{
    for (const char* entry : {"folder", "missing", "held_without_sharing"}) {
        SCOPED_TRACE(entry);
        std::wstring folder = NewFolder(L"disk_siblings_" + std::wstring(entry, entry + strlen(entry)));
        std::wstring listed = folder + L"q.fits";
        MarkedImage gz = MakeMarkedImage(folder, 2000), z = MakeMarkedImage(folder, 3000);
        MarkedImage earlier = MakeMarkedImage(folder, 4000), writing = MakeMarkedImage(folder, 6000);
        std::vector<unsigned char> gzBytes = Gzip(gz.bytes), zBytes = LzwCompress(z.bytes);
        WriteBytes(folder + L"q.fits.gz", gzBytes);
        WriteBytes(folder + L"q.fits.Z", zBytes);
        CreateDirectoryW((folder + L"DecompressFits").c_str(), nullptr);
        const std::wstring earlierOutput = folder + L"DecompressFits\\q_Decompress.fits";
        WriteBytes(earlierOutput, earlier.bytes);

        HANDLE held = INVALID_HANDLE_VALUE;
        if (std::strcmp(entry, "folder") == 0) {
            ASSERT_TRUE(CreateDirectoryW(listed.c_str(), nullptr));
        } else if (std::strcmp(entry, "held_without_sharing") == 0) {
            WriteBytes(listed, std::vector<unsigned char>(writing.bytes.begin(), writing.bytes.begin() + 2880));
            held = CreateFileW(listed.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }

        EXPECT_EQ(fitsconv::DecompressFitsFile(listed.c_str()), 0);

        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_EQ(Entries(folder + L"DecompressFits\\"), std::vector<std::wstring>{L"q_Decompress.fits"});
        EXPECT_TRUE(HoldsBytes(earlierOutput, earlier.bytes));
        EXPECT_TRUE(HoldsBytes(folder + L"q.fits.gz", gzBytes));
        EXPECT_TRUE(HoldsBytes(folder + L"q.fits.Z", zBytes));

        const std::wstring siblingOutput = folder + L"DecompressFits\\q.fits_Decompress.fits";
        for (const auto& [sibling, image] : {std::pair<const wchar_t*, const MarkedImage*>{L"q.fits.gz", &gz},
                                             {L"q.fits.Z", &z}}) {
            EXPECT_EQ(fitsconv::DecompressFitsFile((folder + sibling).c_str()), 1) << Narrow(sibling);
            ImageData out = ReadImage(siblingOutput);
            ASSERT_EQ(out.status, 0);
            EXPECT_EQ(out.stored, image->stored) << Narrow(sibling);
        }
        EXPECT_TRUE(HoldsBytes(earlierOutput, earlier.bytes));
    }
}

// Anything but a folder at the output folder's path: skipped, nothing lost.
TEST(OutputFolder, AFileInItsPlaceSkipsTheConversion)
{
    std::wstring folder = NewFolder(L"disk_blocked");
    WriteImage(folder + L"a.fits", ImageSpec());
    WriteBytes(folder + L"DecompressFits", {'k', 'e', 'e', 'p'});
    EXPECT_EQ(fitsconv::DecompressFitsFile((folder + L"a.fits").c_str()), 0);
    EXPECT_EQ(ReadBytes(folder + L"DecompressFits"), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
}

// An input in a folder far longer than MAX_PATH, which Wine creates: the
// temporary name (the folder, "\DecompressFits\" and "kvXXXX.tmp") is held
// whole, the image is written exactly and no temporary file is left. Windows
// refuses such folders without the "\\?\" form, and the test skips there.
TEST(OutputFolder, AnInputInAFolderLongerThanMaxPathConverts)
{
    for (size_t length : {310u, 900u}) {
        SCOPED_TRACE(length);
        const std::wstring top = NewFolder(L"disk_long_" + std::to_wstring(length));
        std::wstring folder = top;
        for (int i = 0; folder.size() < length; ++i) {
            folder += std::wstring(std::min<size_t>(60, length - folder.size()), static_cast<wchar_t>(L'a' + i)) + L"\\";
            if (!CreateDirectoryW(folder.c_str(), nullptr))
                GTEST_SKIP() << "this system refuses a folder of " << folder.size() << " characters";
        }
        ASSERT_GT(folder.size(), length);
        std::wstring input = folder + L"in.fits";
        std::vector<long long> stored = WriteImage(input, ImageSpec());

        EXPECT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 1);

        ImageData out = ReadImage(folder + L"DecompressFits\\in_Decompress.fits");
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.stored, stored);
        EXPECT_EQ(Entries(folder + L"DecompressFits\\"), std::vector<std::wstring>{L"in_Decompress.fits"});
        RemoveTree(top);
    }
}

// The temporary file's name, from a given first number: names that are
// taken are passed over and left as they are; a folder where nothing can be
// created costs one try. Only the one new file is made, and nothing deleted.
TEST(TemporaryNames, TakenNamesArePassedOverAndLeftAlone)
{
    enum class Taken { kExists, kHeldWithoutSharing, kPendingDeletion };
    enum class Place { kFolder, kMissingFolder, kFileInItsPlace };
    struct {
        const char* name;
        unsigned int first;
        int takenNames;  // consecutive names from the first one that already exist, holding "keep"
        Taken how;       // what another program does to the first of them
        Place place;
        const wchar_t* created;  // nullptr: none
        int tried;
    } cases[] = {
        {"free", 0x1234, 0, Taken::kExists, Place::kFolder, L"kv1234.tmp", 1},
        {"exists", 0x1234, 1, Taken::kExists, Place::kFolder, L"kv1235.tmp", 2},
        {"held_without_sharing", 0x1234, 1, Taken::kHeldWithoutSharing, Place::kFolder, L"kv1235.tmp", 2},
        {"pending_deletion", 0x1234, 1, Taken::kPendingDeletion, Place::kFolder, L"kv1235.tmp", 2},
        {"wraps_past_ffff", 0x1FFFE, 2, Taken::kExists, Place::kFolder, L"kv0000.tmp", 3},
        {"every_try_taken", 0xFF80, fitsconv::kTemporaryNameTries, Taken::kExists, Place::kFolder, nullptr,
         fitsconv::kTemporaryNameTries},
        {"missing_folder", 0x1234, 0, Taken::kExists, Place::kMissingFolder, nullptr, 1},
        {"file_in_the_folders_place", 0x1234, 0, Taken::kExists, Place::kFileInItsPlace, nullptr, 1},
    };
    const std::vector<unsigned char> keep{'k', 'e', 'e', 'p'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring top = NewFolder(L"disk_temporary_" + std::wstring(c.name, c.name + strlen(c.name)));
        std::wstring folder = top + L"DecompressFits\\";
        if (c.place == Place::kFolder) {
            ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        }
        if (c.place == Place::kFileInItsPlace)
            WriteBytes(top + L"DecompressFits", keep);
        std::vector<std::wstring> taken;
        for (int i = 0; i < c.takenNames; ++i) {
            wchar_t name[16];
            swprintf(name, 16, L"kv%04X.tmp", (c.first + i) & 0xFFFF);
            taken.push_back(name);
            WriteBytes(folder + name, keep);
        }
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.how != Taken::kExists) {
            DWORD share = c.how == Taken::kPendingDeletion ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0;
            held = CreateFileW((folder + taken[0]).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        if (c.how == Taken::kPendingDeletion) {
            ASSERT_TRUE(DeleteFileW((folder + taken[0]).c_str()));
        }

        int status = 0;
        fitsfile* file = nullptr;
        fitsconv::TemporaryFile made = fitsconv::CreateTemporaryFits(folder.c_str(), c.first, &file, &status);

        EXPECT_EQ(made.tried, c.tried);
        if (c.created) {
            EXPECT_EQ(status, 0);
            EXPECT_NE(file, nullptr);
            EXPECT_EQ(std::wstring(made.path.GetString()), folder + c.created);
        } else {
            EXPECT_GT(status, 0);
            EXPECT_EQ(file, nullptr);
            EXPECT_TRUE(made.path.IsEmpty());
        }
        if (file) {
            int closed = 0;
            ffclos(file, &closed);
        }
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);

        if (c.how == Taken::kPendingDeletion)
            taken.erase(taken.begin());  // gone once its last handle is closed
        for (const std::wstring& name : taken)
            EXPECT_TRUE(HoldsBytes(folder + name, keep));
        std::vector<std::wstring> expected = taken;
        if (c.created)
            expected.push_back(c.created);
        std::sort(expected.begin(), expected.end());
        if (c.place == Place::kFolder)
            EXPECT_EQ(Entries(folder), expected);
        else
            EXPECT_EQ(Entries(top), (std::vector<std::wstring>(c.place == Place::kFileInItsPlace, L"DecompressFits")));
        RemoveTree(top);
    }

    // A conversion that has already failed creates nothing.
    int status = FILE_NOT_OPENED;
    fitsfile* file = nullptr;
    std::wstring folder = NewFolder(L"disk_temporary_after_failure");
    EXPECT_EQ(fitsconv::CreateTemporaryFits(folder.c_str(), 0, &file, &status).tried, 0);
    EXPECT_EQ(status, FILE_NOT_OPENED);
    EXPECT_EQ(Entries(folder), std::vector<std::wstring>{});
}

// A folder where nothing can be created, as on a drive that is read-only:
// one try, then the file is skipped. scripts/test.sh maps such a drive and
// names it in KV_READ_ONLY_DRIVE (for example "L:\\") when it can mount one.
TEST(TemporaryNames, AReadOnlyDriveCostsOneTry)
{
    std::wstring root = TestDrive("KV_READ_ONLY_DRIVE");
    if (root.empty())
        GTEST_SKIP() << "no read-only drive: KV_READ_ONLY_DRIVE is not set (scripts/test.sh sets it when it can "
                        "mount one)";
    ASSERT_TRUE(Exists(root)) << Narrow(root);
    ASSERT_FALSE(CreateDirectoryW((root + L"DecompressFits").c_str(), nullptr)) << "the drive is not read-only";

    int status = 0;
    fitsfile* file = nullptr;
    fitsconv::TemporaryFile made = fitsconv::CreateTemporaryFits(root.c_str(), 0x1234, &file, &status);

    EXPECT_EQ(made.tried, 1);
    EXPECT_TRUE(made.path.IsEmpty());
    EXPECT_GT(status, 0);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(Entries(root), std::vector<std::wstring>{});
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

// The library opens names through the C runtime, which decodes them in the
// system's code page (936 here) whatever the thread's locale: with a thread
// locale of code page 1252, as a user's Region > Format setting gives, a
// Chinese name and a file in a Chinese-named folder convert as they do
// without it.
TEST(NarrowNames, FollowTheSystemCodePageNotTheThreadLocale)
{
    ASSERT_EQ(GetACP(), 936u) << "the tests run with the Chinese system code page";
    std::wstring folder = NewFolder(L"disk_thread_locale");
    ASSERT_TRUE(CreateDirectoryW((folder + L"观测").c_str(), nullptr));
    const std::wstring names[] = {L"测试.fits.fz", L"观测\\m31.fits"};
    std::vector<long long> stored[2];
    for (int i = 0; i < 2; ++i)
        stored[i] = WriteImage(folder + names[i], ImageSpec());

    struct ThreadLocale {
        LCID saved = GetThreadLocale();
        ~ThreadLocale() { SetThreadLocale(saved); }
    } restore;
    ASSERT_TRUE(SetThreadLocale(MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT)));
    wchar_t threadCodePage[8] = {};
    GetLocaleInfoW(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE, threadCodePage, 8);
    ASSERT_EQ(std::wstring(threadCodePage), L"1252");
    std::string narrow;
    ASSERT_FALSE(fitsconv::NarrowPath((folder + names[0]).c_str(), CP_THREAD_ACP, narrow))
        << "the thread's code page cannot hold the name";
    int results[2];
    for (int i = 0; i < 2; ++i)
        results[i] = fitsconv::DecompressFitsFile((folder + names[i]).c_str());
    SetThreadLocale(restore.saved);

    const std::wstring outputs[] = {folder + L"DecompressFits\\测试.fits_Decompress.fits",
                                    folder + L"观测\\DecompressFits\\m31_Decompress.fits"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(results[i], 1) << Narrow(names[i]);
        ImageData out = ReadImage(outputs[i]);
        EXPECT_EQ(out.status, 0) << Narrow(outputs[i]);
        EXPECT_EQ(out.axes, (std::vector<long long>{40, 30}));
        EXPECT_EQ(out.stored, stored[i]) << Narrow(outputs[i]);
        EXPECT_EQ(Entries(outputs[i].substr(0, outputs[i].rfind(L'\\') + 1)),
                  std::vector<std::wstring>{outputs[i].substr(outputs[i].rfind(L'\\') + 1)})
            << "no temporary file left";
    }
}

// --- Old outputs against skips: the new image goes to a temporary file that
// replaces the old output only when complete.

const wchar_t* const kOutputName = L"in_Decompress.fits";

// The old output every case starts from: a different image than any input
// below, so that a replacement would show.
std::vector<unsigned char> MakeOldOutput(const std::wstring& folder)
{
    std::wstring input = folder + L"in.fits";
    ImageSpec old;
    old.axes = {20, 10};
    WriteImage(input, old);
    EXPECT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 1);
    return ReadBytes(folder + L"DecompressFits\\" + kOutputName);
}

// Reads rows first..last (1-based, whole rows) of the compressed image; the
// library's status.
int ReadRows(const std::wstring& path, long first, long last)
{
    int status = 0;
    fitsfile* file = nullptr;
    ffdkopn(&file, Narrow(path).c_str(), READONLY, &status);
    ffmahd(file, 2, nullptr, &status);
    long axes[2] = {};
    ffgisz(file, 2, axes, &status);
    std::vector<short> pixels(static_cast<size_t>(axes[0] * (last - first + 1)));
    long from[2] = {1, first}, to[2] = {axes[0], last}, step[2] = {1, 1};
    ffgsv(file, TSHORT, from, to, step, nullptr, pixels.data(), nullptr, &status);
    int ignored = 0;
    if (file)
        ffclos(file, &ignored);
    return status;
}

struct BadInput {
    const char* name;
    void (*write)(const std::wstring& input);
};

void PrintTo(const BadInput& b, std::ostream* os) { *os << b.name; }

const BadInput kBadInputs[] = {
    // 5 mandatory and 31 carried cards: one more than the first record holds.
    {"header_too_long",
     [](const std::wstring& p) {
         ImageSpec spec;
         for (int i = 1; i <= 31; ++i)
             spec.cards.push_back("HIST" + std::to_string(100 + i) + " =                    " + std::to_string(i));
         WriteImage(p, spec);
         ASSERT_EQ(CardsAfterZval2(CompressedCards(p)).size(), 31u);
     }},
    // BZERO 32768 before ZVAL2, and a carried BZERO of 0.
    {"carried_bzero_disagrees",
     [](const std::wstring& p) {
         ImageSpec spec;
         spec.bzero = 32768;
         spec.cards = {"BZERO   =                    0"};
         WriteImage(p, spec);
         MoveCardsAfter(p, {"BZERO"}, "TFIELDS");
         ASSERT_EQ(FirstCard(CompressedCards(p), "BZERO").substr(0, 30), "BZERO   =               32768.");
     }},
    // 2000 x 600, one row per tile: the last three tiles' compressed bytes
    // replaced by 0xFF, which the decoder runs out of input on. Everything
    // before them, several bands' worth, decodes.
    {"damaged_last_band",
     [](const std::wstring& p) {
         ImageSpec spec;
         spec.axes = {2000, 600};
         WriteImage(p, spec);
         TableLayout layout = CompressedTableLayout(p);
         ASSERT_GE(layout.rows, 0);
         std::vector<unsigned char> bytes = ReadBytes(p);
         auto word = [&](size_t at) {
             return static_cast<size_t>(bytes[at]) << 24 | static_cast<size_t>(bytes[at + 1]) << 16 |
                    static_cast<size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
         };
         for (size_t row = 597; row < 600; ++row) {
             size_t descriptor = static_cast<size_t>(layout.rows) + row * 8;  // length, then heap offset
             size_t length = word(descriptor), offset = word(descriptor + 4);
             ASSERT_GT(length, 100u);
             std::fill_n(bytes.begin() + static_cast<long>(static_cast<size_t>(layout.heap) + offset), length, 0xFF);
         }
         WriteBytes(p, bytes);
         ASSERT_EQ(ReadRows(p, 1, 597), 0);
         ASSERT_NE(ReadRows(p, 598, 600), 0);
     }},
};

// What the output folder holds before the conversion.
enum class Before { kOldOutput, kNoFolder, kEmptyFolder };

const char* const kBeforeNames[] = {"old_output", "no_folder", "empty_folder"};

void PrintTo(Before before, std::ostream* os) { *os << kBeforeNames[static_cast<int>(before)]; }

std::string NameOf(const std::tuple<BadInput, Before>& param)
{
    return std::string(std::get<0>(param).name) + "_" + kBeforeNames[static_cast<int>(std::get<1>(param))];
}

class SkipKeepsTheOldState : public ::testing::TestWithParam<std::tuple<BadInput, Before>> {};

// A skip leaves the output folder as it found it: an old output byte for
// byte, an existing empty folder empty, and no folder where there was none.
TEST_P(SkipKeepsTheOldState, OfTheOutputFolder)
{
    const BadInput& bad = std::get<0>(GetParam());
    Before before = std::get<1>(GetParam());
    std::wstring folder = NewFolder(L"disk_skip_" + std::wstring(bad.name, bad.name + strlen(bad.name)) +
                                    std::to_wstring(static_cast<int>(before)));
    std::wstring input = folder + L"in.fits";
    std::wstring outputFolder = folder + L"DecompressFits\\";
    std::vector<unsigned char> old;
    if (before == Before::kOldOutput)
        old = MakeOldOutput(folder);
    if (before == Before::kEmptyFolder) {
        ASSERT_TRUE(CreateDirectoryW(outputFolder.c_str(), nullptr));
    }
    bad.write(input);
    if (HasFatalFailure())
        return;

    EXPECT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 0);

    switch (before) {
    case Before::kOldOutput:
        EXPECT_TRUE(HoldsBytes(outputFolder + kOutputName, old));
        EXPECT_EQ(Entries(outputFolder), std::vector<std::wstring>{kOutputName});
        break;
    case Before::kNoFolder:
        EXPECT_FALSE(Exists(outputFolder));
        break;
    case Before::kEmptyFolder:
        EXPECT_TRUE(Exists(outputFolder)) << "a folder the conversion did not make stays";
        EXPECT_EQ(Entries(outputFolder), std::vector<std::wstring>{});
        break;
    }
    std::vector<std::wstring> top{L"in.fits"};
    if (before != Before::kNoFolder)
        top.insert(top.begin(), L"DecompressFits");
    EXPECT_EQ(Entries(folder), top);
}

INSTANTIATE_TEST_SUITE_P(
    Skips, SkipKeepsTheOldState,
    ::testing::Combine(::testing::ValuesIn(kBadInputs),
                       ::testing::Values(Before::kOldOutput, Before::kNoFolder, Before::kEmptyFolder)),
    [](const ::testing::TestParamInfo<std::tuple<BadInput, Before>>& info) { return NameOf(info.param); });

// An old output that cannot be replaced, read-only or held open by another
// program without delete sharing: the file is skipped and the old output,
// and nothing else, is left in the folder.
TEST(OldOutputs, AnOldOutputThatCannotBeReplacedStaysAndTheFileIsSkipped)
{
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "held open");
        std::wstring folder = NewFolder(readOnly ? L"disk_keep_read_only" : L"disk_keep_held_open");
        std::wstring output = folder + L"DecompressFits\\" + kOutputName;
        std::vector<unsigned char> old = MakeOldOutput(folder);
        WriteImage(folder + L"in.fits", ImageSpec());
        HANDLE held = INVALID_HANDLE_VALUE;
        if (readOnly) {
            ASSERT_TRUE(SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_READONLY));
        } else {
            held = CreateFileW(output.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }

        EXPECT_EQ(fitsconv::DecompressFitsFile((folder + L"in.fits").c_str()), 0);

        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_EQ(GetFileAttributesW(output.c_str()) & FILE_ATTRIBUTE_READONLY,
                  readOnly ? static_cast<DWORD>(FILE_ATTRIBUTE_READONLY) : 0u);
        SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_TRUE(HoldsBytes(output, old));
        EXPECT_EQ(Entries(folder + L"DecompressFits\\"), std::vector<std::wstring>{kOutputName});
    }
}

// A write that fails because the drive is full. scripts/test.sh maps a 1 MiB
// drive and names it in KV_SMALL_DRIVE (for example "K:\") when it can mount
// one.
TEST(OldOutputs, AWriteThatFailsOnAFullDriveKeepsTheOldOutput)
{
    std::wstring root = TestDrive("KV_SMALL_DRIVE");
    if (root.empty())
        GTEST_SKIP() << "no small drive: KV_SMALL_DRIVE is not set (scripts/test.sh sets it when it can mount one)";
    ASSERT_TRUE(Exists(root)) << Narrow(root);
    std::wstring folder = NewFolderIn(root, L"full");
    std::wstring input = folder + L"in.fits";
    std::wstring outputFolder = folder + L"DecompressFits\\";
    std::vector<unsigned char> old = MakeOldOutput(folder);
    ASSERT_FALSE(old.empty());

    // 4 MiB of pixels from some 30 KB of compressed input.
    WriteConstantImage(input, 1024, 1024);
    std::vector<unsigned char> inputBytes = ReadBytes(input);
    unsigned long long free = FreeBytes(folder);
    ASSERT_GT(free, 0u);
    ASSERT_LT(free, 1024ull * 1024 * 4) << "the drive must be smaller than the new image";

    EXPECT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 0);
    EXPECT_TRUE(HoldsBytes(outputFolder + kOutputName, old));
    EXPECT_EQ(Entries(outputFolder), std::vector<std::wstring>{kOutputName});
    EXPECT_TRUE(HoldsBytes(input, inputBytes));

    // Without an old output, nothing is left at all.
    RemoveTree(outputFolder);
    EXPECT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 0);
    EXPECT_EQ(Entries(folder), std::vector<std::wstring>{L"in.fits"});
    RemoveTree(folder);
}

// Starts kv_convert_one, which lies beside this test program, on inputs:
// conversions in a process of their own, which a test can watch from outside.
bool StartConversionChild(const std::vector<std::wstring>& inputs, PROCESS_INFORMATION& process)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring child = self;
    child = child.substr(0, child.rfind(L'\\') + 1) + L"kv_convert_one.exe";
    if (!Exists(child)) {
        ADD_FAILURE() << "no " << Narrow(child);
        return false;
    }
    std::wstring command = L"\"" + child + L"\"";
    for (const std::wstring& input : inputs)
        command += L" \"" + input + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Wine now and then fails to start a process (error 1359). A child that
    // never started touched nothing, so it is started again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            return true;
        std::fprintf(stderr, "starting %s failed (error %lu)\n", Narrow(child).c_str(), GetLastError());
        Sleep(200);
    }
    return false;
}

// Whether a name is one the conversion gives its temporary files: kv*.tmp.
bool IsTemporaryName(const std::wstring& name)
{
    return name.size() > 6 && _wcsnicmp(name.c_str(), L"kv", 2) == 0 &&
           _wcsicmp(name.c_str() + name.size() - 4, L".tmp") == 0;
}

// The first kv*.tmp file in a folder, or an empty string.
std::wstring FindTemporaryFile(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"kv*.tmp").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return std::wstring();
    FindClose(find);
    return folder + data.cFileName;
}

// A conversion ended from outside while it writes (the process killed, as by
// the task manager or a power cut of the program) has not touched the old
// output: until the last step the new image is only a temporary file. The
// child is ended at several moments of its write of the pixels, each once
// its temporary file holds that share of them, and once more the moment the
// output's name stops showing the old output, which it must never do by
// showing nothing; the name then holds the old output byte for byte or the
// whole new image, never a part of it or nothing.
TEST(OldOutputs, AConversionKilledWhileWritingLeavesTheOldOutput)
{
    std::wstring folder = NewFolder(L"disk_killed");
    std::wstring input = folder + L"in.fits";
    std::wstring outputFolder = folder + L"DecompressFits\\";
    std::wstring output = outputFolder + kOutputName;
    std::vector<unsigned char> old = MakeOldOutput(folder);
    // 64 MiB of noise: writing it takes a good part of a second. Its header
    // takes one record.
    const long kSide = 4096;
    const long long kPixelBytes = 4LL * kSide * kSide;
    WriteNoiseImage(input, kSide, kSide);

    const struct {
        const char* name;
        int percent;  // of the pixels' bytes in the temporary file; -1: at the output's replacement
    } moments[] = {
        {"a twentieth of the pixels written", 5},
        {"half of the pixels written", 50},
        {"all but a twentieth of the pixels written", 95},
        {"the output's name changed", -1},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        WriteBytes(output, old);
        for (std::wstring left = FindTemporaryFile(outputFolder); !left.empty(); left = FindTemporaryFile(outputFolder))
            ASSERT_TRUE(DeleteFileW(left.c_str()));

        PROCESS_INFORMATION process{};
        ASSERT_TRUE(StartConversionChild({input}, process));
        const long long wanted = 2880 + kPixelBytes * moment.percent / 100;
        long long seen = -1;
        bool ended = false;
        for (DWORD start = GetTickCount(); !ended && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT &&
                                           GetTickCount() - start < 120000;) {
            if (moment.percent < 0) {
                // Looked at without pause, so as to come as close to the replacement as it can.
                seen = FileSize(output);
                ended = seen != static_cast<long long>(old.size());
            } else {
                seen = FileSize(FindTemporaryFile(outputFolder));  // -1 while there is none
                ended = seen >= wanted;
                if (!ended)
                    Sleep(1);
            }
            if (ended)
                TerminateProcess(process.hProcess, 99);
        }
        if (!ended)
            TerminateProcess(process.hProcess, 98);
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);

        if (moment.percent >= 0) {
            EXPECT_TRUE(ended) << "the temporary file never held " << wanted << " bytes while the conversion ran; "
                               << "it was last seen at " << seen << " (exit code " << code << ")";
            EXPECT_EQ(code, 99u);
        } else {
            // The child may have ended by itself between the replacement and its end.
            EXPECT_TRUE(ended) << "the output's name kept the old output (exit code " << code << ")";
            EXPECT_TRUE(code == 99u || code == 1u) << code;
            EXPECT_GE(seen, 0) << "the output's name held nothing for a moment while the conversion ran";
        }
        if (!Exists(output)) {
            ADD_FAILURE() << "the output's name holds nothing";
        } else if (ReadBytes(output) != old) {
            ImageData out = ReadImage(output);
            ImageData in = ReadImage(input, 2);
            EXPECT_EQ(out.status, 0);
            EXPECT_EQ(out.axes, (std::vector<long long>{kSide, kSide}));
            EXPECT_TRUE(out.stored == in.stored) << "the output's name holds neither the old output nor the new image";
        }
        // Besides the output, at most the killed conversion's temporary file.
        for (const std::wstring& name : Entries(outputFolder))
            EXPECT_TRUE(name == kOutputName || IsTemporaryName(name)) << Narrow(name);
        std::printf("%s: ended at %lld bytes, exit code %lu\n", moment.name, seen, static_cast<unsigned long>(code));
    }
    RemoveTree(folder);
}

// A new file that another program holds open as an indexer or a virus
// scanner does (reading, sharing read, write and delete) from the moment it
// holds data until the conversion ends: the new file is flushed beside that
// handle and moved over the old output, which it replaces.
TEST(OldOutputs, ANewFileHeldOpenByAnIndexerStillReplacesTheOldOutput)
{
    std::wstring folder = NewFolder(L"disk_indexed");
    std::wstring input = folder + L"in.fits";
    std::wstring outputFolder = folder + L"DecompressFits\\";
    std::vector<unsigned char> old = MakeOldOutput(folder);
    // 64 MiB of noise: writing it takes a good part of a second.
    WriteNoiseImage(input, 4096, 4096);

    PROCESS_INFORMATION process{};
    ASSERT_TRUE(StartConversionChild({input}, process));

    // Opens the temporary file once it holds data (before, it may still be
    // the empty file that only reserves the name).
    HANDLE held = INVALID_HANDLE_VALUE;
    for (DWORD start = GetTickCount(); held == INVALID_HANDLE_VALUE &&
                                       WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT &&
                                       GetTickCount() - start < 120000;) {
        std::wstring temporary = FindTemporaryFile(outputFolder);
        if (temporary.empty() || FileSize(temporary) <= 0)
            continue;
        held = CreateFileW(temporary.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    WaitForSingleObject(process.hProcess, 120000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    bool wasHeld = held != INVALID_HANDLE_VALUE;
    if (wasHeld)
        CloseHandle(held);

    ASSERT_TRUE(wasHeld) << "the temporary file was never seen holding data while the conversion ran";
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(Entries(outputFolder), std::vector<std::wstring>{kOutputName});
    EXPECT_NE(ReadBytes(outputFolder + kOutputName), old);
    ImageData in = ReadImage(input, 2);
    ImageData out = ReadImage(outputFolder + kOutputName);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.axes, (std::vector<long long>{4096, 4096}));
    EXPECT_TRUE(out.stored == in.stored) << "the new image replaced the old output";
    RemoveTree(folder);
}

// Watches a folder as a virus scanner or an indexer does: the system tells
// it of each new name (ReadDirectoryChangesW), and it opens each new kv*.tmp
// file at once (reading, sharing read, write and delete) and holds it for a
// while. Being told rather than looking, it neither spins beside the
// conversion for processor time nor depends on how fast it can list the
// folder. The watch starts when the watcher is made, so that a process
// started afterwards cannot create a file unseen.
class TemporaryFileWatcher {
public:
    explicit TemporaryFileWatcher(const std::wstring& folder)
        : m_folder(folder),
          m_directory(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr)),
          m_changes(64 * 1024 / sizeof(DWORD))
    {
        m_overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_watching = m_directory != INVALID_HANDLE_VALUE && m_overlapped.hEvent && Watch();
    }
    ~TemporaryFileWatcher()
    {
        if (m_pending) {
            // The system writes into the buffer until the request has ended.
            CancelIo(m_directory);
            DWORD ignored = 0;
            GetOverlappedResult(m_directory, &m_overlapped, &ignored, TRUE);
        }
        if (m_directory != INVALID_HANDLE_VALUE)
            CloseHandle(m_directory);
        if (m_overlapped.hEvent)
            CloseHandle(m_overlapped.hEvent);
    }
    TemporaryFileWatcher(const TemporaryFileWatcher&) = delete;
    TemporaryFileWatcher& operator=(const TemporaryFileWatcher&) = delete;

    bool watching() const { return m_watching; }

    // Holds each new temporary file for holdMs until the process ends, and
    // lets go of all of them before it returns. A name that shows again is
    // opened again when it is another file. Returns how many files it opened.
    int HoldEachNewFile(HANDLE process, DWORD holdMs)
    {
        int opened = 0;
        const HANDLE events[] = {m_overlapped.hEvent, process};
        for (DWORD start = GetTickCount(); m_watching && GetTickCount() - start < 120000;) {
            DWORD now = GetTickCount();
            m_held.erase(std::remove_if(m_held.begin(), m_held.end(),
                                        [&](const Held& h) { return now - h.since >= holdMs && CloseHandle(h.handle); }),
                         m_held.end());
            DWORD wait = 1000;
            for (const Held& h : m_held)
                wait = std::min<DWORD>(wait, holdMs - (now - h.since));
            DWORD woken = WaitForMultipleObjects(2, events, FALSE, wait);
            if (woken == WAIT_OBJECT_0) {
                for (const std::wstring& name : NewNames())
                    opened += Open(name);
                m_watching = Watch();
            } else if (woken != WAIT_TIMEOUT) {
                break;  // the process has ended
            }
        }
        Sleep(holdMs);
        for (const Held& h : m_held)
            CloseHandle(h.handle);
        m_held.clear();
        return opened;
    }

private:
    struct Held {
        HANDLE handle;
        DWORD since;
        unsigned long long id;
    };

    bool Watch()
    {
        ResetEvent(m_overlapped.hEvent);
        m_pending = ReadDirectoryChangesW(m_directory, m_changes.data(),
                                          static_cast<DWORD>(m_changes.size() * sizeof(DWORD)), FALSE,
                                          FILE_NOTIFY_CHANGE_FILE_NAME, nullptr, &m_overlapped, nullptr) != 0;
        return m_pending;
    }

    // The temporary names that the system reported new, in its order. When
    // more changed than it could report, it reports none, and the folder is
    // listed instead.
    std::vector<std::wstring> NewNames()
    {
        std::vector<std::wstring> names;
        DWORD bytes = 0;
        if (!GetOverlappedResult(m_directory, &m_overlapped, &bytes, FALSE))
            bytes = 0;
        m_pending = false;
        if (bytes == 0) {
            WIN32_FIND_DATAW data;
            HANDLE find = FindFirstFileW((m_folder + L"kv*.tmp").c_str(), &data);
            for (bool more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileW(find, &data))
                names.push_back(data.cFileName);
            if (find != INVALID_HANDLE_VALUE)
                FindClose(find);
            return names;
        }
        const char* at = reinterpret_cast<const char*>(m_changes.data());
        for (;;) {
            const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
            std::wstring name(change->FileName, change->FileNameLength / sizeof(wchar_t));
            if ((change->Action == FILE_ACTION_ADDED || change->Action == FILE_ACTION_RENAMED_NEW_NAME) &&
                IsTemporaryName(name))
                names.push_back(name);
            if (!change->NextEntryOffset)
                return names;
            at += change->NextEntryOffset;
        }
    }

    // 1 when it opened a file it did not hold yet.
    int Open(const std::wstring& name)
    {
        HANDLE file = CreateFileW((m_folder + name).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return 0;
        BY_HANDLE_FILE_INFORMATION info{};
        GetFileInformationByHandle(file, &info);
        unsigned long long id = static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
        if (std::any_of(m_held.begin(), m_held.end(), [&](const Held& h) { return h.id == id; })) {
            CloseHandle(file);
            return 0;
        }
        m_held.push_back({file, GetTickCount(), id});
        return 1;
    }

    std::wstring m_folder;
    HANDLE m_directory;
    OVERLAPPED m_overlapped{};
    std::vector<DWORD> m_changes;  // DWORD-aligned, as the system's records must be
    std::vector<Held> m_held;
    bool m_pending = false;  // a request for changes is out
    bool m_watching = false;
};

// Conversions one after another into one folder, beside a watcher that
// opens each new temporary file the moment it is told of it: the temporary
// file is created once, by the library, so no name the conversion made can
// be left pending deletion in its way. Every file is written, and once the
// watcher lets go only the outputs are left. The conversions run in rounds,
// each into an emptied folder; a code that made the name first and deleted
// it loses one file in a round or a few, so at least kMinRounds run. The
// watcher's power is the number of temporary files it caught: at least half
// of those rounds' files, which it catches nearly all of on an idle machine;
// a busy machine leaves it fewer per round, and further rounds run until it
// has caught enough (up to kMaxRounds).
TEST(OldOutputs, EachNewFileOpenedByAWatcherAtOnceIsStillWritten)
{
    const int kFiles = 50, kMinRounds = 20, kMaxRounds = 60, kWanted = kMinRounds * kFiles / 2;
    std::wstring folder = NewFolder(L"disk_watched");
    std::wstring outputFolder = folder + L"DecompressFits\\";
    ASSERT_TRUE(CreateDirectoryW(outputFolder.c_str(), nullptr));
    std::vector<long long> stored = WriteImage(folder + L"in.fits", ImageSpec());
    std::vector<std::wstring> inputs, outputs;
    for (int i = 0; i < kFiles; ++i) {
        wchar_t name[16];
        swprintf(name, 16, L"%03d", i);
        inputs.push_back(folder + name + L".fits");
        outputs.push_back(std::wstring(name) + L"_Decompress.fits");
        ASSERT_TRUE(CopyFileW((folder + L"in.fits").c_str(), inputs.back().c_str(), TRUE));
    }

    int totalOpened = 0, rounds = 0;
    while (rounds < kMaxRounds && (rounds < kMinRounds || totalOpened < kWanted)) {
        SCOPED_TRACE("round " + std::to_string(rounds++));
        TemporaryFileWatcher watcher(outputFolder);
        ASSERT_TRUE(watcher.watching()) << "the system does not report changes to " << Narrow(outputFolder);
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(StartConversionChild(inputs, process));
        totalOpened += watcher.HoldEachNewFile(process.hProcess, 50);
        WaitForSingleObject(process.hProcess, 120000);
        DWORD written = 0;
        GetExitCodeProcess(process.hProcess, &written);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);

        EXPECT_EQ(written, static_cast<DWORD>(kFiles));
        EXPECT_EQ(Entries(outputFolder), outputs);
        for (const std::wstring& output : outputs) {
            ImageData out = ReadImage(outputFolder + output);
            EXPECT_EQ(out.status, 0) << Narrow(output);
            EXPECT_EQ(out.stored, stored) << Narrow(output);
            DeleteFileW((outputFolder + output).c_str());
        }
        if (HasFailure())
            break;
    }
    std::printf("the watcher opened %d temporary files in %d rounds of %d conversions\n", totalOpened, rounds, kFiles);
    EXPECT_GE(totalOpened, kWanted) << "the watcher caught too few temporary files to show anything";
    RemoveTree(folder);
}

// An image of more than 2 GiB of pixels (65536 x 8193 x 4 bytes) is copied
// whole. The check reads the output back a few MiB at a time and never holds
// the whole image; the files are removed afterwards. CTest runs this test on
// its own, with a longer time limit.
TEST(LargeImages, Over2GibOfPixelsAreWrittenWhole)
{
    const long width = 65536, height = 8193;
    const long long pixels = static_cast<long long>(width) * height;
    const long long dataBytes = pixels * 4;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    unsigned long long free = FreeBytes(temp);
    if (free < 3ull << 30)
        GTEST_SKIP() << "needs 3 GiB free on the temporary folder's drive, has " << (free >> 20) << " MiB";

    std::wstring folder = NewFolder(L"disk_over_2_gib");
    struct Cleanup {
        std::wstring folder;
        ~Cleanup() { RemoveTree(folder); }
    } cleanup{folder};
    std::wstring input = folder + L"in.fits";
    WriteConstantImage(input, width, height);

    ASSERT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 1);

    std::wstring output = folder + L"DecompressFits\\in_Decompress.fits";
    EXPECT_EQ(Entries(folder + L"DecompressFits\\"), std::vector<std::wstring>{L"in_Decompress.fits"});
    EXPECT_EQ(FileSize(output), 2880 + (dataBytes + 2879) / 2880 * 2880);
    std::vector<std::string> cards = HeaderCards(output, 1);
    ASSERT_EQ(cards.size(), 5u);
    const char* values[] = {"SIMPLE  =                    T", "BITPIX  =                   32",
                            "NAXIS   =                    2", "NAXIS1  =                65536",
                            "NAXIS2  =                 8193"};
    for (size_t i = 0; i < cards.size(); ++i)
        EXPECT_EQ(cards[i].substr(0, 30), values[i]);

    int status = 0;
    fitsfile* file = nullptr;
    ffdkopn(&file, Narrow(output).c_str(), READONLY, &status);
    ASSERT_EQ(status, 0);
    const LONGLONG chunk = 1 << 20;  // 4 MiB of pixels
    std::vector<int> values32(static_cast<size_t>(chunk));
    long long wrong = 0, firstWrong = -1;
    for (LONGLONG first = 1; first <= pixels && status == 0; first += chunk) {
        LONGLONG count = std::min<LONGLONG>(chunk, pixels - first + 1);
        ffgpv(file, TINT, first, count, nullptr, values32.data(), nullptr, &status);
        for (LONGLONG i = 0; i < count && status == 0; ++i) {
            if (values32[static_cast<size_t>(i)] != 7) {
                if (!wrong++)
                    firstWrong = first + i;
            }
        }
    }
    int ignored = 0;
    ffclos(file, &ignored);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(wrong, 0) << "first wrong pixel: " << firstWrong;
}

}  // namespace
