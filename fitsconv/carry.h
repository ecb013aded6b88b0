// The header of the new image: its mandatory cards; then, when the image is
// scaled, the compressed header's own BSCALE and BZERO cards that the carried
// cards lack, and its BLANK card when they lack one; then the compressed
// header's cards between its ZVAL2 card and its END card, less those that
// only a table may hold. Everything is copied byte for byte into the output's
// first header record, and must leave room there for END.
#pragma once

#include <string>

#include <windows.h>  // before fitsio.h, whose TBYTE macro it would break

#include <fitsio.h>

namespace fitsconv {

struct HeaderCarry {
    bool ok;           // false: the cards would not be whole cards with room
                       // for END in the first record; skip the file
    bool hasChecksum;  // the carried cards hold CHECKSUM or DATASUM
};

// Runs right after the output image's header was created with NAXIS axes.
// scaled: the input's BSCALE and BZERO are not 1 and 0.
HeaderCarry CarryHeaderCards(fitsfile* output, int naxis, const std::string& compressedHeader, bool scaled,
                             int* status);

// The text carried over from a compressed header: from 80 characters after
// the first "ZVAL2" up to, not including, the last "E" after that point;
// empty when there is none.
std::string CarriedText(const std::string& compressedHeader);

// The carried cards less those that only a table or the header's start may
// hold (SIMPLE, XTENSION, BITPIX, NAXIS, NAXISn, PCOUNT, GCOUNT, TFIELDS,
// THEAP, TTYPEn, TFORMn, TUNITn, TSCALn, TZEROn, TNULLn, TDISPn, TDIMn,
// TBCOLn), the rest in their order; a text that is not whole cards unchanged.
std::string CardsAnImageMayHold(const std::string& carried);

// The cards of a compressed header that the new header must add before the
// carried ones, in this order: when scaled, the first BSCALE card and the
// first BZERO card; then the first BLANK card; each only when its keyword is
// not among the carried cards.
std::string CardsNotCarried(const std::string& compressedHeader, const std::string& carried, bool scaled);

}  // namespace fitsconv
