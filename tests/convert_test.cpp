// One-file conversion: what is written, what is skipped, and what is left on
// disk either way.
#include <gtest/gtest.h>

#include "fitsconv/fitsconv.h"
#include "fixtures.h"

using namespace fixtures;

namespace {

struct Kind {
    const char* name;
    ImageSpec spec;
    int expected;  // DecompressFitsFile's result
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

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

class Conversion : public ::testing::TestWithParam<Kind> {};

// Every pixel's stored and physical value, the axes and the carried cards of
// a written file equal the input's.
void ExpectSameImage(const std::wstring& input, const std::vector<long long>& stored, const std::wstring& output,
                     int naxis)
{
    ImageData in = ReadImage(input, 2);
    ImageData out = ReadImage(output);
    ASSERT_EQ(in.status, 0);
    ASSERT_EQ(out.status, 0);
    EXPECT_EQ(out.bitpix, in.bitpix);
    EXPECT_EQ(out.axes, in.axes);
    EXPECT_EQ(out.stored, stored);
    EXPECT_EQ(out.physical, in.physical);

    std::vector<std::string> mandatory{"SIMPLE", "BITPIX", "NAXIS"};
    for (int i = 1; i <= naxis; ++i)
        mandatory.push_back("NAXIS" + std::to_string(i));
    ASSERT_GE(out.cards.size(), mandatory.size());
    for (size_t i = 0; i < mandatory.size(); ++i)
        EXPECT_EQ(out.cards[i].substr(0, 8), (mandatory[i] + "        ").substr(0, 8));
    std::vector<std::string> carried(out.cards.begin() + static_cast<long>(mandatory.size()), out.cards.end());
    EXPECT_EQ(carried, CardsAfterZval2(in.cards));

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
    std::vector<unsigned char> before = ReadBytes(input);

    EXPECT_EQ(fitsconv::DecompressFitsFile(input.c_str()), kind.expected);

    std::wstring output = folder + L"DecompressFits\\m31.fits_Decompress.fits";
    EXPECT_EQ(ReadBytes(input), before) << "the input must never change";
    if (kind.expected == 1) {
        ExpectSameImage(input, stored, output, static_cast<int>(kind.spec.axes.size()));
    } else {
        EXPECT_FALSE(Exists(output));
        int bitpix = kind.spec.bitpix;
        bool accepted = kind.spec.compression && (bitpix == 16 || bitpix == 32 || bitpix == 64);
        if (!accepted) {
            EXPECT_FALSE(Exists(folder + L"DecompressFits")) << "a file not accepted creates nothing";
        }
    }
}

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
    // Without a ZVAL2 card nothing is carried, so the scaling would be lost.
    {"gzip16_unsigned", Scaled(Spec(SHORT_IMG, GZIP_1), 1.0, 32768.0), 0},
    {"rice_float", Spec(FLOAT_IMG, RICE_1), 0},
    {"gzip_double", Spec(DOUBLE_IMG, GZIP_1), 0},
    {"rice8", Spec(BYTE_IMG, RICE_1), 0},
    {"uncompressed16", Spec(SHORT_IMG, 0), 0},
};

INSTANTIATE_TEST_SUITE_P(Kinds, Conversion, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
