// kv_bench: times the one-file conversion and writes the images it is timed on.
//
//   kv_bench convert <file>           converts the file with
//                                     fitsconv::DecompressFitsFile and prints
//                                     the call's wall time
//   kv_bench phases <file> <out>      repeats the conversion's library calls
//                                     band by band, writing to <out>, and
//                                     prints the time of each kind of step
//   kv_bench library <file> <out>     the library's own tile-by-tile
//                                     decompression, as funpack does it
//   kv_bench generate <folder>        writes the benchmark images into folder
//   kv_bench noop                     does nothing: the start-up baseline
//
// Every mode also prints the process's peak working set and peak private
// bytes as Windows reports them.
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fitsio.h>

#include "fitsconv/fitsconv.h"

namespace {

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::string Narrow(const std::wstring& text)
{
    int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &narrow[0], size, nullptr, nullptr);
    narrow.resize(narrow.size() - 1);
    return narrow;
}

void PrintMemory()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        std::printf("peak_working_set_mib=%.1f peak_private_mib=%.1f\n",
                    counters.PeakWorkingSetSize / 1048576.0, counters.PeakPagefileUsage / 1048576.0);
}

void Fail(const char* what, int status)
{
    char text[FLEN_STATUS] = {};
    ffgerr(status, text);
    std::fprintf(stderr, "%s: status %d (%s)\n", what, status, text);
    std::exit(2);
}

// ---- images ----------------------------------------------------------------

// A small deterministic generator, so that every run writes the same images.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 2862933555777941757ull + 3037000493ull) {}
    uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 32);
    }
    double Uniform() { return (Next() + 0.5) / 4294967296.0; }
    double Gaussian()
    {
        double u = Uniform(), v = Uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
};

// A sky frame: a background with a gentle gradient, photon-like noise, and a
// few dozen stars with Gaussian profiles of varied brightness and width.
// For 32-bit images the levels are larger so that the values need the width.
std::vector<double> Sky(long width, long height, long planes, bool wide, uint64_t seed)
{
    Random random(seed);
    const double background = wide ? 120000.0 : 1200.0;
    const double noise = wide ? 350.0 : 12.0;
    const double peakMax = wide ? 2.0e7 : 30000.0;
    struct Star {
        double x, y, peak, sigma;
    };
    std::vector<Star> stars(60);
    for (Star& star : stars) {
        star.x = random.Uniform() * width;
        star.y = random.Uniform() * height;
        star.peak = peakMax * std::pow(random.Uniform(), 3.0) + 10.0 * noise;
        star.sigma = 1.2 + 2.5 * random.Uniform();
    }
    const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<double> values(plane * static_cast<size_t>(planes));
    for (long z = 0; z < planes; ++z) {
        double* out = values.data() + plane * static_cast<size_t>(z);
        for (long y = 0; y < height; ++y)
            for (long x = 0; x < width; ++x)
                out[static_cast<size_t>(y) * width + x] =
                    background * (1.0 + 0.05 * x / width + 0.03 * y / height + 0.01 * z) +
                    noise * random.Gaussian();
        for (const Star& star : stars) {
            const long reach = static_cast<long>(star.sigma * 6.0) + 1;
            for (long y = std::max(0L, static_cast<long>(star.y) - reach);
                 y < std::min(height, static_cast<long>(star.y) + reach); ++y)
                for (long x = std::max(0L, static_cast<long>(star.x) - reach);
                     x < std::min(width, static_cast<long>(star.x) + reach); ++x) {
                    double dx = x - star.x, dy = y - star.y;
                    out[static_cast<size_t>(y) * width + x] +=
                        star.peak * std::exp(-(dx * dx + dy * dy) / (2.0 * star.sigma * star.sigma));
                }
        }
    }
    return values;
}

