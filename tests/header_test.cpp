// The new image's header: the mandatory cards, then the compressed header's
// cards after ZVAL2, within the first 2880-byte record.
#include <gtest/gtest.h>

#include <algorithm>

#include "fitsconv/fitsconv.h"
#include "fitsconv/header.h"
#include "fixtures.h"

using namespace fixtures;

namespace {

std::vector<std::string> NumberedCards(int count)
{
    std::vector<std::string> cards;
    for (int i = 1; i <= count; ++i) {
        char card[81];
        std::snprintf(card, sizeof card, "KEY%03d  = %20d / card %d", i, i * 11, i);
        cards.push_back(card);
    }
    return cards;
}

// How many cards the compressor itself puts after ZVAL2.
size_t CompressorCardsAfterZval2(int naxis)
{
    // Each case probes in a folder of its own: CTest runs cases in parallel.
    std::wstring path = NewFolder(L"hdr_probe" + std::to_wstring(naxis) + L"_" +
                                  std::to_wstring(GetCurrentProcessId())) + L"probe.fits";
    ImageSpec spec;
    spec.axes = naxis == 2 ? std::vector<long>{16, 8} : std::vector<long>{8, 4, 2};
    WriteImage(path, spec);
    return CardsAfterZval2(CompressedCards(path)).size();
}

struct Limit {
    const char* name;
    int naxis;
    size_t carriedCards;  // all cards between ZVAL2 and END
    int expected;
};

void PrintTo(const Limit& limit, std::ostream* os) { *os << limit.name; }

class HeaderLimit : public ::testing::TestWithParam<Limit> {};

// 35 cards fit before END in the first record: NAXIS + 3 mandatory ones
// and the rest carried.
TEST_P(HeaderLimit, CarriesCardsUpToTheFirstRecordAndSkipsBeyondIt)
{
    const Limit& limit = GetParam();
    size_t own = CompressorCardsAfterZval2(limit.naxis);
    ASSERT_LT(own, limit.carriedCards);
    ImageSpec spec;
    spec.axes = limit.naxis == 2 ? std::vector<long>{16, 8} : std::vector<long>{8, 4, 2};
    spec.cards = NumberedCards(static_cast<int>(limit.carriedCards - own));
    std::wstring folder = NewFolder(std::wstring(L"hdr_") + (limit.expected ? L"fit" : L"over") +
                                    std::to_wstring(limit.naxis));
    std::wstring input = folder + L"a.fits";
    WriteImage(input, spec);
    std::vector<std::string> expected = CardsAfterZval2(CompressedCards(input));
    ASSERT_EQ(expected.size(), limit.carriedCards);

    EXPECT_EQ(fitsconv::DecompressFitsFile(input.c_str()), limit.expected);

    std::wstring output = folder + L"DecompressFits\\a_Decompress.fits";
    if (limit.expected) {
        ImageData out = ReadImage(output);
        ASSERT_EQ(out.status, 0);
        ASSERT_EQ(out.cards.size(), static_cast<size_t>(limit.naxis + 3) + expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.cards.begin() + limit.naxis + 3));
        EXPECT_EQ(out.cards.back().substr(0, 8), "KEY" + std::to_string(1000 + spec.cards.size()).substr(1) + "  ");
        // END is the record's last card, and the pixels start at byte 2880.
        std::vector<unsigned char> bytes = ReadBytes(output);
        EXPECT_EQ(std::string(bytes.begin() + 2800, bytes.begin() + 2803), "END");
    } else {
        EXPECT_FALSE(Exists(output)) << "a skipped file leaves no new output";
    }
}

const Limit kLimits[] = {
    {"naxis2_30_cards", 2, 30, 1},
    {"naxis2_31_cards", 2, 31, 0},
    {"naxis3_29_cards", 3, 29, 1},
    {"naxis3_30_cards", 3, 30, 0},
};

INSTANTIATE_TEST_SUITE_P(Limits, HeaderLimit, ::testing::ValuesIn(kLimits),
                         [](const ::testing::TestParamInfo<Limit>& info) { return std::string(info.param.name); });

std::string Card(const std::string& text)
{
    std::string card = text;
    card.resize(80, ' ');
    return card;
}

