// Definitions of the test fixtures.
#include "fixtures.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <zlib.h>

namespace fixtures {

// Converts to the ANSI code page in two passes: the first call, given no buffer, returns the
// length including the terminating NUL, and the second fills a buffer of that length.
std::string Narrow(const std::wstring& text)
{
    int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
    // Drops the NUL that the -1 input length counts; for L"ab" size is 3 and the result is "ab".
    out.resize(static_cast<size_t>(size) - 1);
    return out;
}

// Deletes depth first, removing every entry before the folder itself; the search pattern and child
// paths are appended to the folder, so it must end in a backslash.
void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder + name;
            // Clears attributes such as read-only first, so the delete calls below are not
            // refused.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            // A real subfolder is emptied recursively; a directory that is a reparse point is
            // removed as the link itself, so its target's contents are never walked.
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveTree(path + L"\\");
            else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryW(path.c_str());
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    // Runs even when the search found nothing, so a missing folder costs only failed calls.
    RemoveDirectoryW(folder.c_str());
}

namespace {

// Turns a CFITSIO status into an exception; only positive statuses are errors, so 0 and negative
// values pass.
void Check(int status, const char* what)
{
    if (status > 0) {
        char text[FLEN_STATUS];
        ffgerr(status, text);
        std::string message = std::string(what) + ": " + text;
        char line[FLEN_ERRMSG];
        // Drains the library's error message stack, so the exception carries every queued detail,
        // each joined by "; ".
        while (ffgmsg(line))
            message += std::string("; ") + line;
        throw std::runtime_error(message);
    }
}

}  // namespace

std::wstring NewFolder(const std::wstring& name)
{
    wchar_t temp[MAX_PATH];
    // The returned temporary path already ends in a backslash, so the shared root becomes that
    // path plus kvtests\.
    GetTempPathW(MAX_PATH, temp);
    std::wstring root = std::wstring(temp) + L"kvtests\\";
    // Creating the root fails harmlessly when an earlier test made it.
    CreateDirectoryW(root.c_str(), nullptr);
    return NewFolderIn(root, name);
}

std::wstring NewFolderIn(const std::wstring& root, const std::wstring& name)
{
    std::wstring folder = root + name + L"\\";
    // Removes what an earlier run left, so every caller starts from an empty folder.
    RemoveTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::vector<std::wstring> Entries(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // Sorts by wide-character value, so the order is case sensitive and does not depend on the
    // order the file system lists entries in.
    std::sort(names.begin(), names.end());
    return names;
}

long long FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    // Joins the two 32-bit halves; high 1 and low 0 give 4294967296.
    return static_cast<long long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

unsigned long long FreeBytes(const std::wstring& path)
{
    ULARGE_INTEGER available{};
    // Reports the bytes available to the calling user, not the drive total; failure reads as 0.
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr))
        return 0;
    return available.QuadPart;
}

