// Conversion of one tile-compressed FITS image into a plain FITS image.
//
// The stored integers are copied unchanged, with scaling switched off on
// both files; the output's header carries the compressed header's cards after
// ZVAL2, so it brings BSCALE and BZERO along and the new image reads as the
// old one did. A file counts as written only when every library call
// succeeded; a skipped file leaves no new output behind, and an old output is
// replaced only once the input's pixels have been read without error.
#include <windows.h>
#include <shlwapi.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <fitsio.h>

#include "fitsconv/fitsconv.h"
#include "fitsconv/header.h"

namespace fitsconv {
namespace {

const int kMaxAxes = 6;  // the most tile dimensions a compressed image has

// Owns one open FITS file and closes it when the conversion leaves.
class FitsFile {
public:
    FitsFile() = default;
    ~FitsFile() { Close(); }
    FitsFile(const FitsFile&) = delete;
    FitsFile& operator=(const FitsFile&) = delete;

    fitsfile** Out() { return &m_file; }
    fitsfile* get() const { return m_file; }
    explicit operator bool() const { return m_file != nullptr; }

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

// Removes the new output file when the conversion leaves without keeping
// it. Armed only once the file was created, so that an old file which could
// not be replaced is never touched; declared before the file's handle, so the
// file is closed before it is removed.
class NewFileGuard {
public:
    explicit NewFileGuard(const std::string& path) : m_path(path) {}
    ~NewFileGuard()
    {
        if (m_armed)
            std::remove(m_path.c_str());
    }
    NewFileGuard(const NewFileGuard&) = delete;
    NewFileGuard& operator=(const NewFileGuard&) = delete;

