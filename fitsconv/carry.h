// The header of the new image: its mandatory cards; then, when the image is
// scaled, the compressed header's own BSCALE and BZERO cards that the carried
// cards lack; then the compressed header's cards between its ZVAL2 card and
// its END card. Everything is copied byte for byte into the output's first
// header record, and must leave room there for END.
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

// The first BSCALE card and the first BZERO card of a compressed header, in
// that order, leaving out one whose keyword the carried text already holds.
std::string ScalingCardsNotCarried(const std::string& compressedHeader, const std::string& carried);

}  // namespace fitsconv
