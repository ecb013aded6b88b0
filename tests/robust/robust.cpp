// Bad input and disk trouble against the one-file conversion.
//
//   kv_robust --subset <folder>   a few hundred cases (run by CTest)
//   kv_robust --full <folder>     several thousand cases
//                                 (each case's outcome in <folder>\outcomes.txt)
//   kv_robust --one <file>        converts one file; the exit code is the result
//
// The corpus is made from valid compressed files of several kinds: truncated
// at and inside record boundaries, with flipped bytes in header, descriptor
// table and heap, and with hand-made faults (absurd axes, axis and tile
// lengths whose products reach or wrap past 2^31, 2^63 and 2^64, unknown
// algorithm, misspelt column, missing END, not FITS at all), plus disk
// trouble (input locked by another process, a file where the output folder
// belongs, a read-only old output). Each case converts in a child process
// under a time bound, and must: not crash, return, leave the input's bytes
// unchanged and no temporary file, and either write an output that holds
// exactly the input's pixels or leave no new output (nor an output folder it
// made). The outputs of intact files are kept for the format's verifier.
// Prints a table of outcomes; exits 1 when any case breaks a rule.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fitsconv/fitsconv.h"
#include "fixtures.h"

using namespace fixtures;

namespace {

const DWORD kTimeLimitMs = 30000;

struct Case {
    std::string name;
    std::vector<unsigned char> bytes;
    // Disk trouble set up around the conversion; may be empty.
    std::function<void(const std::wstring& input, const std::wstring& output)> before;
    bool lockInput = false;
};

std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

uint32_t Next(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Replaces the first occurrence of from by to (same length), at or after
// byte start; false if absent.
bool Patch(std::vector<unsigned char>& bytes, const std::string& from, const std::string& to, size_t start = 0)
{
    for (size_t i = start; i + from.size() <= bytes.size(); ++i) {
        if (std::equal(from.begin(), from.end(), bytes.begin() + static_cast<long>(i))) {
            std::copy(to.begin(), to.end(), bytes.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

struct Base {
    std::string name;
    std::vector<unsigned char> bytes;
    size_t tableStart;  // first byte of the table's rows (the descriptors)
    size_t heapStart;   // first byte of the heap
};

Base MakeBase(const std::wstring& folder, const std::string& name, const ImageSpec& spec)
{
    std::wstring path = folder + std::wstring(name.begin(), name.end()) + L".base";
    WriteImage(path, spec);
    TableLayout layout = CompressedTableLayout(path);
    Base base{name, ReadBytes(path), static_cast<size_t>(layout.rows), static_cast<size_t>(layout.heap)};
    DeleteFileW(path.c_str());
    return base;
}

std::vector<Case> MakeCorpus(const std::wstring& folder, bool full)
{
    ImageSpec rice16;
    rice16.axes = {200, 150};
    ImageSpec gzip32;
    gzip32.bitpix = LONG_IMG;
    gzip32.compression = GZIP_1;
    gzip32.axes = {120, 100};
    ImageSpec hcompress16;
    hcompress16.compression = HCOMPRESS_1;
    hcompress16.axes = {128, 128};
    ImageSpec cube;
    cube.axes = {40, 30, 5};
    cube.bzero = 32768;
    std::vector<Base> bases = {MakeBase(folder, "rice16", rice16), MakeBase(folder, "gzip32", gzip32),
                               MakeBase(folder, "hcompress16", hcompress16), MakeBase(folder, "cube", cube)};

    std::vector<Case> corpus;
    const int flips = full ? 300 : 12;
    const std::vector<size_t> inside = full ? std::vector<size_t>{1, 8, 79, 80, 81, 1439, 1440, 2800, 2879}
                                            : std::vector<size_t>{1, 1440};
    for (const Base& base : bases) {
        corpus.push_back({base.name + "_intact", base.bytes, {}, false});
        size_t records = base.bytes.size() / 2880;
        for (size_t r = 0; r < records; ++r) {
            corpus.push_back({base.name + "_cut_at_record_" + std::to_string(r),
                              std::vector<unsigned char>(base.bytes.begin(), base.bytes.begin() + static_cast<long>(r * 2880)),
                              {}, false});
            for (size_t offset : inside) {
                if (!full && r % 2)
                    continue;
                size_t at = r * 2880 + offset;
                corpus.push_back({base.name + "_cut_at_" + std::to_string(at),
                                  std::vector<unsigned char>(base.bytes.begin(), base.bytes.begin() + static_cast<long>(at)),
                                  {}, false});
            }
        }
        struct Region {
            const char* name;
            size_t from, to;
        } regions[] = {{"header", 2880, base.tableStart},
                       {"descriptors", base.tableStart, base.heapStart},
                       {"heap", base.heapStart, base.bytes.size()}};
        uint32_t state = 12345u + static_cast<uint32_t>(base.bytes.size());
        for (const Region& region : regions) {
            if (region.to <= region.from)
                continue;
            for (int i = 0; i < flips; ++i) {
                std::vector<unsigned char> bytes = base.bytes;
                size_t at = region.from + Next(state) % (region.to - region.from);
                bytes[at] ^= static_cast<unsigned char>(1u << (Next(state) % 8));
                if (i % 3 == 2)  // every third case gets a whole random byte too
                    bytes[region.from + Next(state) % (region.to - region.from)] = static_cast<unsigned char>(Next(state));
                corpus.push_back({base.name + "_flip_" + region.name + "_" + std::to_string(i), bytes, {}, false});
            }
        }
    }

    const Base& rice = bases[0];
    auto patched = [&](const std::string& name, std::vector<std::pair<std::string, std::string>> patches) {
        std::vector<unsigned char> bytes = rice.bytes;
        for (const auto& p : patches)
            if (!Patch(bytes, p.first, p.second))
                std::fprintf(stderr, "corpus: %s: no '%s'\n", name.c_str(), p.first.c_str());
        corpus.push_back({name, bytes, {}, false});
    };
    patched("huge_axes", {{"ZNAXIS1 =                  200", "ZNAXIS1 =               200000"},
                          {"ZNAXIS2 =                  150", "ZNAXIS2 =               200000"}});
    patched("negative_axis", {{"ZNAXIS1 =                  200", "ZNAXIS1 =                 -200"}});
    patched("zero_axis", {{"ZNAXIS2 =                  150", "ZNAXIS2 =                    0"}});
    patched("text_axis", {{"ZNAXIS1 =                  200", "ZNAXIS1 = 'two hundred'      "}});
    patched("unknown_algorithm", {{"'RICE_1  '", "'RICE_9  '"}});
    patched("misspelt_column", {{"'COMPRESSED_DATA'", "'COMPRESED_DATA '"}});
    patched("no_end", {{"END" + std::string(77, ' '), std::string(80, ' ')}});
    patched("no_end_anywhere", {{"END" + std::string(77, ' '), std::string(80, ' ')},
                                {"END" + std::string(77, ' '), std::string(80, ' ')}});
    patched("huge_tiles", {{"ZTILE1  =                  200", "ZTILE1  =            200000000"}});

    // Axis and tile lengths changed together, so that their products reach
    // 2^31, 2^63 and 2^64 or wrap past them. Made from a cube stored as one
    // tile, with the cards of further axes written over blank cards after
    // END; the table's row count is set to the number of tiles as the library
    // counts it, in a 32-bit long on Windows, so that the file opens and its
    // sizes reach the conversion.
    ImageSpec oneTileCube;
    oneTileCube.axes = {8, 4, 2};
    oneTileCube.tiles = oneTileCube.axes;
    const Base oneTile = MakeBase(folder, "one_tile", oneTileCube);
    auto crafted = [&](const std::string& name, const std::vector<long>& axes, const std::vector<long>& tiles) {
        auto card = [](const std::string& keyword, long long value) {
            char text[32];
            std::snprintf(text, sizeof text, "%-8s= %20lld", keyword.c_str(), value);
            return std::string(text);
        };
        const std::string end = "END" + std::string(77, ' ');
        std::vector<unsigned char> bytes = oneTile.bytes;
        std::vector<std::pair<std::string, std::string>> patches = {
            {card("ZNAXIS", 3), card("ZNAXIS", static_cast<long long>(axes.size()))}};
        std::string added;
        int32_t rows = 1;
        for (size_t i = 0; i < axes.size(); ++i) {
            std::string n = std::to_string(i + 1);
            if (i < oneTileCube.axes.size()) {
                patches.push_back({card("ZNAXIS" + n, oneTileCube.axes[i]), card("ZNAXIS" + n, axes[i])});
                patches.push_back({card("ZTILE" + n, oneTileCube.axes[i]), card("ZTILE" + n, tiles[i])});
            } else {
                added += card("ZNAXIS" + n, axes[i]) + std::string(50, ' ') + card("ZTILE" + n, tiles[i]) +
                         std::string(50, ' ');
            }
            rows = static_cast<int32_t>(static_cast<uint32_t>(rows) * static_cast<uint32_t>((axes[i] - 1) / tiles[i] + 1));
        }
        patches.push_back({card("NAXIS2", 1), card("NAXIS2", rows)});
        if (!added.empty())
            patches.push_back({end + std::string(added.size(), ' '), added + end});
        // In the table's header, after the primary header's END card.
        for (const auto& p : patches)
            if (!Patch(bytes, p.first, p.second, 2880))
                std::fprintf(stderr, "corpus: %s: no '%s'\n", name.c_str(), p.first.c_str());
        corpus.push_back({name, bytes, {}, false});
    };
    // 2^16 * 2^24 * 2^24 pixels in one tile: the product wraps to 0.
    crafted("axes_product_2pow64", {65536, 16777216, 16777216}, {65536, 16777216, 16777216});
    // (2^32 - 1)(2^32 + 1) pixels in one tile: the product wraps to -1.
    crafted("axes_product_2pow64_less_1", {65535, 65537, 641, 6700417}, {65535, 65537, 641, 6700417});
    // 2^16 * 2^16 * 2^16 * 2^16 pixels, which wrap to 0, in 2^32 tiles of
    // 2^32 pixels, whose count wraps to 0 in the library's long.
    crafted("axes_and_tiles_2pow64", {65536, 65536, 65536, 65536}, {1, 1, 65536, 65536});
    // A row of tiles of 2^31 bytes, one byte past the library's offsets; then
    // 65536 bytes below it, but a tile of 2^31 bytes as the header gives it.
    crafted("tile_row_2pow31", {32768, 256, 256}, {32768, 256, 128});
    crafted("tile_row_below_2pow31", {32767, 256, 256}, {32768, 256, 128});
    // The same within every limit: the band and the library's tile take
    // nearly 2 GiB each, and the one tile's stream is far too short.
    crafted("tile_row_within_2pow31", {32767, 256, 256}, {32767, 256, 128});
    // Tile lengths beyond the axes whose product, 2^32 and 2^32 + 1, wraps
    // to 0 and 1 pixels in the library's long.
    crafted("header_tile_2pow32", {8, 4, 2, 2}, {65536, 65536, 1, 1});
    crafted("header_tile_2pow32_plus_1", {8, 4, 2, 2}, {641, 6700417, 1, 1});
    // 2^62 pixels of 2 bytes: an image of 2^63 bytes, in tiles of 2^21 pixels.
    crafted("image_2pow63_bytes", {2097152, 2097152, 1048576}, {2097152, 1, 1});
    // 2^62 - 2^41 pixels, within the offsets, in 2^37 tiles: more than the
    // library's long can number.
    crafted("image_below_2pow63_bytes", {2097151, 2097152, 1048576}, {2097151, 4, 4});
    // 65537^2 tiles of one pixel: 2^32 + 131073, which wraps to 131073.
    crafted("tile_count_past_2pow32", {65537, 65537}, {1, 1});
    corpus.push_back({"zero_length", {}, {}, false});
    corpus.push_back({"text", Bytes("SIMPLE? no, a text file named like FITS\r\n"), {}, false});
    uint32_t state = 99;
    for (size_t size : {10u, 2880u, 10000u}) {
        std::vector<unsigned char> noise(size);
        for (auto& b : noise)
            b = static_cast<unsigned char>(Next(state));
        corpus.push_back({"random_" + std::to_string(size), noise, {}, false});
    }

    // Disk trouble around an intact file.
    corpus.push_back({"input_locked", rice.bytes, {}, true});
    corpus.push_back({"file_at_output_folder", rice.bytes,
                      [](const std::wstring& input, const std::wstring&) {
                          WriteBytes(input.substr(0, input.rfind(L'\\') + 1) + L"DecompressFits", Bytes("not a folder"));
                      },
                      false});
    corpus.push_back({"read_only_old_output", rice.bytes,
                      [](const std::wstring&, const std::wstring& output) {
                          CreateDirectoryW(output.substr(0, output.rfind(L'\\')).c_str(), nullptr);
                          WriteBytes(output, Bytes("an earlier output"));
                          SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_READONLY);
                      },
                      false});
    return corpus;
}

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

const DWORD kNotStarted = 0xFFFFFFFFu;

// Runs one conversion in a child process; returns its exit code, or
// WAIT_TIMEOUT after killing it, or kNotStarted.
DWORD RunChild(const std::wstring& input)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --one \"" + input + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Wine now and then fails to start a process (error 1359) under load. A
    // child that never started touched nothing, so it is started again.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
        if (!started) {
            std::fprintf(stderr, "corpus: starting the child for %ls failed (error %lu)\n", input.c_str(), GetLastError());
            Sleep(200);
        }
    }
    if (!started)
        return kNotStarted;
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, kTimeLimitMs) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 1);
        code = WAIT_TIMEOUT;
    } else {
        GetExitCodeProcess(process.hProcess, &code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

std::vector<long long> ReadStoredNative(const std::wstring& path, int bitpix)
{
    int status = 0;
    fitsfile* file = nullptr;
    std::vector<long long> stored;
    ffdkopn(&file, Narrow(path).c_str(), READONLY, &status);
    ffmahd(file, 2, nullptr, &status);
    int naxis = 0;
    LONGLONG axes[9] = {};
    int type = 0;
    ffgiprll(file, 9, &type, &naxis, axes, &status);
    LONGLONG count = 1;
    for (int i = 0; i < naxis; ++i)
        count *= axes[i];
    ffpscl(file, 1.0, 0.0, &status);
    if (status <= 0 && bitpix == SHORT_IMG) {
        std::vector<short> values(static_cast<size_t>(count));
        ffgpv(file, TSHORT, 1, count, nullptr, values.data(), nullptr, &status);
        stored.assign(values.begin(), values.end());
    } else if (status <= 0 && bitpix == LONG_IMG) {
        std::vector<int> values(static_cast<size_t>(count));
        ffgpv(file, TINT, 1, count, nullptr, values.data(), nullptr, &status);
        stored.assign(values.begin(), values.end());
    }
    int ignored = 0;
    if (file)
        ffclos(file, &ignored);
    return status > 0 ? std::vector<long long>() : stored;
}

// The outcome of one case: a row label of the table.
std::string Judge(const Case& c, const std::wstring& folder)
{
    std::wstring dir = folder + Wide(c.name) + L"\\";
    RemoveTree(dir);  // nothing left from an earlier run
    CreateDirectoryW(dir.c_str(), nullptr);
    std::wstring input = dir + L"in.fits";
    std::wstring output = dir + L"DecompressFits\\in_Decompress.fits";
    WriteBytes(input, c.bytes);
    if (c.before)
        c.before(input, output);
    std::vector<unsigned char> oldOutput = ReadBytes(output);
    bool hadOutput = Exists(output);
    std::wstring outputFolder = dir + L"DecompressFits";
    bool hadOutputFolder = Exists(outputFolder);

    HANDLE lock = INVALID_HANDLE_VALUE;
    if (c.lockInput)
        lock = CreateFileW(input.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD code = RunChild(input);
    if (lock != INVALID_HANDLE_VALUE)
        CloseHandle(lock);

    if (code == WAIT_TIMEOUT)
        return "FAIL timed out";
    if (code == kNotStarted)
        return "FAIL child not started";
    if (code != 0 && code != 1) {
        char text[64];
        std::snprintf(text, sizeof text, "FAIL crashed (0x%08lX)", static_cast<unsigned long>(code));
        return text;
    }
    if (ReadBytes(input) != c.bytes)
        return "FAIL input changed";
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((outputFolder + L"\\kv*.tmp").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        return "FAIL temporary file left";
    }
    if (code == 0) {
        if (hadOutput ? ReadBytes(output) != oldOutput : Exists(output))
            return "FAIL skipped but output changed";
        if (!hadOutputFolder && Exists(outputFolder))
            return "FAIL skipped but output folder left";
        return "skipped";
    }
    ImageData in = ReadImage(input, 2);
    ImageData out = ReadImage(output);
    if (in.status != 0)
        return "FAIL written from an unreadable input";
    // The input's stored integers as the conversion reads them, in their own
    // width: a damaged stream that still decodes may decode differently
    // into another type.
    std::vector<long long> stored = ReadStoredNative(input, out.bitpix);
    if (out.status != 0 || out.stored != stored || out.axes != in.axes)
        return "FAIL written with other pixels";
    // The outputs of intact files go to the format's verifier. A damaged
    // card is carried as it stands, and would fail it as it fails in the input.
    const std::string intact = "_intact";
    if (c.name.size() > intact.size() && c.name.compare(c.name.size() - intact.size(), intact.size(), intact) == 0)
        KeepForVerifier(output, "robust_" + c.name);
    return "written, pixels exact";
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wstring(argv[1]) == L"--one") {
        // A crash ends the child at once with its exception code, without
        // the system's crash dialog or debugger.
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
        SetUnhandledExceptionFilter([](EXCEPTION_POINTERS* e) -> LONG {
            TerminateProcess(GetCurrentProcess(), e->ExceptionRecord->ExceptionCode);
            return EXCEPTION_EXECUTE_HANDLER;
        });
        return fitsconv::DecompressFitsFile(argv[2]);
    }
    if (argc != 3 || (std::wstring(argv[1]) != L"--subset" && std::wstring(argv[1]) != L"--full")) {
        std::fprintf(stderr, "usage: kv_robust --subset|--full <folder>\n       kv_robust --one <file>\n");
        return 2;
    }
    bool full = std::wstring(argv[1]) == L"--full";
    std::wstring folder = argv[2];
    if (folder.back() != L'\\')
        folder += L'\\';
    CreateDirectoryW(folder.c_str(), nullptr);

    std::vector<Case> corpus = MakeCorpus(folder, full);
    std::map<std::string, int> table;
    std::map<std::string, std::string> firstOf;
    int failures = 0;
    // Every case's outcome, one line each, to compare two runs by.
    FILE* each = _wfopen((folder + L"outcomes.txt").c_str(), L"w");
    for (const Case& c : corpus) {
        std::string outcome = Judge(c, folder);
        if (each)
            std::fprintf(each, "%s\t%s\n", c.name.c_str(), outcome.c_str());
        if (outcome.compare(0, 4, "FAIL") == 0) {
            ++failures;
            std::printf("%-40s %s\n", c.name.c_str(), outcome.c_str());
        }
        if (!table[outcome]++)
            firstOf[outcome] = c.name;
    }
    if (each)
        std::fclose(each);
    std::printf("\n%zu cases\n%-40s %6s  %s\n", corpus.size(), "outcome", "cases", "first case");
    for (const auto& row : table)
        std::printf("%-40s %6d  %s\n", row.first.c_str(), row.second, firstOf[row.first].c_str());
    std::fflush(stdout);
    return failures ? 1 : 0;
}
