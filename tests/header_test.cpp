// The new image's header: the mandatory cards, the image's scaling cards
// where the carried cards lack them, then the compressed header's cards after
// ZVAL2, within the first 2880-byte record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fitsconv/fitsconv.h"
#include "fitsconv/carry.h"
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

// Where the image's scaling cards are in the compressed header.
enum class Scaling {
    kNone,          // identity scaling, no BSCALE or BZERO card
    kBothBefore,    // BSCALE 0.5 and BZERO -3 before ZVAL2: both must be written
    kBzeroBefore,   // BZERO 32768 alone, before ZVAL2: it must be written
};

struct Limit {
    const char* name;
    int naxis;
    size_t carriedCards;  // all cards between ZVAL2 and END
    Scaling scaling;
    bool checksumOnly;    // one carried card is CHECKSUM, and none is DATASUM
    int expected;
    bool tableCardsLast = false;  // TTYPE1, TFORM1 and a THEAP card carried too, as left-out cards
};

// Table cards that another writer puts after the image's cards, where they
// are carried unless left out.
const std::vector<std::string> kTableCardsLast{"TTYPE1", "TFORM1", "THEAP"};

std::vector<std::string> WithoutKeywords(std::vector<std::string> cards, const std::vector<std::string>& keywords)
{
    for (const std::string& keyword : keywords) {
        std::string key = (keyword + "        ").substr(0, 8);
        cards.erase(std::remove_if(cards.begin(), cards.end(), [&](const std::string& c) { return c.compare(0, 8, key) == 0; }),
                    cards.end());
    }
    return cards;
}

void PrintTo(const Limit& limit, std::ostream* os) { *os << limit.name; }

class HeaderLimit : public ::testing::TestWithParam<Limit> {};

