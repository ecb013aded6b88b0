// Definitions of the header carry-over.
#include "fitsconv/carry.h"

#include <cstring>

namespace fitsconv {
namespace {

const long long kCard = 80;
const long long kLastHeaderEnd = 2800;  // leaves the 36th card of the record for END

// The I/O buffer that holds the file's first record, marked modified, or null
// when the library does not hold that record in memory.
char* FirstRecordBuffer(fitsfile* output)
{
    FITSfile* record = output->Fptr;
    for (int i = 0; i < NIOBUF; ++i) {
        if (record->bufrecnum[i] == 0) {
            record->dirty[i] = 1;
            return record->iobuffer + static_cast<size_t>(i) * IOBUFLEN;
        }
    }
    return nullptr;
}

// The position of the first whole card of the text whose keyword is this
// one, or npos.
size_t FindCard(const std::string& cards, const char* keyword)
{
    size_t length = std::strlen(keyword);
    for (size_t at = 0; at + kCard <= cards.size(); at += kCard) {
        if (cards.compare(at, length, keyword) == 0 &&
            (length == 8 || cards[at + length] == ' ' || cards[at + length] == '='))
            return at;
    }
    return std::string::npos;
}

bool HasCard(const std::string& cards, const char* keyword)
{
    return FindCard(cards, keyword) != std::string::npos;
}

// Whether the card's keyword (its first eight characters, blanks trimmed) is
// one that only a table, or the header's own first cards, may hold: an image
// holding it would not be valid FITS.
bool IsTableOrStartKeyword(const std::string& cards, size_t at)
{
    std::string keyword = cards.substr(at, 8);
    keyword.erase(keyword.find_last_not_of(' ') + 1);
    for (const char* exact : {"SIMPLE", "XTENSION", "BITPIX", "NAXIS", "PCOUNT", "GCOUNT", "TFIELDS", "THEAP"})
        if (keyword == exact)
            return true;
    // Indexed keywords: the root followed by one or more digits.
    for (const char* root : {"NAXIS", "TTYPE", "TFORM", "TUNIT", "TSCAL", "TZERO", "TNULL", "TDISP", "TDIM", "TBCOL"}) {
        size_t length = std::strlen(root);
        if (keyword.size() > length && keyword.compare(0, length, root) == 0 &&
            keyword.find_first_not_of("0123456789", length) == std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

std::string CarriedText(const std::string& compressedHeader)
{
    size_t marker = compressedHeader.find("ZVAL2");
    if (marker == std::string::npos || marker + kCard >= compressedHeader.size())
        return std::string();
    std::string tail = compressedHeader.substr(marker + kCard);
    size_t cut = tail.rfind('E');
    return cut == std::string::npos ? std::string() : tail.substr(0, cut);
}

std::string CardsAnImageMayHold(const std::string& carried)
{
    // A text that is not whole cards is not a header; it stays as it is, and
    // the header test refuses it.
    if (carried.size() % kCard != 0)
        return carried;
    std::string kept;
    for (size_t at = 0; at < carried.size(); at += kCard)
        if (!IsTableOrStartKeyword(carried, at))
            kept.append(carried, at, kCard);
    return kept;
}

std::string CardsNotCarried(const std::string& compressedHeader, const std::string& carried, bool scaled)
{
    std::string cards;
    auto addUnlessCarried = [&](const char* keyword) {
        size_t at = FindCard(compressedHeader, keyword);
        if (at != std::string::npos && !HasCard(carried, keyword))
            cards.append(compressedHeader, at, kCard);
    };
    if (scaled) {
        addUnlessCarried("BSCALE");
        addUnlessCarried("BZERO");
    }
    // Without it, the pixels the input reads as null would read as numbers.
    addUnlessCarried("BLANK");
    return cards;
}

HeaderCarry CarryHeaderCards(fitsfile* output, int naxis, const std::string& compressedHeader, bool scaled,
                             int* status)
{
    HeaderCarry result{false, false};
    // The library adds EXTEND and two COMMENT cards to a new primary header.
    ffdkey(output, "extend", status);
    ffdkey(output, "comment", status);
    ffdkey(output, "comment", status);
    if (*status > 0)
        return result;

    // Only SIMPLE, BITPIX, NAXIS and NAXISn are left, in the first record.
    FITSfile* record = output->Fptr;
    long long mandatoryEnd = (naxis + 3) * kCard;
    if (record->headend != mandatoryEnd || record->curhdu != 0)
        return result;

    std::string carried = CardsAnImageMayHold(CarriedText(compressedHeader));
    std::string cards = CardsNotCarried(compressedHeader, carried, scaled) + carried;
    bool hasChecksum = HasCard(carried, "CHECKSUM"), hasDatasum = HasCard(carried, "DATASUM");
    // The checksum update adds whichever of the two cards is missing.
    long long added = hasChecksum != hasDatasum ? kCard : 0;
    long long headerEnd = record->headend + static_cast<long long>(cards.size());
    if (headerEnd % kCard != 0 || headerEnd + added > kLastHeaderEnd)
        return result;
    if (!cards.empty()) {
        char* buffer = FirstRecordBuffer(output);
        if (!buffer)
            return result;
        std::memcpy(buffer + mandatoryEnd, cards.data(), cards.size());
        record->headend = headerEnd;
    }
    result.ok = true;
    result.hasChecksum = hasChecksum || hasDatasum;
    return result;
}

}  // namespace fitsconv
