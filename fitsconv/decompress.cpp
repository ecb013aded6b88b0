// Conversion of one tile-compressed FITS image into a plain FITS image.
//
// Only a file that holds one compressed image (after a null primary array)
// and nothing else is converted, since the output holds one image. The
// stored integers are copied unchanged, with scaling switched off on both
// files, band by band through one small buffer; the output's header carries
// the compressed header's cards after ZVAL2 that an image may hold, and the
// input's own BSCALE, BZERO and BLANK where those cards lack them, so the new
// image reads as the old one did. The image is written into a temporary file
// beside the output and moved over it only once every library call
// succeeded: a skipped file leaves an old output as it was and no new file
// behind.
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <fitsio.h>

#include "fitsconv/fitsconv.h"
#include "fitsconv/carry.h"
#include "fitsconv/temporary.h"

namespace fitsconv {
namespace {

const int kMaxAxes = 6;  // the most tile dimensions a compressed image has

// About this many bytes of pixels are copied at a time; a band is never less
// than one row of tiles, so that no tile is decompressed twice.
const LONGLONG kBandBytes = 1 << 20;

// Reasons of our own to skip a file. They travel in the library's status
// beside its own errors, so that one value says whether every step succeeded.
enum SkipReason : int {
    kNameNotExact = 1001,  // the code page cannot represent the name exactly
    kNotCompressedImage,   // the first image is not a tile-compressed one
    kNotAllOfTheFile,      // the file holds more than a null primary array and the image
    kUnsupportedImage,     // a pixel type or an axis layout this program does not write
    kBandTooLarge,         // one row of tiles beyond the library's 32-bit byte offsets
    kSizeTooLarge,         // the image, one tile or the number of tiles beyond the library's integers
    kNoMemory,             // no buffer for one band
    kHeaderTooLong,        // the new header's cards would not fit its first record
    kScalingNotKept,       // the new header would give the stored integers another meaning
    kNotPutInPlace,        // no temporary file, or the old output could not be replaced
};

// Owns one open FITS file and closes it when the conversion leaves.
class FitsFile {
public:
    FitsFile() = default;
    ~FitsFile() { Close(); }
    FitsFile(const FitsFile&) = delete;
    FitsFile& operator=(const FitsFile&) = delete;

    fitsfile** Out() { return &m_file; }
    fitsfile* get() const { return m_file; }

    // Closes even after an error; a close that fails to write raises status.
    void Close(int* status = nullptr)
    {
        if (!m_file)
            return;
        int own = 0;
        ffclos(m_file, status ? status : &own);
        m_file = nullptr;
    }

private:
    fitsfile* m_file = nullptr;
};

// Where the new image goes: a temporary file in the output folder, moved over
// the output once it is complete. Leaving without that removes the temporary
// file, and the output folder too when this conversion made it and nothing
// else is in it. Declared before the output file's handle, so that the file is
// closed before it is removed.
class OutputPlace {
public:
    explicit OutputPlace(const CString& outputPath)
        : m_output(outputPath), m_folder(outputPath.Left(outputPath.ReverseFind(L'\\') + 1))
    {
    }
    ~OutputPlace()
    {
        if (!m_temporary.IsEmpty())
            DeleteFileW(m_temporary);
        if (m_madeFolder && !m_placed)
            RemoveDirectoryW(m_folder);
    }
    OutputPlace(const OutputPlace&) = delete;
    OutputPlace& operator=(const OutputPlace&) = delete;

    // Makes the output folder when it is missing, and the temporary file in it
    // as a new, empty FITS file (see temporary.h).
    void CreateTemporary(FitsFile& file, int* status);