bool Exists(const std::wstring& path)
{
    // True for folders as well as files.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<unsigned char> ReadBytes(const std::wstring& path)
{
    // A stream that failed to open yields an empty vector, the same as an empty file.
    std::ifstream in(Narrow(path), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::wstring& path, const std::vector<unsigned char>& bytes)
{
    // trunc replaces any earlier contents rather than overwriting only a prefix.
    std::ofstream out(Narrow(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

long long ImageSpec::pixelCount() const
{
    // Product of the axis lengths; a spec with no axes counts as 1 pixel.
    long long count = 1;
    for (long axis : axes)
        count *= axis;
    return count;
}

std::vector<long long> Pattern(const ImageSpec& spec)
{
    long long count = spec.pixelCount();
    std::vector<long long> values(static_cast<size_t>(count));
    // The range a pixel may take: 256 for BYTE_IMG, 65536 for SHORT_IMG and 2^32 for every other
    // BITPIX; only bytes start at 0, the others are centred on 0 so the pattern holds negatives.
    long long span = spec.bitpix == BYTE_IMG ? 256 : spec.bitpix == SHORT_IMG ? 65536 : 1LL << 32;
    long long low = spec.bitpix == BYTE_IMG ? 0 : -span / 2;
    for (long long i = 0; i < count; ++i) {
        // A smooth ramp with a small wobble compresses like a real image and
        // still reaches both ends of the range.
        long long ramp = low + (span - 1) * i / (count > 1 ? count - 1 : 1);
        // The wobble lies between -6 and 6 and repeats with the index, so the ends of the ramp can
        // step past the range.
        long long wobble = (i * 7919) % 13 - 6;
        long long v = ramp + wobble;
        // Clamping keeps the wobbled ends inside the type; at i = 0 the wobble is -6, giving low -
        // 6, which is pulled back to low.
        if (v < low)
            v = low;
        if (v > low + span - 1)
            v = low + span - 1;
        values[static_cast<size_t>(i)] = v;
    }
    return values;
}

namespace {

// The new image's header and its stored integers, in the compressor's own width.
void WriteHeaderAndPixels(fitsfile* file, const ImageSpec& spec, const std::vector<long long>& stored, int* status)
{
    // Copied because ffcrim takes a non-const pointer.
    std::vector<long> axes = spec.axes;
    // When a compression type was set on the file beforehand, the library creates this as a
    // compressed image HDU.
    ffcrim(file, spec.bitpix, static_cast<int>(axes.size()), axes.data(), status);
    // Scaling cards are written only when they differ from the identity, so a default spec's
    // header has neither.
    if (spec.bscale != 1.0)
        ffpky(file, TDOUBLE, "BSCALE", const_cast<double*>(&spec.bscale), nullptr, status);
    if (spec.bzero != 0.0)
        ffpky(file, TDOUBLE, "BZERO", const_cast<double*>(&spec.bzero), nullptr, status);
    for (const std::string& card : spec.cards)
        ffprec(file, card.c_str(), status);
    // Header errors are raised here, before any pixels go out, so the message names the header
    // step.
    Check(*status, "header");
    // Turns the header's scaling off for the writes below, so the values given are stored as they
    // are instead of being converted from physical values through BSCALE and BZERO.
    ffpscl(file, 1.0, 0.0, status);
    // The compressor takes the stored integers in their own width only.
    LONGLONG count = static_cast<LONGLONG>(stored.size());
    if (spec.bitpix == BYTE_IMG) {
        // Each value is narrowed to the C type that matches BITPIX.
        std::vector<unsigned char> values(stored.begin(), stored.end());
        ffppr(file, TBYTE, 1, count, values.data(), status);
    } else if (spec.bitpix == SHORT_IMG) {
        std::vector<short> values(stored.begin(), stored.end());
        ffppr(file, TSHORT, 1, count, values.data(), status);
    } else if (spec.bitpix == LONG_IMG) {
        std::vector<int> values(stored.begin(), stored.end());
        ffppr(file, TINT, 1, count, values.data(), status);
    } else if (spec.bitpix == LONGLONG_IMG) {
        ffppr(file, TLONGLONG, 1, count, const_cast<long long*>(stored.data()), status);
    } else {
        // Any other BITPIX, the floating types included, goes as doubles.
        std::vector<double> values(stored.begin(), stored.end());
        ffppr(file, TDOUBLE, 1, count, values.data(), status);
    }
}

}  // namespace

std::vector<long long> WriteImage(const std::wstring& path, const ImageSpec& spec)
{
    // An empty stored list means the default pattern; the vector returned is exactly what was
    // written, for tests to compare against.
    std::vector<long long> stored = spec.stored.empty() ? Pattern(spec) : spec.stored;
    // Removed first, since CFITSIO refuses to create a file that already exists.
    DeleteFileW(path.c_str());
    int status = 0;
    fitsfile* file = nullptr;
    // ffdkinit treats the name as a plain disk path, without the library's extended file name
    // syntax.
    ffdkinit(&file, Narrow(path).c_str(), &status);
    Check(status, "create");
    if (spec.compression) {
        // Compression type and tile sizes apply to images created afterwards, so they are set
        // before WriteHeaderAndPixels creates the image.
        fits_set_compression_type(file, spec.compression, &status);
        if (!spec.tiles.empty()) {
            std::vector<long> tiles = spec.tiles;
            fits_set_tile_dim(file, static_cast<int>(tiles.size()), tiles.data(), &status);
        }
    }
    if (spec.compression && spec.axes.size() > 3) {
        // The library compresses pixels written one by one for at most
        // three axes; an image of more is written plain into memory and
        // compressed whole, as fpack does.
        fitsfile* plain = nullptr;
        // A memory file holds the plain image; fits_img_compress then writes it as a compressed
        // HDU into the disk file.
        ffinit(&plain, "mem://", &status);
        WriteHeaderAndPixels(plain, spec, stored, &status);
        fits_img_compress(plain, file, &status);
        ffclos(plain, &status);
    } else {
        WriteHeaderAndPixels(file, spec, stored, &status);
    }
    // Closing flushes the compressed tiles, so write errors can surface here; Check then reports
    // the first failure of any step since creation.
    ffclos(file, &status);
    Check(status, "write");
    return stored;
}

namespace {

// A RICE_1 BITPIX 32 image written one row at a time, each row's values set
// by fill, so that images far larger than the test's memory take only a row.
void WriteImageByRows(const std::wstring& path, long width, long height,
                      const std::function<void(std::vector<int>&)>& fill)
{
    DeleteFileW(path.c_str());
    int status = 0;
    fitsfile* file = nullptr;
    ffdkinit(&file, Narrow(path).c_str(), &status);
    fits_set_compression_type(file, RICE_1, &status);
    // NAXIS1 is the row width and NAXIS2 the row count.
    long axes[2] = {width, height};
    ffcrim(file, LONG_IMG, 2, axes, &status);
    // One row buffer is reused for every row.
    std::vector<int> row(static_cast<size_t>(width));
    for (long y = 0; y < height && status == 0; ++y) {
        fill(row);
        // Pixels are numbered from 1 in file order; with width 100, row y = 2 starts at pixel 201.
        // The loop stops at the first failure.
        ffppr(file, TINT, static_cast<LONGLONG>(y) * width + 1, width, row.data(), &status);
    }
    ffclos(file, &status);
    Check(status, "write image by rows");
}

}  // namespace

void WriteConstantImage(const std::wstring& path, long width, long height)
{
    // Every pixel is 7, so each tile holds one repeated value.
    WriteImageByRows(path, width, height, [](std::vector<int>& row) { std::fill(row.begin(), row.end(), 7); });
}

void WriteNoiseImage(const std::wstring& path, long width, long height)
{
    // A fixed seed, so every call writes the same values.
    uint32_t state = 2024u;
    WriteImageByRows(path, width, height, [&state](std::vector<int>& row) {
        for (int& value : row) {
            // A linear congruential step in 32-bit unsigned arithmetic, which wraps modulo 2^32;
            // the state carries on from row to row through the reference capture.
            state = state * 1664525u + 1013904223u;
            // Twelve high bits give 0 to 4095, so values run from 1000 to 5095.
            value = 1000 + static_cast<int>((state >> 20) & 0xFFF);
        }
    });
}

namespace {

// The current HDU's header cards, each padded to 80 characters.
std::vector<std::string> ReadCards(fitsfile* file, int* status)
{
    std::vector<std::string> cards;
    int keys = 0;
    // The count of existing keywords excludes END, so END is never read.
    ffghsp(file, &keys, nullptr, status);
    // Stops at the first failure, keeping the cards read so far.
    for (int i = 1; i <= keys && *status <= 0; ++i) {
        char card[FLEN_CARD] = {};
        ffgrec(file, i, card, status);
        std::string text(card);
        // Padding to 80 columns gives each card the form of a card cut from the file's bytes,
        // whatever length the library returned.
        text.resize(80, ' ');
        cards.push_back(text);
    }
    return cards;
}

}  // namespace

ImageData ReadImage(const std::wstring& path, int hdu)
{
    ImageData data;
    // The status member is used directly, so the caller sees the first failure of any step.
    int& status = data.status;
    fitsfile* file = nullptr;
    ffdkopn(&file, Narrow(path).c_str(), READONLY, &status);
    // A file that cannot be opened returns empty data with its status set.
    if (status > 0)
        return data;
    // CFITSIO calls do nothing once status is positive, so the caller's single check covers every
    // step below.
    ffmahd(file, hdu, nullptr, &status);
    data.cards = ReadCards(file, &status);
    int naxis = 0;
    LONGLONG axes[9] = {};
    // Up to nine axes are read; a zero-axis HDU gives a count of 0 and no pixels.
    ffgiprll(file, 9, &data.bitpix, &naxis, axes, &status);
    data.axes.assign(axes, axes + naxis);
    LONGLONG count = naxis ? 1 : 0;
    for (int i = 0; i < naxis; ++i)
        count *= axes[i];
    data.physical.resize(static_cast<size_t>(count));
    // This first read uses the header's scaling, giving physical values.
    ffgpv(file, TDOUBLE, 1, count, nullptr, data.physical.data(), nullptr, &status);
    // Integer images also get their stored values, read again with scaling turned off.
    if (data.bitpix > 0) {
        data.stored.resize(static_cast<size_t>(count));
        ffpscl(file, 1.0, 0.0, &status);
        if (data.bitpix == LONGLONG_IMG) {
            ffgpv(file, TLONGLONG, 1, count, nullptr, data.stored.data(), nullptr, &status);
        } else {
            // The decompressor gives no 64-bit integers; doubles hold 32 bits exactly.
            std::vector<double> raw(static_cast<size_t>(count));
            ffgpv(file, TDOUBLE, 1, count, nullptr, raw.data(), nullptr, &status);
            // Each double converts back exactly to its integer.
            data.stored.assign(raw.begin(), raw.end());
        }
    }
    // A close failure is not reported, so status reflects only the reads.
    int ignored = 0;
    ffclos(file, &ignored);
    return data;
}

void KeepForVerifier(const std::wstring& output, const std::string& name)
{
    wchar_t folder[MAX_PATH];
    // Returns the length copied, or the buffer size needed when the value is too long, and 0 when
    // unset; in the first and last cases nothing is kept.
    DWORD length = GetEnvironmentVariableW(L"KV_VERIFY_DIR", folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    // Each byte of the name is widened by its value.
    std::wstring copy = std::wstring(folder) + L"\\" + std::wstring(name.begin(), name.end()) + L".fits";
    CreateDirectoryW(folder, nullptr);
    // FALSE lets an earlier copy of the same name be overwritten.
    if (!CopyFileW(output.c_str(), copy.c_str(), FALSE))
        throw std::runtime_error("cannot keep " + name + " for the verifier");
}

std::vector<std::string> HeaderCards(const std::wstring& path, int hdu)
{
    int status = 0;
    fitsfile* file = nullptr;
    // No check between calls: each does nothing once status is set, and any failure gives an empty
    // result.
    ffdkopn(&file, Narrow(path).c_str(), READONLY, &status);
    ffmahd(file, hdu, nullptr, &status);
    std::vector<std::string> cards = ReadCards(file, &status);
    int ignored = 0;
    if (file)
        ffclos(file, &ignored);
    return status > 0 ? std::vector<std::string>() : cards;
}

std::vector<std::string> CompressedCards(const std::wstring& path)
{
    // HDU 2 is the first extension, where a tile-compressed image sits behind the empty primary
    // HDU.
    return HeaderCards(path, 2);
}

namespace {

// Rearranges the whole 80-byte cards of the compressed header in the file's
// bytes, END and the blank cards after it included; the header keeps its size.
void RearrangeCompressedCards(const std::wstring& path, const std::function<void(std::vector<std::string>&)>& rearrange)
{
    // Header start and data start come from the library; the bytes between them are whole 80-byte
    // cards filling 2880-byte blocks, so a one-block header yields 36 cards.
    TableLayout layout = CompressedTableLayout(path);
    if (layout.header < 0)
        throw std::runtime_error("no compressed header to rearrange");
    std::vector<unsigned char> bytes = ReadBytes(path);
    std::vector<std::string> cards;
    // The slice runs up to the data start, so it includes END and the blank cards after it.
    for (long long at = layout.header; at < layout.rows; at += 80)
        cards.emplace_back(bytes.begin() + at, bytes.begin() + at + 80);
    // Each card is written back into a slot of the same header, so the callback must leave the
    // count unchanged for the header to keep its size.
    rearrange(cards);
    for (size_t i = 0; i < cards.size(); ++i)
        std::copy(cards[i].begin(), cards[i].end(), bytes.begin() + layout.header + static_cast<long long>(i) * 80);
    WriteBytes(path, bytes);
}

// The first card of a keyword among cards; throws when there is none.
std::vector<std::string>::iterator CardToMove(std::vector<std::string>& cards, const std::string& keyword)
{
    // Pads the keyword to the 8-column keyword field, so "END" matches only "END     " and not a
    // longer keyword that starts with END.
    std::string key = (keyword + "        ").substr(0, 8);
    auto card = std::find_if(cards.begin(), cards.end(), [&](const std::string& c) { return c.compare(0, 8, key) == 0; });
    if (card == cards.end())
        throw std::runtime_error("no " + keyword + " card to move");
    return card;
}

}  // namespace

void MoveCardsAfter(const std::wstring& path, const std::vector<std::string>& keywords, const std::string& after)
{
    RearrangeCompressedCards(path, [&](std::vector<std::string>& cards) {
        // Copies the anchor's text because erase and insert invalidate iterators; the anchor is
        // found again by value for each move.
        std::string anchor = *CardToMove(cards, after);
        // Walks the keywords backwards, putting each card right after the anchor, so the given
        // order is kept: moving BSCALE and BZERO after ZVAL2 gives ZVAL2, BSCALE, BZERO.
        for (size_t i = keywords.size(); i-- > 0;) {
            auto card = CardToMove(cards, keywords[i]);
            std::string moved = *card;
            cards.erase(card);
            cards.insert(std::find(cards.begin(), cards.end(), anchor) + 1, moved);
        }
    });
}

void MoveCardsToEnd(const std::wstring& path, const std::vector<std::string>& keywords)
{
    RearrangeCompressedCards(path, [&](std::vector<std::string>& cards) {
        for (const std::string& keyword : keywords) {
            // Each moved card lands just before END, so after the loop they stand before END in
            // the order given.
            auto card = CardToMove(cards, keyword);
            std::string moved = *card;
            cards.erase(card);
            cards.insert(CardToMove(cards, "END"), moved);
        }
    });
}

void AddCompressedCards(const std::wstring& path, const std::vector<std::string>& cards)
{
    int status = 0;
    fitsfile* file = nullptr;
    ffdkopn(&file, Narrow(path).c_str(), READWRITE, &status);
    ffmahd(file, 2, nullptr, &status);
    for (const std::string& card : cards) {
        char formatted[FLEN_CARD] = {};
        int type = 0;
        // Parses the "KEY = value" template into a formatted 80-column card; the returned type is
        // not used.
        ffgthd(const_cast<char*>(card.c_str()), formatted, &type, &status);
        ffprec(file, formatted, &status);
    }
    // A separate close status, so a close failure is reported only when the writes succeeded;
    // otherwise the first write failure is kept.
    int closing = 0;
    if (file)
        ffclos(file, &closing);
    Check(status > 0 ? status : closing, "add compressed cards");
}

void AppendHdu(const std::wstring& path, Hdu kind)
{
    int status = 0;
    fitsfile* file = nullptr;
    ffdkopn(&file, Narrow(path).c_str(), READWRITE, &status);
    int hdus = 0;
    ffthdu(file, &hdus, &status);
    // Moves to the last HDU so that the new one is created after it.
    ffmahd(file, hdus, nullptr, &status);
    long axes[2] = {20, 10};
    std::vector<short> pixels(200);
    // Values run from -100 to 497 in steps of 3, a signed pattern that fits a short.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<short>(i * 3 - 100);
    if (kind == Hdu::kBinaryTable) {
        char* names[] = {const_cast<char*>("FLUX")};
        char* forms[] = {const_cast<char*>("1E")};
        // Three rows of one float column, FLUX, in a table named CATALOG.
        ffcrtb(file, BINARY_TBL, 3, 1, names, forms, nullptr, "CATALOG", &status);
        float flux[3] = {1.5f, 2.5f, 3.5f};
        ffpcl(file, TFLOAT, 1, 1, 1, 3, flux, &status);
    } else {
        // Without a compression type the image is a plain image extension.
        if (kind == Hdu::kCompressedImage)
            fits_set_compression_type(file, RICE_1, &status);
        ffcrim(file, SHORT_IMG, 2, axes, &status);
        ffppr(file, TSHORT, 1, 200, pixels.data(), &status);
    }
    int closing = 0;
    if (file)
        ffclos(file, &closing);
    Check(status > 0 ? status : closing, "append HDU");
}

TableLayout CompressedTableLayout(const std::wstring& path)
{
    TableLayout layout;
    int status = 0;
    fitsfile* file = nullptr;
    ffdkopn(&file, Narrow(path).c_str(), READONLY, &status);
    ffmahd(file, 2, nullptr, &status);
    LONGLONG head = 0, data = 0, end = 0;
    // Byte offsets of the header start, the data start and the HDU's end.
    ffghadll(file, &head, &data, &end, &status);
    long rows = 0, width = 0;
    ffgnrw(file, &rows, &status);
    ffgkyj(file, "NAXIS1", &width, nullptr, &status);
    int ignored = 0;
    if (file)
        ffclos(file, &ignored);
    // Offsets are set only when every step succeeded; otherwise all three stay -1.
    if (status <= 0) {
        layout.header = head;
        layout.rows = data;
        // Each row is NAXIS1 bytes, so the heap follows the rows: 30 rows of 8 bytes put it 240
        // bytes past the data start.
        layout.heap = data + static_cast<long long>(rows) * width;
    }
    return layout;
}

std::vector<std::string> CardsAfterZval2(const std::vector<std::string>& cards)
{
    for (size_t i = 0; i < cards.size(); ++i) {
        // No ZVAL2 card gives an empty list.
        if (cards[i].compare(0, 8, "ZVAL2   ") == 0)
            return std::vector<std::string>(cards.begin() + static_cast<long>(i) + 1, cards.end());
    }
    return {};
}

std::string FirstCard(const std::vector<std::string>& cards, const std::string& keyword)
{
    // A keyword longer than 8 characters is cut to 8, so only the keyword field is compared.
    std::string key = (keyword + "        ").substr(0, 8);
    for (const std::string& card : cards)
        if (card.compare(0, 8, key) == 0)
            return card;
    return std::string();
}

std::vector<std::string> CardsToInsert(const std::vector<std::string>& cards)
{
    std::string bscale = FirstCard(cards, "BSCALE"), bzero = FirstCard(cards, "BZERO");
    // The value starts in column 11, after the 8-column keyword and "= "; strtod skips the blanks
    // before it.
    double scale = bscale.empty() ? 1.0 : std::strtod(bscale.c_str() + 10, nullptr);
    double zero = bzero.empty() ? 0.0 : std::strtod(bzero.c_str() + 10, nullptr);
    std::vector<std::string> candidates{FirstCard(cards, "BLANK")};
    if (scale != 1.0 || zero != 0.0)
        candidates.insert(candidates.begin(), {bscale, bzero});
    std::vector<std::string> carried = CardsAfterZval2(cards);
    std::vector<std::string> inserted;
    for (const std::string& card : candidates)
        if (!card.empty() && FirstCard(carried, card.substr(0, 8)).empty())
            inserted.push_back(card);
    return inserted;
}

NullData ReadWithNulls(const std::wstring& path, int hdu)
{
    NullData data;
    // Each read opens the file afresh: the library's tile cache would hand a
    // second null-checked read of the same tile flags it never kept.
    auto read = [&](bool scaled, std::vector<double>& values, std::vector<char>& nulls) {
        // Both reads share data.status, so a failure in the first makes the second do nothing.
        int& status = data.status;
        fitsfile* file = nullptr;
        ffdkopn(&file, Narrow(path).c_str(), READONLY, &status);
        ffmahd(file, hdu, nullptr, &status);
        int naxis = 0, bitpix = 0;
        LONGLONG axes[9] = {};
        ffgiprll(file, 9, &bitpix, &naxis, axes, &status);
        LONGLONG count = naxis ? 1 : 0;
        for (int i = 0; i < naxis; ++i)
            count *= axes[i];
        values.assign(static_cast<size_t>(count), 0.0);
        nulls.assign(static_cast<size_t>(count), 0);
        // With scaling off, the stored read gives the integers as written.
        if (!scaled)
            ffpscl(file, 1.0, 0.0, &status);
        int anyNull = 0;
        // ffgpf sets one flag per pixel; anyNull is not used.
        ffgpf(file, TDOUBLE, 1, count, values.data(), nulls.data(), &anyNull, &status);
        int ignored = 0;
        if (file)
            ffclos(file, &ignored);
        // A null pixel's value is left undefined by the read: 0 here, so that whole reads compare.
        for (size_t i = 0; i < values.size(); ++i)
            if (nulls[i])
                values[i] = 0.0;
    };
    std::vector<double> raw;
    // Physical values with the header's scaling first, then the stored values.
    read(true, data.physical, data.physicalNull);
    read(false, raw, data.storedNull);
    data.stored.assign(raw.begin(), raw.end());
    return data;
}

std::vector<unsigned char> Gzip(const std::vector<unsigned char>& bytes)
{
    z_stream stream{};
    // Window bits of 15 plus 16 ask zlib for a gzip wrapper instead of a zlib one.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: deflateInit2");
    // deflateBound gives room for the whole output, so a single deflate call with Z_FINISH can end
    // the stream.
    std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(bytes.size())));
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    // Trimmed to what was written; the result is checked only after deflateEnd has freed the
    // stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("gzip: deflate");
    return out;
}

std::vector<unsigned char> LzwCompress(const std::vector<unsigned char>& bytes)
{
    // Header: magic, then block mode with at most 16-bit codes.
    std::vector<unsigned char> out{0x1f, 0x9d, 0x80 | 16};
    // Bits not yet written, lowest first, and how many there are.
    unsigned long pending = 0;
    int pendingBits = 0;
    size_t codes = 0;
    auto put = [&](unsigned code) {
        // Codes are packed from the least significant bit: a first code 0x41 puts out the byte
        // 0x41 and leaves one zero bit pending.
        pending |= static_cast<unsigned long>(code) << pendingBits;
        for (pendingBits += 9; pendingBits >= 8; pendingBits -= 8) {
            out.push_back(static_cast<unsigned char>(pending & 0xFF));
            pending >>= 8;
        }
        ++codes;
    };
    // Every byte is sent as its own 9-bit code. The decoder adds a table
    // entry for each code and widens the codes once 512 entries exist, so a
    // clear code (256) empties the table every 200 bytes; after it, the
    // decoder goes on at the next group of eight codes.
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The clear code counts toward the group, then zero codes pad it to a multiple of eight:
        // 200 byte codes plus the clear make 201, padded to 208.
        if (i > 0 && i % 200 == 0) {
            put(256);
            while (codes % 8 != 0)
                put(0);
        }
        put(bytes[i]);
    }
    // Fewer than 8 leftover bits go out as one last byte padded with zeros.
    if (pendingBits > 0)
        out.push_back(static_cast<unsigned char>(pending & 0xFF));
    return out;
}

}  // namespace fixtures