void WriteImage(const std::string& path, int bitpix, int compression, std::vector<long> axes, uint64_t seed)
{
    std::remove(path.c_str());
    const bool wide = bitpix == LONG_IMG;
    std::vector<double> sky = Sky(axes[0], axes[1], axes.size() > 2 ? axes[2] : 1, wide, seed);
    int status = 0;
    fitsfile* file = nullptr;
    ffdkinit(&file, path.c_str(), &status);
    fits_set_compression_type(file, compression, &status);
    ffcrim(file, bitpix, static_cast<int>(axes.size()), axes.data(), &status);
    const char* object = "Benchmark sky";
    ffpky(file, TSTRING, "OBJECT", const_cast<char*>(object), "synthetic field", &status);
    double exposure = 300.0;
    ffpky(file, TDOUBLE, "EXPTIME", &exposure, "seconds", &status);
    if (status > 0)
        Fail("header", status);
    // The compressor takes the stored integers in their own width only.
    const LONGLONG count = static_cast<LONGLONG>(sky.size());
    if (wide) {
        std::vector<int> values(sky.size());
        for (size_t i = 0; i < sky.size(); ++i)
            values[i] = static_cast<int>(std::lround(std::min(sky[i], 2.0e9)));
        ffppr(file, TINT, 1, count, values.data(), &status);
    } else {
        std::vector<short> values(sky.size());
        for (size_t i = 0; i < sky.size(); ++i)
            values[i] = static_cast<short>(std::lround(std::min(sky[i], 32767.0)));
        ffppr(file, TSHORT, 1, count, values.data(), &status);
    }
    ffclos(file, &status);
    if (status > 0)
        Fail(path.c_str(), status);
}

int Generate(const std::wstring& folder)
{
    std::string base = Narrow(folder);
    if (!base.empty() && base.back() != '\\')
        base += '\\';
    CreateDirectoryW(folder.c_str(), nullptr);
    const struct {
        const char* name;
        int compression;
    } methods[] = {{"rice", RICE_1}, {"gzip", GZIP_1}, {"hcomp", HCOMPRESS_1}};
    uint64_t seed = 1;
    for (long size : {2048L, 4096L})
        for (int bitpix : {SHORT_IMG, LONG_IMG})
            for (const auto& method : methods) {
                std::string name = base + std::to_string(size) + "_b" + std::to_string(bitpix) + "_" +
                                   method.name + ".fits.fz";
                WriteImage(name, bitpix, method.compression, {size, size}, seed++);
                std::printf("%s\n", name.c_str());
            }
    std::string cube = base + "cube1024x16_b16_rice.fits.fz";
    WriteImage(cube, SHORT_IMG, RICE_1, {1024, 1024, 16}, seed++);
    std::printf("%s\n", cube.c_str());
    return 0;
}

// ---- timing ----------------------------------------------------------------

int Convert(const std::wstring& path)
{
    double start = Now();
    int written = fitsconv::DecompressFitsFile(CString(path.c_str()));
    double seconds = Now() - start;
    std::printf("written=%d seconds=%.4f\n", written, seconds);
    PrintMemory();
    return written == 1 ? 0 : 1;
}