    // Makes the complete temporary file the output, replacing an old one.
    void PutInPlace(int* status);

private:
    CString m_output;
    CString m_folder;
    CString m_temporary;
    bool m_madeFolder = false;
    bool m_placed = false;
};

// What the conversion needs to know of the input image.
struct ImageDescription {
    int bitpix = 0;
    int naxis = 0;
    long axes[kMaxAxes] = {};
    long tiles[kMaxAxes] = {};  // the tile's length along each axis, within the axis
    int datatype = 0;           // signed, so that the stored integers pass unchanged
    size_t width = 0;           // bytes per pixel
    double scale = 1.0;
    double zero = 0.0;
    std::string header;  // the compressed HDU's cards as stored, END included
};

// Opens the file literally, without CFITSIO's extended file-name syntax (a
// name holding brackets or a leading "!" must not select or replace anything),
// and moves to the first image HDU the way an image open does: a null primary
// array is passed over for the first following image with axes.
bool OpenFirstImage(FitsFile& file, const std::string& path, int* status)
{
    if (ffdkopn(file.Out(), path.c_str(), READONLY, status) > 0 || !file.get())
        return false;
    int naxis = 0;
    ffgidm(file.get(), &naxis, status);
    if (*status > 0)
        return false;
    if (naxis > 0)
        return true;
    for (;;) {
        int type = 0;
        if (ffmrhd(file.get(), 1, &type, status) > 0) {
            if (*status != END_OF_FILE)
                return false;
            *status = 0;  // no image further on: stay at the primary array
            ffmahd(file.get(), 1, &type, status);
            return *status <= 0;
        }
        if (type == IMAGE_HDU) {
            ffgidm(file.get(), &naxis, status);
            if (*status > 0)
                return false;
            if (naxis > 0)
                return true;
        }
    }
}

// The acceptance test: the current HDU is a table whose first column is
// named exactly COMPRESSED_DATA.
bool HasCompressedDataColumn(fitsfile* file)
{
    const FITSfile* record = file->Fptr;
    return record->tableptr != nullptr && record->tfield >= 1 &&
           std::strcmp(record->tableptr[0].ttype, "COMPRESSED_DATA") == 0;
}

// Whether the current HDU, a compressed image, is all that the file holds
// beside a null primary array: the second HDU, and ending where the file
// ends. Writing only the image of a file that holds more (further images, a
// table, any other bytes) would count a file as decompressed whose output
// lacks part of it.
bool IsAllOfTheFile(fitsfile* file, int* status)
{
    int number = 0;
    ffghdn(file, &number);
    LONGLONG headerStart = 0, dataStart = 0, nextHduStart = 0;
    ffghadll(file, &headerStart, &dataStart, &nextHduStart, status);
    return *status <= 0 && number == 2 && nextHduStart >= file->Fptr->logfilesize;
}

// The compressed HDU's own header cards as stored, END card included.
void ReadCompressedHeader(fitsfile* file, std::string& text, int* status)
{
    char* header = nullptr;
    int cards = 0;
    ffhdr2str(file, 0, nullptr, 0, &header, &cards, status);
    if (header)
        text.assign(header);
    // The library's free does nothing once the status holds an error, and
    // the header may have been allocated before the error came.
    int own = 0;
    fffree(header, &own);
}

// The image's BSCALE and BZERO as its header states them (1 and 0 if absent).
void ReadScaling(fitsfile* file, double& scale, double& zero, int* status)
{
    scale = 1.0;
    zero = 0.0;
    for (auto [name, value] : {std::pair<const char*, double*>{"BSCALE", &scale}, {"BZERO", &zero}}) {
        ffgky(file, TDOUBLE, name, value, nullptr, status);
        if (*status == KEY_NO_EXIST)
            *status = 0;
    }
}

bool ChoosePixelType(ImageDescription& image)
{
    switch (image.bitpix) {
    case SHORT_IMG: image.datatype = TSHORT; image.width = sizeof(short); return true;
    case LONG_IMG: image.datatype = TINT; image.width = sizeof(int); return true;
    case LONGLONG_IMG: image.datatype = TLONGLONG; image.width = sizeof(LONGLONG); return true;
    default: return false;
    }
}

// Step: the input opened at its first image, which must be tile-compressed
// and, beside a null primary array, all that the file holds.
void OpenAndTestInput(const CString& path, FitsFile& input, int* status)
{
    std::string narrow;
    if (!NarrowPath(path, CP_ACP, narrow)) {
        *status = kNameNotExact;
        return;
    }
    if (!OpenFirstImage(input, narrow, status))
        return;
    if (!HasCompressedDataColumn(input.get()))
        *status = kNotCompressedImage;
    else if (!IsAllOfTheFile(input.get(), status) && *status <= 0)
        *status = kNotAllOfTheFile;
}

// Step: the compressed header, the image's type, axes and tiles, and its
// scaling, which is then switched off so that the stored integers are read.
void ReadDescriptionAndScaling(fitsfile* input, ImageDescription& image, int* status)
{
    if (*status > 0)
        return;
    ReadCompressedHeader(input, image.header, status);
    const long* tiles = input->Fptr->tilesize;
    int tileCount = 0;
    for (int i = 0; i < kMaxAxes; ++i)
        tileCount += tiles[i] != 0;

    int simple = 0, extend = 0;
    long pcount = 0, gcount = 0;
    LONGLONG axes[kMaxAxes] = {};
    ffghprll(input, tileCount, &simple, &image.bitpix, &image.naxis, axes, &pcount, &gcount, &extend, status);
    if (*status > 0)
        return;
    // Every axis must have been read, hold pixels, and fit the new image's axis array.
    if (image.naxis < 1 || image.naxis > tileCount || !ChoosePixelType(image)) {
        *status = kUnsupportedImage;
        return;
    }
    for (int i = 0; i < image.naxis; ++i) {
        if (axes[i] < 1 || axes[i] > LONG_MAX) {
            *status = kUnsupportedImage;
            return;
        }
        image.axes[i] = static_cast<long>(axes[i]);
        image.tiles[i] = std::min(std::max(tiles[i], 1L), image.axes[i]);
    }
    ReadScaling(input, image.scale, image.zero, status);
    ffpscl(input, 1.0, 0.0, status);
}

// Step: the new image's header. True when the carried cards hold checksums,
// which must then be made to describe the new image.
bool ShapeHeader(fitsfile* output, const ImageDescription& image, int* status)
{
    if (*status > 0)
        return false;
    ffcrim(output, image.bitpix, image.naxis, const_cast<long*>(image.axes), status);
    bool scaled = image.scale != 1.0 || image.zero != 0.0;
    HeaderCarry carry = CarryHeaderCards(output, image.naxis, image.header, scaled, status);
    if (*status > 0)
        return false;
    if (!carry.ok) {
        *status = kHeaderTooLong;
        return false;
    }
    // The output's header must give the stored integers the input's meaning.
    double scale = 1.0, zero = 0.0;
    ReadScaling(output, scale, zero, status);
    if (*status <= 0 && (scale != image.scale || zero != image.zero))
        *status = kScalingNotKept;
    ffpscl(output, 1.0, 0.0, status);
    return carry.hasChecksum;
}

// Writes one band read by StreamPixels: for each position along the axes
// after the split axis, one run of pixels that lies contiguous in the output.
void WriteBand(fitsfile* output, const ImageDescription& image, int split, const long* first, const long* last,
               const char* band, int* status)
{
    LONGLONG run = 1;
    for (int i = 0; i <= split; ++i)
        run *= last[i] - first[i] + 1;
    long at[kMaxAxes];
    std::copy(first, first + kMaxAxes, at);
    for (const char* pixels = band; *status <= 0; pixels += run * static_cast<LONGLONG>(image.width)) {
        LONGLONG element = 1, stride = 1;
        for (int i = 0; i < image.naxis; ++i) {
            element += (at[i] - 1) * stride;
            stride *= image.axes[i];
        }
        ffppr(output, image.datatype, element, run, const_cast<char*>(pixels), status);
        int i = split + 1;
        for (; i < image.naxis && at[i] == last[i]; ++i)
            at[i] = first[i];
        if (i >= image.naxis)
            return;
        ++at[i];
    }
}

// Multiplies a size by a factor of at least 1 unless the product would
// exceed the limit; false then, with the size unchanged.
bool MultiplyWithin(LONGLONG& size, LONGLONG factor, LONGLONG limit)
{
    if (factor > limit / size)
        return false;
    size *= factor;
    return true;
}

// Step: the stored integers, copied band by band. A band spans the axes
// before the split axis (the second axis; the first of a one-axis image)
// whole, whole rows of tiles along the split axis, and one tile's length along
// each axis after it, so that every tile is decompressed once.
void StreamPixels(fitsfile* input, fitsfile* output, const ImageDescription& image, int* status)
{
    if (*status > 0)
        return;
    const int split = image.naxis > 1 ? 1 : 0;
    // Every size is built factor by factor against its limit, so that no
    // header can make one wrap. The library keeps in a long, which is 32 bits
    // on Windows, the byte offsets at which it copies decoded tiles into the
    // band, the pixels of one tile as the header gives its lengths (they may
    // pass the axes) and the number of tiles; the new file's offsets are
    // 64-bit, and half their range leaves room for its header and fill.
    const LONGLONG width = static_cast<LONGLONG>(image.width);
    const long* headerTiles = input->Fptr->tilesize;
    LONGLONG tileRowBytes = width, imageBytes = width, tileBytes = width, tileCount = 1;
    for (int i = 0; i < image.naxis && *status <= 0; ++i) {
        const LONGLONG headerTile = std::max(headerTiles[i], 1L);
        if (!MultiplyWithin(tileRowBytes, i < split ? image.axes[i] : image.tiles[i], LONG_MAX))
            *status = kBandTooLarge;
        else if (!MultiplyWithin(imageBytes, image.axes[i], LLONG_MAX / 2) ||
                 !MultiplyWithin(tileBytes, headerTile, LONG_MAX) ||
                 !MultiplyWithin(tileCount, (image.axes[i] - 1) / headerTile + 1, LONG_MAX))
            *status = kSizeTooLarge;
    }
    if (*status > 0)
        return;
    // The band holds exactly the largest region read below: the axes before
    // the split axis whole, step along it, one tile's length along the rest.
    const LONGLONG tileRowPixels = tileRowBytes / width;
    LONGLONG tileRows = std::max(1LL, kBandBytes / tileRowBytes);
    long step = static_cast<long>(std::min<LONGLONG>(image.axes[split], tileRows * image.tiles[split]));
    LONGLONG bandPixels = tileRowPixels / image.tiles[split] * step;
    std::unique_ptr<char[]> band(new (std::nothrow) char[static_cast<size_t>(bandPixels) * image.width]);
    if (!band) {
        *status = kNoMemory;
        return;
    }

    long first[kMaxAxes], last[kMaxAxes], increment[kMaxAxes];
    for (int i = 0; i < kMaxAxes; ++i) {
        first[i] = increment[i] = 1;
        last[i] = i < split ? image.axes[i] : std::min(image.axes[i], image.tiles[i]);
    }
    for (;;) {
        for (LONGLONG at = 1; at <= image.axes[split] && *status <= 0; at += step) {
            first[split] = static_cast<long>(at);
            last[split] = static_cast<long>(std::min<LONGLONG>(image.axes[split], at + step - 1));
            ffgsv(input, image.datatype, first, last, increment, nullptr, band.get(), nullptr, status);
            WriteBand(output, image, split, first, last, band.get(), status);
        }
        // The next tile position along the axes after the split axis.
        int i = split + 1;
        for (; i < image.naxis && last[i] == image.axes[i]; ++i) {
            first[i] = 1;
            last[i] = std::min(image.axes[i], image.tiles[i]);
        }
        if (i >= image.naxis || *status > 0)
            return;
        first[i] = last[i] + 1;
        last[i] = static_cast<long>(std::min<LONGLONG>(image.axes[i], static_cast<LONGLONG>(first[i]) + image.tiles[i] - 1));
    }
}

// Virus scanners, indexers and sync clients open a new file within moments;
// sharing everything lets the flush open it beside them, and it needs
// nothing more than write access.
bool FlushToDisk(const CString& path)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool flushed = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return flushed;
}

// Whether a create failed because its name is taken: something of that name
// exists, or a file of that name is pending deletion, which Windows reports
// as access denied until the last program holding it lets go (Wine keeps the
// file itself until then).
bool NameIsTaken(const CString& path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES || GetLastError() == ERROR_ACCESS_DENIED;
}

void OutputPlace::CreateTemporary(FitsFile& file, int* status)
{
    if (*status > 0)
        return;
    if (!PathFileExistsW(m_folder)) {
        if (!CreateDirectoryW(m_folder, nullptr)) {
            *status = kNotPutInPlace;
            return;
        }
        m_madeFolder = true;
    }
    // The first name differs between copies of the program running at once
    // and from one conversion to the next: process ids are multiples of 4,
    // and an odd factor keeps neighbouring ids apart in the 16 bits used.
    unsigned int first = static_cast<unsigned int>(GetCurrentProcessId() / 4 * 40503u + GetTickCount());
    // Only a file this conversion created is its to remove.
    m_temporary = CreateTemporaryFits(m_folder, first, file.Out(), status).path;
}

void OutputPlace::PutInPlace(int* status)
{
    if (*status > 0)
        return;
    // A read-only old output stays and the file is skipped. Windows refuses
    // to move a file over it; Wine would not, so it is tested here.
    // Before the new file replaces an old output, its bytes are made to reach
    // the disk: otherwise a power cut could leave the old output's name on a
    // file whose data were never written. A new name replaces nothing, and
    // is spared the wait.
    DWORD old = GetFileAttributesW(m_output);
    if (old != INVALID_FILE_ATTRIBUTES && ((old & FILE_ATTRIBUTE_READONLY) || !FlushToDisk(m_temporary))) {
        *status = kNotPutInPlace;
        return;
    }
    if (!MoveFileExW(m_temporary, m_output, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *status = kNotPutInPlace;
        return;
    }
    m_temporary.Empty();
    m_placed = true;
}

}  // namespace

TemporaryFile CreateTemporaryFits(const CString& folder, unsigned int first, fitsfile** file, int* status)
{
    TemporaryFile created{CString(), 0};
    if (*status > 0)
        return created;
    while (created.tried < kTemporaryNameTries) {
        CString number;
        number.Format(L"%04X", (first + static_cast<unsigned int>(created.tried)) & 0xFFFF);
        CString path = folder + L"kv" + number + L".tmp";
        ++created.tried;
        std::string narrow;
        if (!NarrowPath(path, CP_ACP, narrow)) {
            *status = kNameNotExact;
            return created;
        }
        // The library's own create, which makes only a file that does not
        // exist yet and reports a name taken as FILE_NOT_CREATED.
        ffdkinit(file, narrow.c_str(), status);
        if (*status <= 0) {
            created.path = path;
            return created;
        }
        if (*status != FILE_NOT_CREATED || !NameIsTaken(path))
            return created;
        *status = 0;
        ffcmsg();
    }
    *status = kNotPutInPlace;
    return created;
}

// A name the code page cannot represent exactly is refused: a best-fit
// substitute could name a different file. UTF-8, when it is the ANSI code
// page (a Windows option), represents every valid name; Windows refuses the
// best-fit flag and the default-character report for it, so it is converted
// with a check for invalid characters instead.
bool NarrowPath(const CString& path, unsigned int codePage, std::string& narrow)
{
    if (path.IsEmpty())
        return false;
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    BOOL* usedDefault = &lossy;
    int size = WideCharToMultiByte(codePage, flags, path, -1, nullptr, 0, nullptr, usedDefault);
    if (size <= 0 && (GetLastError() == ERROR_INVALID_FLAGS || GetLastError() == ERROR_INVALID_PARAMETER)) {
        flags = WC_ERR_INVALID_CHARS;
        usedDefault = nullptr;
        size = WideCharToMultiByte(codePage, flags, path, -1, nullptr, 0, nullptr, usedDefault);
    }
    if (size <= 0 || lossy)
        return false;
    narrow.assign(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(codePage, flags, path, -1, &narrow[0], size, nullptr, usedDefault) != size || lossy)
        return false;
    narrow.resize(static_cast<size_t>(size) - 1);
    return true;
}

// Called for the output name: <folder>\DecompressFits\<name to its last dot>
// followed by "_Decompress.fits".
CString OutputPathFor(const CString& path)
{
    int slash = path.ReverseFind(L'\\');
    CString folder = path.Left(slash + 1) + L"DecompressFits\\";
    CString name = path.Mid(slash + 1);
    int dot = name.ReverseFind(L'.');
    return folder + (dot >= 0 ? name.Left(dot) : CString()) + L"_Decompress.fits";
}

// Called by the batch for each listed path; 1 when the new file was written.
// Each step does nothing once the status holds an error, as the library's own
// calls do; leaving closes the files and removes what a skip must not leave.
int DecompressFitsFile(CString path)
{
    int status = 0;
    FitsFile input;
    OpenAndTestInput(path, input, &status);
    ImageDescription image;
    ReadDescriptionAndScaling(input.get(), image, &status);

    OutputPlace place(OutputPathFor(path));
    FitsFile output;
    place.CreateTemporary(output, &status);
    bool checksums = ShapeHeader(output.get(), image, &status);
    StreamPixels(input.get(), output.get(), image, &status);
    // Carried checksums describe the compressed table; make them describe this image.
    if (checksums)
        ffpcks(output.get(), &status);
    input.Close(&status);
    output.Close(&status);
    place.PutInPlace(&status);
    return status <= 0 ? 1 : 0;
}

}  // namespace fitsconv
