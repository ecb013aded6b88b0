// The header of the new image: its mandatory cards, then the compressed
// header's cards between its ZVAL2 card and its END card, copied byte for
// byte into the output's first header record.
#pragma once

#include <string>

#include <windows.h>  // before fitsio.h, whose TBYTE macro it would break

#include <fitsio.h>

namespace fitsconv {

struct HeaderCarry {
    bool ok;           // false: the carried text would not leave whole cards
                       // with room for END in the first record; skip the file
    bool hasChecksum;  // the carried cards hold CHECKSUM or DATASUM
};

// Runs right after the output image's header was created with NAXIS axes.
HeaderCarry CarryHeaderCards(fitsfile* output, int naxis, const std::string& compressedHeader, int* status);

// The text carried over from a compressed header: from 80 characters after
// the first "ZVAL2" up to, not including, the last "E" after that point;
// empty when there is none.
std::string CarriedText(const std::string& compressedHeader);

}  // namespace fitsconv
