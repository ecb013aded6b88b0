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
// The same under another root folder (with a final backslash), for example
// a drive of its own.
std::wstring NewFolderIn(const std::wstring& root, const std::wstring& name);
// Removes a folder with everything in it (folder with a final backslash).
void RemoveTree(const std::wstring& folder);

// The names of a folder's entries (folder with a final backslash), sorted,
// without "." and "..".
std::vector<std::wstring> Entries(const std::wstring& folder);
// Size of a file in bytes; -1 when it cannot be read.
long long FileSize(const std::wstring& path);
// Bytes free to the caller on the drive of a path; 0 when unknown.
unsigned long long FreeBytes(const std::wstring& path);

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
    std::vector<long> tiles;        // tile lengths per axis; empty: the library's default
    long long pixelCount() const;
};

// The default stored pattern for an image: spans the signed range of its type.
std::vector<long long> Pattern(const ImageSpec& spec);

// Writes the image to path and returns the stored integers it holds.
std::vector<long long> WriteImage(const std::wstring& path, const ImageSpec& spec);

// A RICE_1 BITPIX 32 image of one value, written row by row so that images
// far larger than the test's memory take only a little.
void WriteConstantImage(const std::wstring& path, long width, long height);

// A RICE_1 BITPIX 32 image of noise-like values (12 random bits over 1000),
// written row by row; compresses to about half its pixel bytes.
void WriteNoiseImage(const std::wstring& path, long width, long height);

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

// Keeps a copy of a written output for the format's verifier, which CTest
// runs over them once the tests that write them have run: as <name>.fits in
// the folder that KV_VERIFY_DIR names. Does nothing when it names none.
void KeepForVerifier(const std::wstring& output, const std::string& name);

// The header cards of one HDU of a file, without END, read without its pixels.
std::vector<std::string> HeaderCards(const std::wstring& path, int hdu);

// The header cards of the compressed HDU of a file, without END.
std::vector<std::string> CompressedCards(const std::wstring& path);

// Moves whole 80-byte cards of the compressed header in the file's bytes: the
// first card of each keyword, in the order given, to just after the first
// card of the keyword after (as compressors other than CFITSIO place
// BSCALE and BZERO before the ZVAL2 card). The header keeps its size.
void MoveCardsAfter(const std::wstring& path, const std::vector<std::string>& keywords, const std::string& after);

// Moves whole cards of the compressed header to its end, just before END:
// the first card of each keyword, in the order given. The header keeps its
// size.
void MoveCardsToEnd(const std::wstring& path, const std::vector<std::string>& keywords);

// Writes cards ("KEY = value" forms that CFITSIO formats) at the end of the
// compressed header, through the library.
void AddCompressedCards(const std::wstring& path, const std::vector<std::string>& cards);

// What AppendHdu adds at the end of a file.
enum class Hdu { kCompressedImage, kImage, kBinaryTable };
// Appends one small HDU of that kind to an existing FITS file.
void AppendHdu(const std::wstring& path, Hdu kind);

// Byte offset in the file of the compressed table's rows (HDU 2), and its
// heap; -1 when the file cannot be read.
struct TableLayout {
    long long header = -1;  // the compressed HDU's first header card
    long long rows = -1;
    long long heap = -1;
};
TableLayout CompressedTableLayout(const std::wstring& path);

// Cards after the ZVAL2 card up to END, as the new header should carry them.
std::vector<std::string> CardsAfterZval2(const std::vector<std::string>& cards);

// The first card of a keyword among cards, or an empty string.
std::string FirstCard(const std::vector<std::string>& cards, const std::string& keyword);

// The cards the new header must hold between its mandatory cards and the
// carried ones, from the compressed header's cards: when the image's scaling
// (the first BSCALE and BZERO cards; 1 and 0 when absent) is not the
// identity, its BSCALE card and then its BZERO card; then its BLANK card;
// each only where it exists and no carried card has its keyword.
std::vector<std::string> CardsToInsert(const std::vector<std::string>& cards);

// Pixels read with null checking: stored integers (scaling off) and physical
// values, 0 where a pixel reads as null, and which pixels read as null.
struct NullData {
    int status = 0;
    std::vector<long long> stored;
    std::vector<double> physical;
    std::vector<char> storedNull, physicalNull;
};
NullData ReadWithNulls(const std::wstring& path, int hdu = 1);

// A file's bytes as gzip writes them: one gzip member.
std::vector<unsigned char> Gzip(const std::vector<unsigned char>& bytes);

// A file's bytes as compress writes them (a ".Z" file): LZW codes, here
// each byte a code of its own.
std::vector<unsigned char> LzwCompress(const std::vector<unsigned char>& bytes);

}  // namespace fixtures