// The conversion's library calls for the benchmark's images (tiles of whole
// rows), in bands of about 1 MiB of whole tile rows as the conversion makes
// them, with a clock around each kind of step; then the flush to disk that a
// conversion replacing an old output adds.
int Phases(const std::wstring& input, const std::wstring& output)
{
    const std::string in = Narrow(input), out = Narrow(output);
    int status = 0;
    double t0 = Now();

    fitsfile* source = nullptr;
    ffdkopn(&source, in.c_str(), READONLY, &status);
    int type = 0;
    ffmahd(source, 2, &type, &status);
    int bitpix = 0, naxis = 0;
    long axes[6] = {};
    ffgipr(source, 6, &bitpix, &naxis, axes, &status);
    if (status > 0 || naxis < 2)
        Fail("open", status > 0 ? status : BAD_NAXIS);
    const int datatype = bitpix == SHORT_IMG ? TSHORT : TINT;
    const long width = bitpix == SHORT_IMG ? 2 : 4;
    ffpscl(source, 1.0, 0.0, &status);
    std::remove(out.c_str());
    fitsfile* target = nullptr;
    ffdkinit(&target, out.c_str(), &status);
    ffcrim(target, bitpix, naxis, axes, &status);
    ffpscl(target, 1.0, 0.0, &status);
    double t1 = Now();

    const long tileRows = std::max(1L, source->Fptr->tilesize[1]);
    const long step = std::min(axes[1], tileRows * std::max(1L, (1L << 20) / (axes[0] * tileRows * width)));
    std::unique_ptr<char[]> band(new char[static_cast<size_t>(axes[0] * step * width)]);
    long first[6] = {1, 1, 1, 1, 1, 1}, last[6] = {axes[0], 1, 1, 1, 1, 1}, increment[6] = {1, 1, 1, 1, 1, 1};
    double reading = 0, writing = 0;
    for (long plane = 1; plane <= (naxis > 2 ? axes[2] : 1); ++plane) {
        first[2] = last[2] = plane;
        for (long row = 1; row <= axes[1] && status <= 0; row += step) {
            first[1] = row;
            last[1] = std::min(axes[1], row + step - 1);
            double r = Now();
            ffgsv(source, datatype, first, last, increment, nullptr, band.get(), nullptr, &status);
            double w = Now();
            LONGLONG element = (static_cast<LONGLONG>(plane - 1) * axes[1] + row - 1) * axes[0] + 1;
            ffppr(target, datatype, element, static_cast<LONGLONG>(last[1] - row + 1) * axes[0], band.get(), &status);
            reading += w - r;
            writing += Now() - w;
        }
    }
    double t2 = Now();
    ffclos(target, &status);
    ffclos(source, &status);
    if (status > 0)
        Fail("copy", status);
    double t3 = Now();
    HANDLE file = CreateFileW(output.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FlushFileBuffers(file);
    CloseHandle(file);
    double t4 = Now();
    std::remove(out.c_str());

    std::printf("phases: open+create %.4f  read bands %.4f  write bands %.4f  close %.4f  total %.4f  "
                "(%ld rows a band)  flush to disk %.4f\n",
                t1 - t0, reading, writing, t3 - t2, t3 - t0, step, t4 - t3);
    PrintMemory();
    return 0;
}

// The library's own whole-file decompression, tile by tile, as funpack
// does it, in this program: the same start-up as the conversion's runs.
int Library(const std::wstring& input, const std::wstring& output)
{
    const std::string in = Narrow(input), out = Narrow(output);
    std::remove(out.c_str());
    int status = 0, type = 0;
    double start = Now();
    fitsfile* source = nullptr;
    fitsfile* target = nullptr;
    ffdkopn(&source, in.c_str(), READONLY, &status);
    ffmahd(source, 2, &type, &status);
    ffdkinit(&target, out.c_str(), &status);
    fits_img_decompress(source, target, &status);
    ffclos(target, &status);
    ffclos(source, &status);
    if (status > 0)
        Fail("library decompression", status);
    std::printf("seconds=%.4f\n", Now() - start);
    PrintMemory();
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: kv_bench convert <file> | phases <file> <out> | library <file> <out> | generate <folder> | noop\n");
    return 64;
}

}  // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2)
        return Usage();
    std::wstring mode = argv[1];
    if (mode == L"noop") {
        PrintMemory();
        return 0;
    }
    if (mode == L"convert" && argc == 3)
        return Convert(argv[2]);
    if (mode == L"phases" && argc == 4)
        return Phases(argv[2], argv[3]);
    if (mode == L"library" && argc == 4)
        return Library(argv[2], argv[3]);
    if (mode == L"generate" && argc == 3)
        return Generate(argv[2]);
    return Usage();
}