// The carried text itself, on header texts made by hand.
TEST(CarriedText, RunsFromTheCardAfterZval2ToTheLastE)
{
    std::string zval2 = Card("ZVAL2   =                    4 / bytes per pixel");
    std::string a = Card("OBJECT  = 'M31     '");
    std::string b = Card("OBSERVER= 'Li Wei  '");
    std::string end = Card("END");
    struct {
        std::string header;
        std::string carried;
    } cases[] = {
        {zval2 + a + b + end, a + b},
        {zval2 + end, ""},                                     // nothing between ZVAL2 and END
        {a + b + end, ""},                                     // no ZVAL2 at all
        {zval2, ""},                                           // nothing after the ZVAL2 card
        {zval2 + Card("NAXIS1  =                   10"), ""},  // a tail without any E
        {Card("COMMENT ZVAL2 in a comment") + a + end, a.substr(8)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitsconv::CarriedText(c.header), c.carried) << c.header;
}

// A "ZVAL2" inside a card (here in a comment of a GZIP_1 file, which has no
// ZVAL2 card) would carry a text that is not whole cards: the file is skipped.
TEST(HeaderCarry, Zval2InsideACardSkipsTheFile)
{
    std::wstring folder = NewFolder(L"hdr_inside");
    ImageSpec spec;
    spec.compression = GZIP_1;
    spec.cards = {"COMMENT the ZVAL2 keyword is absent in GZIP_1 files", "TELESCOP= 'T1'"};
    WriteImage(folder + L"g.fits", spec);
    EXPECT_EQ(fitsconv::DecompressFitsFile((folder + L"g.fits").c_str()), 0);
    EXPECT_FALSE(Exists(folder + L"DecompressFits\\g_Decompress.fits"));
}

// Bytes outside ASCII (a GBK-encoded observer name) go over unchanged and
// shift no card.
TEST(HeaderCarry, NonAsciiBytesAreCopiedByteForByte)
{
    std::wstring folder = NewFolder(L"hdr_bytes");
    std::wstring input = folder + L"n.fits";
    ImageSpec spec;
    spec.cards = {"OBSERVER= 'XXXX'               / name", "TELESCOP= 'T1'"};
    WriteImage(input, spec);
    std::vector<unsigned char> bytes = ReadBytes(input);
    const std::string marker = "'XXXX'";
    auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    ASSERT_NE(at, bytes.end());
    const unsigned char gbk[] = {0xC0, 0xEE, 0xCE, 0xB0};  // 李伟
    std::copy(gbk, gbk + 4, at + 1);
    WriteBytes(input, bytes);

    ASSERT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 1);
    ImageData out = ReadImage(folder + L"DecompressFits\\n_Decompress.fits");
    ASSERT_EQ(out.status, 0);
    std::vector<std::string> carried(out.cards.begin() + 5, out.cards.end());
    EXPECT_EQ(carried, CardsAfterZval2(CompressedCards(input)));
    auto observer = std::find_if(out.cards.begin(), out.cards.end(),
                                 [](const std::string& c) { return c.compare(0, 8, "OBSERVER") == 0; });
    ASSERT_NE(observer, out.cards.end());
    EXPECT_EQ(observer->substr(10, 6), std::string("'\xC0\xEE\xCE\xB0'"));
}

// Carried CHECKSUM and DATASUM cards are made to describe the new image.
TEST(HeaderCarry, CarriedChecksumsAreRecomputed)
{
    std::wstring folder = NewFolder(L"hdr_checksum");
    std::wstring input = folder + L"c.fits";
    WriteImage(input, ImageSpec());
    int status = 0;
    fitsfile* file = nullptr;
    ffdkopn(&file, Narrow(input).c_str(), READWRITE, &status);
    ffmahd(file, 2, nullptr, &status);
    ffpcks(file, &status);
    ffclos(file, &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> carriedIn = CardsAfterZval2(CompressedCards(input));
    ASSERT_TRUE(std::any_of(carriedIn.begin(), carriedIn.end(),
                            [](const std::string& c) { return c.compare(0, 8, "CHECKSUM") == 0; }));

    ASSERT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 1);
    ffdkopn(&file, Narrow(folder + L"DecompressFits\\c_Decompress.fits").c_str(), READONLY, &status);
    int dataOk = 0, hduOk = 0;
    ffvcks(file, &dataOk, &hduOk, &status);
    ffclos(file, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dataOk, 1);
    EXPECT_EQ(hduOk, 1);
}

}  // namespace
