// Writes a folder of sample FITS files for trying the program out:
// tile-compressed images of BITPIX 16 and 32 in the three common
// compressions, a subfolder with two more, and one plain image and one
// text file that a batch skips or leaves alone.
//
//   kestravane_samples <folder>
#include <windows.h>

#include <cstdio>
#include <string>

#include "fixtures.h"

namespace {

struct Sample {
    const wchar_t* name;
    int bitpix;
    int compression;
    long width, height;
};

const Sample kSamples[] = {
    {L"m31_rice16.fits", SHORT_IMG, RICE_1, 512, 384},
    {L"m31_rice32.fits", LONG_IMG, RICE_1, 512, 384},
    {L"ngc7000_gzip16.fits", SHORT_IMG, GZIP_1, 400, 300},
    {L"ngc7000_gzip32.fits", LONG_IMG, GZIP_1, 400, 300},
    {L"m42_hcompress16.fits", SHORT_IMG, HCOMPRESS_1, 256, 256},
    {L"m42_plain16.fits", SHORT_IMG, 0, 256, 256},
};

void Write(const std::wstring& folder, const Sample& sample)
{
    fixtures::ImageSpec spec;
    spec.bitpix = sample.bitpix;
    spec.compression = sample.compression;
    spec.axes = {sample.width, sample.height};
    fixtures::WriteImage(folder + sample.name, spec);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestravane_samples <folder>\n");
        return 2;
    }
    std::wstring folder = argv[1];
    if (folder.empty() || folder.back() != L'\\')
        folder += L'\\';
    ::CreateDirectoryW(folder.c_str(), nullptr);
    try {
        for (const Sample& sample : kSamples)
            Write(folder, sample);
        std::wstring sub = folder + L"night2\\";
        ::CreateDirectoryW(sub.c_str(), nullptr);
        Write(sub, {L"m51_rice16.fits", SHORT_IMG, RICE_1, 320, 240});
        Write(sub, {L"m51_rice32.fits", LONG_IMG, RICE_1, 320, 240});
        fixtures::WriteBytes(folder + L"notes.txt", {'s', 'a', 'm', 'p', 'l', 'e', 's', '\n'});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestravane_samples: %s\n", error.what());
        return 1;
    }
    return 0;
}