// 35 cards fit before END in the first record: NAXIS + 3 mandatory ones, the
// scaling cards written for the carried ones, the carried cards, and a
// DATASUM card that the checksum update adds beside a lone CHECKSUM.
TEST_P(HeaderLimit, CarriesCardsUpToTheFirstRecordAndSkipsBeyondIt)
{
    const Limit& limit = GetParam();
    size_t own = CompressorCardsAfterZval2(limit.naxis);
    ASSERT_LT(own, limit.carriedCards);
    ImageSpec spec;
    spec.axes = limit.naxis == 2 ? std::vector<long>{16, 8} : std::vector<long>{8, 4, 2};
    spec.cards = NumberedCards(static_cast<int>(limit.carriedCards - own));
    // Laid out as the library lays out the card, value and comment in their
    // usual columns: it recomputes the checksum over the card as it finds it.
    if (limit.checksumOnly)
        spec.cards.back() = "CHECKSUM= '0000000000000000'   / HDU checksum not yet computed";
    std::vector<std::string> moved;
    if (limit.scaling == Scaling::kBothBefore) {
        spec.bscale = 0.5;
        spec.bzero = -3.0;
        moved = {"BSCALE", "BZERO"};
    } else if (limit.scaling == Scaling::kBzeroBefore) {
        spec.bzero = 32768.0;
        moved = {"BZERO"};
    }
    std::wstring folder = NewFolder(std::wstring(L"hdr_") + std::wstring(limit.name, limit.name + strlen(limit.name)));
    std::wstring input = folder + L"a.fits";
    WriteImage(input, spec);
    if (!moved.empty())
        MoveCardsAfter(input, moved, "TFIELDS");
    if (limit.tableCardsLast) {
        TableLayout layout = CompressedTableLayout(input);
        // Where the heap starts anyway, right after the rows.
        AddCompressedCards(input, {"THEAP = " + std::to_string(layout.heap - layout.rows)});
        MoveCardsToEnd(input, kTableCardsLast);
    }
    std::vector<std::string> compressed = CompressedCards(input);
    std::vector<std::string> carried = CardsAfterZval2(compressed);
    if (limit.tableCardsLast) {
        // The cards written are those an image may hold.
        ASSERT_EQ(carried.size(), limit.carriedCards + kTableCardsLast.size());
        carried = WithoutKeywords(carried, kTableCardsLast);
    }
    ASSERT_EQ(carried.size(), limit.carriedCards);
    ASSERT_EQ(FirstCard(carried, "DATASUM"), "");
    std::vector<std::string> inserted;
    for (const std::string& keyword : moved)
        inserted.push_back(FirstCard(compressed, keyword));

    EXPECT_EQ(fitsconv::DecompressFitsFile(input.c_str()), limit.expected);

    std::wstring output = folder + L"DecompressFits\\a_Decompress.fits";
    if (limit.expected) {
        ImageData in = ReadImage(input, 2);
        ImageData out = ReadImage(output);
        ASSERT_EQ(out.status, 0);
        EXPECT_EQ(out.stored, in.stored);
        EXPECT_EQ(out.physical, in.physical);
        // Every written case fills the record: 35 cards, END the 36th.
        ASSERT_EQ(out.cards.size(), 35u);
        std::vector<std::string> expected(out.cards.begin(), out.cards.begin() + limit.naxis + 3);
        std::vector<std::string> mandatory = {"SIMPLE  =                    T", "BITPIX  =                   16",
                                              "NAXIS   =                    " + std::to_string(limit.naxis)};
        for (long axis : spec.axes) {
            char card[31];
            std::snprintf(card, sizeof card, "NAXIS%zu  = %20ld", mandatory.size() - 2, axis);
            mandatory.push_back(card);
        }
        for (size_t i = 0; i < mandatory.size(); ++i)
            EXPECT_EQ(expected[i].substr(0, 30), mandatory[i]);
        expected.insert(expected.end(), inserted.begin(), inserted.end());
        expected.insert(expected.end(), carried.begin(), carried.end());
        std::vector<std::string> cards = out.cards;
        if (limit.checksumOnly) {
            // The checksum cards get new values; DATASUM comes last.
            EXPECT_EQ(cards.back().substr(0, 8), "DATASUM ");
            cards.pop_back();
            for (std::vector<std::string>* list : {&cards, &expected})
                for (std::string& card : *list)
                    if (card.compare(0, 8, "CHECKSUM") == 0)
                        card = "CHECKSUM";
        }
        EXPECT_EQ(cards, expected);
        // END is the record's last card, and the pixels start at byte 2880.
        std::vector<unsigned char> bytes = ReadBytes(output);
        EXPECT_EQ(std::string(bytes.begin() + 2800, bytes.begin() + 2880), "END" + std::string(77, ' '));
        EXPECT_EQ(bytes.size(), 2880u + 2880u);
        KeepForVerifier(output, std::string("limit_") + limit.name);
        if (limit.checksumOnly) {
            int status = 0, dataOk = 0, hduOk = 0;
            fitsfile* file = nullptr;
            ffdkopn(&file, Narrow(output).c_str(), READONLY, &status);
            ffvcks(file, &dataOk, &hduOk, &status);
            ffclos(file, &status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(dataOk, 1);
            EXPECT_EQ(hduOk, 1);
        }
    } else {
        EXPECT_FALSE(Exists(output)) << "a skipped file leaves no new output";
        EXPECT_FALSE(Exists(folder + L"DecompressFits")) << "nor the output folder it made";
    }
}

const Limit kLimits[] = {
    {"naxis2_30_cards", 2, 30, Scaling::kNone, false, 1},
    {"naxis2_31_cards", 2, 31, Scaling::kNone, false, 0},
    {"naxis3_29_cards", 3, 29, Scaling::kNone, false, 1},
    {"naxis3_30_cards", 3, 30, Scaling::kNone, false, 0},
    {"naxis2_28_cards_and_bscale_bzero", 2, 28, Scaling::kBothBefore, false, 1},
    {"naxis2_29_cards_and_bscale_bzero", 2, 29, Scaling::kBothBefore, false, 0},
    {"naxis3_28_cards_and_bzero", 3, 28, Scaling::kBzeroBefore, false, 1},
    {"naxis3_29_cards_and_bzero", 3, 29, Scaling::kBzeroBefore, false, 0},
    {"naxis2_29_cards_with_lone_checksum", 2, 29, Scaling::kNone, true, 1},
    {"naxis2_30_cards_with_lone_checksum", 2, 30, Scaling::kNone, true, 0},
    // Left-out table cards count for nothing: 33 carried cards reach 2880,
    // the 30 written ones 2800.
    {"naxis2_30_cards_and_3_table_cards", 2, 30, Scaling::kNone, false, 1, true},
    {"naxis2_31_cards_and_3_table_cards", 2, 31, Scaling::kNone, false, 0, true},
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
    EXPECT_FALSE(Exists(folder + L"DecompressFits"));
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
    std::wstring output = folder + L"DecompressFits\\c_Decompress.fits";
    ffdkopn(&file, Narrow(output).c_str(), READONLY, &status);
    int dataOk = 0, hduOk = 0;
    ffvcks(file, &dataOk, &hduOk, &status);
    ffclos(file, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dataOk, 1);
    EXPECT_EQ(hduOk, 1);
    KeepForVerifier(output, "carried_checksums");
}

}  // namespace