    void Arm() { m_armed = true; }
    void Keep() { m_armed = false; }

private:
    std::string m_path;
    bool m_armed = false;
};

// Opens the file literally, without CFITSIO's extended file-name syntax (a
// name holding brackets or a leading "!" must not select or replace anything),
// and moves to the first image HDU the way an image open does: a null primary
// array is passed over for the first following image with axes.
bool OpenFirstImage(FitsFile& file, const std::string& path, int* status)
{
    if (ffdkopn(file.Out(), path.c_str(), READONLY, status) > 0 || !file)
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

// The compressed HDU's own header cards as stored, END card included.
bool ReadCompressedHeader(fitsfile* file, std::string& text, int* status)
{
    char* header = nullptr;
    int cards = 0;
    ffhdr2str(file, 0, nullptr, 0, &header, &cards, status);
    if (header)
        text.assign(header);
    fffree(header, status);
    return *status <= 0;
}

// The image's BSCALE and BZERO as its header states them (1 and 0 if absent).
bool ReadScaling(fitsfile* file, double& scale, double& zero, int* status)
{
    scale = 1.0;
    zero = 0.0;
    for (auto [name, value] : {std::pair<const char*, double*>{"BSCALE", &scale}, {"BZERO", &zero}}) {
        ffgky(file, TDOUBLE, name, value, nullptr, status);
        if (*status == KEY_NO_EXIST)
            *status = 0;
    }
    return *status <= 0;
}

struct PixelType {
    int datatype;  // signed, so that the stored integers pass unchanged
    size_t width;
};

bool PixelTypeFor(int bitpix, PixelType& type)
{
    switch (bitpix) {
    case SHORT_IMG: type = {TSHORT, sizeof(short)}; return true;
    case LONG_IMG: type = {TINT, sizeof(int)}; return true;
    case LONGLONG_IMG: type = {TLONGLONG, sizeof(LONGLONG)}; return true;
    default: return false;
    }
}

// The number of pixels: the axis lengths multiplied in order, stopping at the
// first zero length. False when the image's bytes would not fit in a 32-bit
// long: CFITSIO copies decoded tiles into the image at byte offsets it holds
// in a long, which is 32 bits on Windows, so a larger image would be written
// outside its buffer.
bool CountPixels(const LONGLONG* axes, int naxis, size_t width, LONGLONG& count)
{
    count = 1;
    for (int i = 0; i < naxis && axes[i] != 0; ++i) {
        if (axes[i] < 0 || axes[i] > LLONG_MAX / count)
            return false;
        count *= axes[i];
    }
    return count <= static_cast<LONGLONG>(LONG_MAX / width);
}

}  // namespace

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
int DecompressFitsFile(CString path)
{
    std::string inputPath;
    if (!NarrowPath(path, CP_THREAD_ACP, inputPath))
        return 0;

    int status = 0;
    FitsFile input;
    if (!OpenFirstImage(input, inputPath, &status))
        return 0;
    if (!HasCompressedDataColumn(input.get()))
        return 0;

    std::string compressedHeader;
    if (!ReadCompressedHeader(input.get(), compressedHeader, &status))
        return 0;

    const long* tiles = input.get()->Fptr->tilesize;
    int tileCount = 0;
    for (int i = 0; i < kMaxAxes; ++i)
        tileCount += tiles[i] != 0;

    int simple = 0, bitpix = 0, naxis = 0, extend = 0;
    long pcount = 0, gcount = 0;
    LONGLONG axes[kMaxAxes] = {};
    ffghprll(input.get(), tileCount, &simple, &bitpix, &naxis, axes, &pcount, &gcount, &extend, &status);
    // Every axis must have been read, and fit the new image's axis array.
    if (status > 0 || naxis < 1 || naxis > tileCount)
        return 0;
    long outputAxes[kMaxAxes] = {};
    for (int i = 0; i < naxis; ++i) {
        if (axes[i] > LONG_MAX)
            return 0;
        outputAxes[i] = static_cast<long>(axes[i]);
    }

    PixelType type;
    LONGLONG pixels = 0;
    if (!PixelTypeFor(bitpix, type) || !CountPixels(axes, naxis, type.width, pixels))
        return 0;

    double scale = 1.0, zero = 0.0;
    if (!ReadScaling(input.get(), scale, zero, &status))
        return 0;
    ffpscl(input.get(), 1.0, 0.0, &status);

    std::unique_ptr<char[]> image(new (std::nothrow) char[static_cast<size_t>(pixels) * type.width]());
    if (!image)
        return 0;
    LONGLONG nullValue = 0;
    int anyNull = 0;
    ffgpv(input.get(), type.datatype, 1, pixels, &nullValue, image.get(), &anyNull, &status);
    if (status > 0)
        return 0;

    CString outputPath = OutputPathFor(path);
    CString outputFolder = outputPath.Left(outputPath.ReverseFind(L'\\') + 1);
    if (!PathFileExistsW(outputFolder) && !CreateDirectoryW(outputFolder, nullptr))
        return 0;
    std::string narrowOutput;
    if (!NarrowPath(outputPath, CP_THREAD_ACP, narrowOutput))
        return 0;
    if (FILE* old = std::fopen(narrowOutput.c_str(), "r")) {
        std::fclose(old);
        std::remove(narrowOutput.c_str());
    }

    // From here on a skip removes the new file; an old one that could not be
    // deleted makes the creation fail, and is then left alone.
    NewFileGuard newFile(narrowOutput);
    FitsFile output;
    if (ffdkinit(output.Out(), narrowOutput.c_str(), &status) > 0 || !output)
        return 0;
    newFile.Arm();

    ffcrim(output.get(), bitpix, naxis, outputAxes, &status);
    HeaderCarry carry = CarryHeaderCards(output.get(), naxis, compressedHeader, &status);
    if (!carry.ok || status > 0)
        return 0;

    // The output's header must give the stored integers the input's meaning.
    double outputScale = 1.0, outputZero = 0.0;
    if (!ReadScaling(output.get(), outputScale, outputZero, &status) || outputScale != scale ||
        outputZero != zero)
        return 0;
    ffpscl(output.get(), 1.0, 0.0, &status);
    ffppr(output.get(), type.datatype, 1, pixels, image.get(), &status);
    // Carried checksums describe the compressed table; make them describe this image.
    if (carry.hasChecksum)
        ffpcks(output.get(), &status);

    input.Close(&status);
    output.Close(&status);
    if (status > 0)
        return 0;
    newFile.Keep();
    return 1;
}

}  // namespace fitsconv
