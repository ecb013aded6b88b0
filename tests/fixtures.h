// Test fixtures: FITS files written through CFITSIO, folders on the Wine
// drive, and reading a written image back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>  // before fitsio.h, whose TBYTE macro it would break

#include <fitsio.h>

#include "framework/str.h"

namespace fixtures {

// A fresh, empty folder under the temporary folder, with a final backslash.
std::wstring NewFolder(const std::wstring& name);

std::string Narrow(const std::wstring& text);
bool Exists(const std::wstring& path);
std::vector<unsigned char> ReadBytes(const std::wstring& path);
void WriteBytes(const std::wstring& path, const std::vector<unsigned char>& bytes);

// One image to write: its type, axes, stored integers in file order, and
// extra header cards (whole 80-character cards or "KEY = value" forms that
// CFITSIO formats).
struct ImageSpec {
    int bitpix = SHORT_IMG;
    std::vector<long> axes{40, 30};
    std::vector<long long> stored;  // empty: a pattern with negatives
    int compression = RICE_1;       // 0: write an uncompressed image
    double bscale = 1.0;            // written as cards when not 1 / 0
    double bzero = 0.0;
    std::vector<std::string> cards; // appended with fits_write_record
    long long pixelCount() const;
};

// The default stored pattern for an image: spans the signed range of its type.
std::vector<long long> Pattern(const ImageSpec& spec);

// Writes the image to path and returns the stored integers it holds.
std::vector<long long> WriteImage(const std::wstring& path, const ImageSpec& spec);

// A RICE_1 BITPIX 32 image of one value, written row by row so that images
// far larger than the test's memory take only a little.
void WriteConstantImage(const std::wstring& path, long width, long height);

// An image read back: header cards (without END), type, axes, and pixels as
// stored integers and as physical values.
struct ImageData {
    int status = 0;
    int bitpix = 0;
    std::vector<long long> axes;
    std::vector<std::string> cards;
    std::vector<long long> stored;
    std::vector<double> physical;
};
ImageData ReadImage(const std::wstring& path, int hdu = 1);

// The header cards of the compressed HDU of a file, without END.
std::vector<std::string> CompressedCards(const std::wstring& path);

// Byte offset in the file of the compressed table's rows (HDU 2), and its
// heap; -1 when the file cannot be read.
struct TableLayout {
    long long rows = -1;
    long long heap = -1;
};
TableLayout CompressedTableLayout(const std::wstring& path);

// Cards after the ZVAL2 card up to END, as the new header should carry them.
std::vector<std::string> CardsAfterZval2(const std::vector<std::string>& cards);

}  // namespace fixtures
