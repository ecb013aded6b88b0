// One-file conversion: what is written, what is skipped, and what is left on
// disk either way.
#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>

#include "fitsconv/fitsconv.h"
#include "fixtures.h"

using namespace fixtures;

namespace {

struct Kind {
    Kind(const char* n, ImageSpec s, int e, size_t i = 0, std::vector<std::string> m = {})
        : name(n), spec(std::move(s)), expected(e), inserted(i), moved(std::move(m))
    {
    }
    const char* name;
    ImageSpec spec;
    int expected;                    // DecompressFitsFile's result
    size_t inserted;                 // scaling and BLANK cards the new header must add before the carried ones
    std::vector<std::string> moved;  // keywords whose first card is moved to just after TFIELDS
};

ImageSpec Spec(int bitpix, int compression, std::vector<long> axes = {40, 30})
{
    ImageSpec spec;
    spec.bitpix = bitpix;
    spec.compression = compression;
    spec.axes = axes;
    return spec;
}

ImageSpec Scaled(ImageSpec spec, double bscale, double bzero)
{
    spec.bscale = bscale;
    spec.bzero = bzero;
    return spec;
}

ImageSpec Tiled(ImageSpec spec, std::vector<long> tiles)
{
    spec.tiles = tiles;
    return spec;
}

ImageSpec WithCards(ImageSpec spec, std::vector<std::string> cards)
{
    spec.cards = cards;
    return spec;
}

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

class Conversion : public ::testing::TestWithParam<Kind> {};

// Every pixel's stored and physical value, the axes and the carried cards of
// a written file equal the input's.
void ExpectSameImage(const std::wstring& input, const std::vector<long long>& stored, const std::wstring& output,
                     int naxis, size_t inserted)
{
    ImageData in = ReadImage(input, 2);
    ImageData out = ReadImage(output);
    ASSERT_EQ(in.status, 0);
    ASSERT_EQ(out.status, 0);
    EXPECT_EQ(out.bitpix, in.bitpix);
    EXPECT_EQ(out.axes, in.axes);
    EXPECT_EQ(out.stored, stored);
    EXPECT_EQ(out.physical, in.physical);
    // The same pixels read as null, through the stored and the physical values.
    NullData inNulls = ReadWithNulls(input, 2), outNulls = ReadWithNulls(output);
    ASSERT_EQ(inNulls.status, 0);
    ASSERT_EQ(outNulls.status, 0);
    EXPECT_EQ(outNulls.storedNull, inNulls.storedNull);
    EXPECT_EQ(outNulls.physicalNull, inNulls.physicalNull);
    EXPECT_EQ(outNulls.stored, inNulls.stored);
    EXPECT_EQ(outNulls.physical, inNulls.physical);

    std::vector<std::string> mandatory{"SIMPLE", "BITPIX", "NAXIS"};
    for (int i = 1; i <= naxis; ++i)
        mandatory.push_back("NAXIS" + std::to_string(i));
    ASSERT_GE(out.cards.size(), mandatory.size());
    for (size_t i = 0; i < mandatory.size(); ++i)
        EXPECT_EQ(out.cards[i].substr(0, 8), (mandatory[i] + "        ").substr(0, 8));
    // Then the input's own scaling and BLANK cards that are not carried, then the carried cards.
    std::vector<std::string> expected = CardsToInsert(in.cards);
    EXPECT_EQ(expected.size(), inserted);
    std::vector<std::string> carried = CardsAfterZval2(in.cards);
    expected.insert(expected.end(), carried.begin(), carried.end());
    std::vector<std::string> rest(out.cards.begin() + static_cast<long>(mandatory.size()), out.cards.end());
    EXPECT_EQ(rest, expected);

    // Header in the first record, then the pixels, padded to whole records.
    size_t bytes = static_cast<size_t>(std::abs(in.bitpix) / 8) * in.stored.size();
    EXPECT_EQ(ReadBytes(output).size(), 2880 + (bytes + 2879) / 2880 * 2880);
}

TEST_P(Conversion, WritesExactlyTheInputImageOrSkipsWithoutTrace)
{
    const Kind& kind = GetParam();
    std::wstring folder = NewFolder(L"conv_" + std::wstring(kind.name, kind.name + strlen(kind.name)));
    std::wstring input = folder + L"m31.fits.fz";
    std::vector<long long> stored = WriteImage(input, kind.spec);
    if (!kind.moved.empty())
        MoveCardsAfter(input, kind.moved, "TFIELDS");
    std::vector<unsigned char> before = ReadBytes(input);

    EXPECT_EQ(fitsconv::DecompressFitsFile(input.c_str()), kind.expected);

    EXPECT_EQ(ReadBytes(input), before) << "the input must never change";
    if (kind.expected == 1) {
        std::wstring output = folder + L"DecompressFits\\m31.fits_Decompress.fits";
        ExpectSameImage(input, stored, output, static_cast<int>(kind.spec.axes.size()), kind.inserted);
        KeepForVerifier(output, std::string("conversion_") + kind.name);
        EXPECT_EQ(Entries(folder + L"DecompressFits\\"), std::vector<std::wstring>{L"m31.fits_Decompress.fits"})
            << "the output folder holds the new image and nothing else";
    } else {
        EXPECT_FALSE(Exists(folder + L"DecompressFits")) << "a skipped file leaves no output folder behind";
    }
}

// Scaling cards as other compressors place them: before ZVAL2, right after TFIELDS.
const std::vector<std::string> kBoth{"BSCALE", "BZERO"};
const std::vector<std::string> kBzero{"BZERO"};
const std::vector<std::string> kBscale{"BSCALE"};
const std::vector<std::string> kIdentityCards{"BSCALE  =                  1.0", "BZERO   =                  0.0"};
// The image's lowest stored value, which its first pixel holds, is its null value.
const std::vector<std::string> kBlank16{"BLANK   =               -32768 / null value"};
const std::vector<std::string> kBlank32{"BLANK   =          -2147483648 / null value"};

const Kind kKinds[] = {
    {"rice16", Spec(SHORT_IMG, RICE_1), 1},
    {"gzip16", Spec(SHORT_IMG, GZIP_1), 1},
    {"hcompress16", Spec(SHORT_IMG, HCOMPRESS_1), 1},
    {"rice32", Spec(LONG_IMG, RICE_1), 1},
    {"gzip32", Spec(LONG_IMG, GZIP_1), 1},
    {"hcompress32", Spec(LONG_IMG, HCOMPRESS_1), 1},
    {"rice16_unsigned", Scaled(Spec(SHORT_IMG, RICE_1), 1.0, 32768.0), 1},
    {"hcompress16_unsigned", Scaled(Spec(SHORT_IMG, HCOMPRESS_1), 1.0, 32768.0), 1},
    {"rice32_unsigned", Scaled(Spec(LONG_IMG, RICE_1), 1.0, 2147483648.0), 1},
    {"rice16_bscale", Scaled(Spec(SHORT_IMG, RICE_1), 0.01, 100.0), 1},
    {"rice16_cube", Spec(SHORT_IMG, RICE_1, {20, 15, 4}), 1},
    {"rice16_one_axis", Spec(SHORT_IMG, RICE_1, {500}), 1},
    // Tiles of two planes each, and tiles narrower than the image, with
    // partial tiles at the right and top edges.
    {"rice16_cube_tiles_of_two_planes", Tiled(Spec(SHORT_IMG, RICE_1, {30, 20, 6}), {30, 20, 2}), 1},
    {"rice16_tiles_16x8", Tiled(Spec(SHORT_IMG, RICE_1, {100, 60}), {16, 8}), 1},
    {"gzip32_tiles_16x8", Tiled(Spec(LONG_IMG, GZIP_1, {100, 60}), {16, 8}), 1},
    // Several megabytes of pixels, so that the copy takes several bands, the
    // last one shorter; HCOMPRESS_1 tiles are 16 rows high here.
    {"rice32_several_bands", Spec(LONG_IMG, RICE_1, {1500, 701}), 1},
    {"hcompress16_several_bands", Spec(SHORT_IMG, HCOMPRESS_1, {1024, 1000}), 1},
    // GZIP_1 headers have no ZVAL2 card: nothing is carried, and the scaling
    // cards are written before the (absent) carried ones.
    {"gzip16_unsigned", Scaled(Spec(SHORT_IMG, GZIP_1), 1.0, 32768.0), 1, 1},
    {"gzip32_unsigned", Scaled(Spec(LONG_IMG, GZIP_1), 1.0, 2147483648.0), 1, 1},
    {"gzip16_bscale", Scaled(Spec(SHORT_IMG, GZIP_1), 0.01, 100.0), 1, 2},
    // BLANK is written where it is not carried, after the scaling cards; a
    // RICE_1 header carries it after ZVAL2.
    {"gzip16_blank", WithCards(Spec(SHORT_IMG, GZIP_1), kBlank16), 1, 1},
    {"gzip16_blank_bscale", WithCards(Scaled(Spec(SHORT_IMG, GZIP_1), 0.5, 10.0), kBlank16), 1, 3},
    {"gzip32_blank_unsigned", WithCards(Scaled(Spec(LONG_IMG, GZIP_1), 1.0, 2147483648.0), kBlank32), 1, 2},
    {"rice16_blank", WithCards(Spec(SHORT_IMG, RICE_1), kBlank16), 1, 0},
    // Identity scaling cards are not written again.
    {"gzip16_identity_scaling", WithCards(Spec(SHORT_IMG, GZIP_1), kIdentityCards), 1, 0},
    {"rice16_identity_scaling_before_zval2", WithCards(Spec(SHORT_IMG, RICE_1), kIdentityCards), 1, 0,
     kBoth},
    // Scaling cards before ZVAL2 are not carried, so they are written, each
    // one that the carried cards lack.
    {"rice16_bscale_before_zval2", Scaled(Spec(SHORT_IMG, RICE_1), 0.01, 100.0), 1, 2, kBoth},
    {"rice16_bzero_then_bscale_before_zval2", Scaled(Spec(SHORT_IMG, RICE_1), 0.01, 100.0), 1, 2,
     {"BZERO", "BSCALE"}},
    {"hcompress16_unsigned_before_zval2", Scaled(Spec(SHORT_IMG, HCOMPRESS_1), 1.0, 32768.0), 1, 1, kBzero},
    {"rice32_bzero_before_zval2_bscale_after", Scaled(Spec(LONG_IMG, RICE_1), 0.5, -7.0), 1, 1, kBzero},
    {"rice16_bzero_before_and_again_after_zval2",
     WithCards(Scaled(Spec(SHORT_IMG, RICE_1), 1.0, 32768.0), {"BZERO   =              32768.0 / again"}), 1, 0, kBzero},
    // A carried card that disagrees with the image's scaling would change
    // what the stored integers mean.
    {"rice16_bzero_32768_before_zval2_0_after",
     WithCards(Scaled(Spec(SHORT_IMG, RICE_1), 1.0, 32768.0), {"BZERO   =                    0"}), 0, 0, kBzero},
    {"rice16_bzero_0_before_zval2_32768_after",
     WithCards(Spec(SHORT_IMG, RICE_1), {"BZERO   =                    0", "BZERO   =                32768"}), 0, 0, kBzero},
    {"rice16_bscale_2_before_zval2_1_after",
     WithCards(Scaled(Spec(SHORT_IMG, RICE_1), 2.0, 0.0), {"BSCALE  =                    1"}), 0, 0, kBscale},
    {"rice_float", Spec(FLOAT_IMG, RICE_1), 0},
    {"gzip_double", Spec(DOUBLE_IMG, GZIP_1), 0},
    {"rice8", Spec(BYTE_IMG, RICE_1), 0},
    {"uncompressed16", Spec(SHORT_IMG, 0), 0},
};

INSTANTIATE_TEST_SUITE_P(Kinds, Conversion, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A GZIP_1 header carries nothing, so its BLANK card must be written for the
// null pixels to stay null: the input's card, right after its scaling cards.
TEST(NullPixels, ReadAsNullInTheWrittenImage)
{
    struct {
        const char* name;
        ImageSpec spec;
        std::vector<std::string> inserted;  // keywords of the cards after the mandatory ones
    } cases[] = {
        {"unscaled", WithCards(Spec(SHORT_IMG, GZIP_1), kBlank16), {"BLANK"}},
        {"bscale", WithCards(Scaled(Spec(SHORT_IMG, GZIP_1), 0.5, 10.0), kBlank16), {"BSCALE", "BZERO", "BLANK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring folder = NewFolder(L"nulls_" + std::wstring(c.name, c.name + strlen(c.name)));
        std::wstring input = folder + L"n.fits.fz";
        WriteImage(input, c.spec);
        ASSERT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 1);
        std::wstring output = folder + L"DecompressFits\\n.fits_Decompress.fits";

        std::vector<std::string> compressed = CompressedCards(input);
        std::vector<std::string> expected;
        for (const std::string& keyword : c.inserted)
            expected.push_back(FirstCard(compressed, keyword));
        std::vector<std::string> cards = HeaderCards(output, 1);
        ASSERT_EQ(cards.size(), 5 + expected.size());
        EXPECT_EQ(std::vector<std::string>(cards.begin() + 5, cards.end()), expected);
        EXPECT_EQ(cards.back().substr(0, 30), "BLANK   =               -32768");

        // The first pixel holds -32768, the null value; no other pixel does.
        std::vector<char> nulls(1200, 0);
        nulls[0] = 1;
        for (const std::wstring& file : {input, output}) {
            NullData data = ReadWithNulls(file, file == input ? 2 : 1);
            ASSERT_EQ(data.status, 0);
            EXPECT_EQ(data.storedNull, nulls);
            EXPECT_EQ(data.physicalNull, nulls);
        }
        // Without null checks the pixel reads as the stored number, in both files.
        EXPECT_EQ(ReadImage(output).stored[0], -32768);
        EXPECT_EQ(ReadImage(output).physical, ReadImage(input, 2).physical);
        KeepForVerifier(output, std::string("nulls_") + c.name);
    }
}

// The output holds one image: a file that holds more than a null primary
// array and one compressed image is skipped, before anything is written.
TEST(WholeFile, AFileHoldingMoreThanOneImageIsSkipped)
{
    struct {
        const char* name;
        std::vector<Hdu> appended;
        std::vector<unsigned char> tail;  // bytes appended after the HDUs
        int expected;
    } cases[] = {
        {"one_compressed_image", {}, {}, 1},
        {"two_compressed_images", {Hdu::kCompressedImage}, {}, 0},
        {"three_compressed_images", {Hdu::kCompressedImage, Hdu::kCompressedImage}, {}, 0},
        {"image_and_binary_table", {Hdu::kBinaryTable}, {}, 0},
        {"image_and_uncompressed_image", {Hdu::kImage}, {}, 0},
        // Bytes that are no header: what they hold would be lost too. The
        // library itself takes a record of zeros, or a newline, for the end.
        {"image_and_a_record_of_text", {}, std::vector<unsigned char>(2880, 'x'), 0},
        {"image_and_a_record_of_zeros", {}, std::vector<unsigned char>(2880, 0), 0},
        {"image_and_a_newline", {}, {'\n'}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring folder = NewFolder(L"whole_" + std::wstring(c.name, c.name + strlen(c.name)));
        std::wstring input = folder + L"mosaic.fits.fz";
        WriteImage(input, Spec(SHORT_IMG, RICE_1));
        for (Hdu hdu : c.appended)
            AppendHdu(input, hdu);
        std::vector<unsigned char> before = ReadBytes(input);
        before.insert(before.end(), c.tail.begin(), c.tail.end());
        WriteBytes(input, before);

        EXPECT_EQ(fitsconv::DecompressFitsFile(input.c_str()), c.expected);

        EXPECT_EQ(ReadBytes(input), before);
        if (c.expected)
            EXPECT_EQ(Entries(folder + L"DecompressFits\\"), std::vector<std::wstring>{L"mosaic.fits_Decompress.fits"});
        else
            EXPECT_FALSE(Exists(folder + L"DecompressFits")) << "no output and no output folder";
    }
}

// A table before the compressed image would be lost as well.
TEST(WholeFile, ATableBeforeTheImageIsSkipped)
{
    std::wstring folder = NewFolder(L"whole_table_first");
    std::wstring input = folder + L"t.fits";
    int status = 0;
    fitsfile* file = nullptr;
    ffdkinit(&file, Narrow(input).c_str(), &status);
    ffcrim(file, SHORT_IMG, 0, nullptr, &status);
    char* names[] = {const_cast<char*>("FLUX")};
    char* forms[] = {const_cast<char*>("1E")};
    ffcrtb(file, BINARY_TBL, 2, 1, names, forms, nullptr, "CATALOG", &status);
    ffclos(file, &status);
    ASSERT_EQ(status, 0);
    AppendHdu(input, Hdu::kCompressedImage);

    EXPECT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 0);
    EXPECT_FALSE(Exists(folder + L"DecompressFits"));
}

}  // namespace

namespace {

// Tilings of images of four to six axes, each with tiles that span several
// indices along the higher axes, and whole-image tiles.
struct Tiling {
    const char* name;
    int bitpix;
    std::vector<long> axes;
    std::vector<long> tiles;
};

const Tiling kTilings[] = {
    {"six_axes_whole_image_tile", SHORT_IMG, {5, 4, 3, 2, 2, 2}, {5, 4, 3, 2, 2, 2}},
    {"six_axes_tiles_of_two_along_the_last_three", LONG_IMG, {4, 3, 2, 3, 3, 5}, {4, 3, 2, 2, 2, 2}},
    {"six_axes_tiles_along_the_sixth_only", SHORT_IMG, {3, 2, 2, 2, 3, 4}, {2, 2, 1, 1, 1, 3}},
    {"six_axes_row_tiles", LONG_IMG, {6, 3, 2, 2, 2, 3}, {6, 1, 1, 1, 1, 1}},
    {"five_axes_whole_image_tile", LONG_IMG, {4, 3, 3, 2, 3}, {4, 3, 3, 2, 3}},
    {"five_axes_tiles_spanning_every_axis", SHORT_IMG, {5, 4, 3, 3, 4}, {3, 2, 2, 2, 3}},
    {"four_axes_tiles_spanning_every_axis", LONG_IMG, {5, 4, 3, 3}, {2, 3, 2, 2}},
};

struct CompressionName {
    int type;
    const char* name;
};

// HCOMPRESS_1 takes tiles of two axes only.
const CompressionName kCompressions[] = {{RICE_1, "rice"}, {GZIP_1, "gzip1"}, {GZIP_2, "gzip2"}, {PLIO_1, "plio"}};

void PrintTo(const Tiling& tiling, std::ostream* os) { *os << tiling.name; }
void PrintTo(const CompressionName& compression, std::ostream* os) { *os << compression.name; }

class Tilings : public ::testing::TestWithParam<std::tuple<Tiling, CompressionName>> {};

// Every pixel lands where it belongs: each pixel differs from every other,
// and the written image holds exactly the stored integers in file order.
TEST_P(Tilings, EveryPixelIsWrittenInItsPlace)
{
    const Tiling& tiling = std::get<0>(GetParam());
    const CompressionName& compression = std::get<1>(GetParam());
    std::string name = std::string(tiling.name) + "_" + compression.name;
    std::wstring folder = NewFolder(L"tiling_" + std::wstring(name.begin(), name.end()));
    std::wstring input = folder + L"cube.fits.fz";

    ImageSpec spec = Tiled(Spec(tiling.bitpix, compression.type, tiling.axes), tiling.tiles);
    // All different. PLIO_1 is made for masks: the library's compressor
    // overruns its buffer where neighbouring pixels differ by 4096 or more.
    const long long step = tiling.bitpix == SHORT_IMG || compression.type == PLIO_1 ? 3 : 9973;
    for (long long i = 0; i < spec.pixelCount(); ++i)
        spec.stored.push_back(1 + i * step);
    std::vector<long long> stored = WriteImage(input, spec);
    std::vector<std::string> cards = CompressedCards(input);
    for (size_t i = 0; i < tiling.tiles.size(); ++i) {
        std::string keyword = "ZTILE" + std::to_string(i + 1);
        char expected[31];
        std::snprintf(expected, sizeof expected, "%-8s= %20ld", keyword.c_str(), tiling.tiles[i]);
        EXPECT_EQ(FirstCard(cards, keyword).substr(0, 30), expected) << "the fixture's tiling";
    }

    ASSERT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 1);

    std::wstring output = folder + L"DecompressFits\\cube.fits_Decompress.fits";
    ImageData out = ReadImage(output);
    ASSERT_EQ(out.status, 0);
    EXPECT_EQ(out.bitpix, tiling.bitpix);
    EXPECT_EQ(out.axes, std::vector<long long>(tiling.axes.begin(), tiling.axes.end()));
    ASSERT_EQ(out.stored.size(), stored.size());
    size_t wrong = 0, first = stored.size();
    for (size_t i = 0; i < stored.size(); ++i)
        if (out.stored[i] != stored[i] && wrong++ == 0)
            first = i;
    EXPECT_EQ(wrong, 0u) << "pixels wrong, the first at element " << first;
    KeepForVerifier(output, "tiling_" + name);
}

INSTANTIATE_TEST_SUITE_P(Axes, Tilings, ::testing::Combine(::testing::ValuesIn(kTilings), ::testing::ValuesIn(kCompressions)),
                         [](const ::testing::TestParamInfo<Tilings::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