namespace {

// Another library's order: after ZVAL2 come the other compression cards,
// the image's own cards, and then the table's TFORM1, ZIMAGE and THEAP.
// Only the cards that an image may hold are written, in their order.
TEST(HeaderCarry, TableCardsOfAnotherWritersOrderAreLeftOut)
{
    std::wstring folder = NewFolder(L"hdr_other_writer");
    std::wstring input = folder + L"o.fits.fz";
    ImageSpec spec;
    spec.bscale = 0.5;
    spec.bzero = 100.0;
    spec.cards = {"OBJECT  = 'M31     '", "HISTORY written in another library's card order"};
    std::vector<long long> stored = WriteImage(input, spec);
    TableLayout layout = CompressedTableLayout(input);
    AddCompressedCards(input, {"ZEXTEND = T", "ZPCOUNT = 0", "ZGCOUNT = 1",
                               "THEAP = " + std::to_string(layout.heap - layout.rows)});
    MoveCardsToEnd(input, {"ZNAME1", "ZVAL1", "ZCMPTYPE", "ZBITPIX", "ZNAXIS", "ZNAXIS1", "ZNAXIS2", "ZEXTEND",
                           "ZPCOUNT", "ZGCOUNT", "BZERO", "BSCALE", "OBJECT", "HISTORY", "TFORM1", "ZIMAGE", "THEAP"});
    std::vector<std::string> compressed = CompressedCards(input);
    ASSERT_EQ(compressed.back().substr(0, 8), "THEAP   ");

    ASSERT_EQ(fitsconv::DecompressFitsFile(input.c_str()), 1);

    std::wstring output = folder + L"DecompressFits\\o.fits_Decompress.fits";
    ImageData out = ReadImage(output);
    ASSERT_EQ(out.status, 0);
    EXPECT_EQ(out.stored, stored);
    EXPECT_EQ(out.physical, ReadImage(input, 2).physical);
    std::vector<std::string> keywords;
    for (const std::string& card : out.cards)
        keywords.push_back(card.substr(0, 8));
    std::vector<std::string> expectedKeywords{
        "SIMPLE  ", "BITPIX  ", "NAXIS   ", "NAXIS1  ", "NAXIS2  ", "ZNAME1  ", "ZVAL1   ", "ZCMPTYPE",
        "ZBITPIX ", "ZNAXIS  ", "ZNAXIS1 ", "ZNAXIS2 ", "ZEXTEND ", "ZPCOUNT ", "ZGCOUNT ", "BZERO   ",
        "BSCALE  ", "OBJECT  ", "HISTORY ", "ZIMAGE  "};
    EXPECT_EQ(keywords, expectedKeywords);
    // The written cards are the input's own, byte for byte.
    std::vector<std::string> carried = WithoutKeywords(CardsAfterZval2(compressed), {"TFORM1", "THEAP"});
    ASSERT_EQ(carried.size(), 15u);
    EXPECT_EQ(std::vector<std::string>(out.cards.begin() + 5, out.cards.end()), carried);
    KeepForVerifier(output, "other_writers_order");
}

// The keywords left out, and keywords that only look like them.
TEST(CardsAnImageMayHold, LeavesOutTableAndStartCardsOnly)
{
    const char* leftOut[] = {"SIMPLE", "XTENSION", "BITPIX", "NAXIS", "NAXIS3", "PCOUNT", "GCOUNT", "TFIELDS",
                             "THEAP", "TTYPE1", "TFORM12", "TUNIT3", "TSCAL1", "TZERO1", "TNULL1", "TDISP1",
                             "TDIM1", "TBCOL999"};
    const char* kept[] = {"ZNAXIS", "ZNAXIS1", "ZTILE1", "ZIMAGE", "ZPCOUNT", "ZGCOUNT", "TFORM", "TTYPEA",
                          "TDIM", "NAXISX", "THEAPX", "EXTEND", "BLANK", "OBJECT", "HISTORY", "COMMENT"};
    std::string all, expected;
    for (const char* keyword : leftOut)
        all += Card(std::string(keyword) + std::string(8 - strlen(keyword), ' ') + "= 1");
    for (const char* keyword : kept) {
        std::string card = Card(std::string(keyword) + std::string(8 - strlen(keyword), ' ') + "= 2");
        all += card;
        expected += card;
    }
    EXPECT_EQ(fitsconv::CardsAnImageMayHold(all), expected);
    // A text that is not whole cards is left as it is.
    EXPECT_EQ(fitsconv::CardsAnImageMayHold(all.substr(3)), all.substr(3));
}

}  // namespace
