// The resources compiled into Kestravane.exe, read back from the file: the
// two dialog templates with their control tables, the folder field's
// initialisation data, the layout data, the about item's text, the icon
// group, the version resource and the manifest.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver.h"

namespace {

// The dialogs, strings, icons and version resource are looked up under kChinese, and the manifest
// under kEnglish.
const WORD kChinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);  // 2052
const WORD kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);          // 1033

class Resources : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Loading the file as a data file and image resource runs none of its code but still lets
        // FindResourceExW and LoadStringW read its resources. The module is shared by every test
        // in the suite.
        module = ::LoadLibraryExW(gui::ProgramPath().c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    static void TearDownTestSuite() { ::FreeLibrary(module); }

    // The bytes of one resource in one language; empty when it is missing.
    static std::vector<BYTE> Load(const wchar_t* type, const wchar_t* name, WORD language)
    {
        HRSRC found = ::FindResourceExW(module, type, name, language);
        if (found == nullptr)
            return {};
        // The bytes are copied out of the mapped file, so the vector stays valid after
        // TearDownTestSuite frees the module.
        const BYTE* data = static_cast<const BYTE*>(::LockResource(::LoadResource(module, found)));
        return std::vector<BYTE>(data, data + ::SizeofResource(module, found));
    }

    static HMODULE module;
};

HMODULE Resources::module = nullptr;

// Reads an extended dialog template field by field.
class TemplateReader {
public:
    explicit TemplateReader(const std::vector<BYTE>& bytes) : m_bytes(bytes) {}
    // Past the end, the value stays zero while the offset still advances. A truncated template
    // therefore reads as zeros and fails the offset check at the end of ParseTemplate.
    template <typename T> T Read()
    {
        T value{};
        if (m_at + sizeof(T) <= m_bytes.size())
            std::memcpy(&value, &m_bytes[m_at], sizeof(T));
        m_at += sizeof(T);
        return value;
    }
    std::wstring ReadString()
    {
        std::wstring text;
        // Stops at the first null character, which is not kept. Past the end, Read returns 0, so
        // the loop still ends.
        while (wchar_t ch = Read<wchar_t>())
            text += ch;
        return text;
    }
    // A name or ordinal field: "#n" for an ordinal, "" for none.
    std::wstring ReadNameOrOrdinal()
    {
        // The first WORD decides the form: 0 means no value, and 0xFFFF means an ordinal WORD
        // follows. Anything else is the first character of a string, so the offset steps back 2
        // bytes to read it again. For example, FFFF 0080 gives "#128".
        WORD first = Read<WORD>();
        if (first == 0)
            return L"";
        if (first == 0xFFFF)
            return L"#" + std::to_wstring(Read<WORD>());
        m_at -= 2;
        return ReadString();
    }
    // Rounds up to a multiple of 4, so 13 becomes 16 and 16 stays 16. Offsets count from the start
    // of the template.
    void AlignDword() { m_at = (m_at + 3) & ~size_t(3); }
    size_t offset() const { return m_at; }

private:
    const std::vector<BYTE>& m_bytes;
    size_t m_at = 0;
};

// Fields follow an extended dialog item in file order. extra is the WORD that ends each item.
struct Control {
    DWORD helpId, exStyle, style;
    short x, y, cx, cy;
    DWORD id;
    std::wstring windowClass, text;
    WORD extra;
    bool operator==(const Control& o) const
    {
        // Every field is compared, so EXPECT_EQ reports a difference in any one of them.
        return helpId == o.helpId && exStyle == o.exStyle && style == o.style && x == o.x && y == o.y && cx == o.cx &&
               cy == o.cy && id == o.id && windowClass == o.windowClass && text == o.text && extra == o.extra;
    }
};

// googletest finds this through argument-dependent lookup to print a Control in failure messages.
void PrintTo(const Control& c, std::ostream* os)
{
    char line[160];
    // id is printed as a signed long, so kNone shows as -1.
    std::snprintf(line, sizeof line, "{id %ld style 0x%08lX ex 0x%lX at %d,%d size %dx%d extra %u}",
                  static_cast<long>(c.id), static_cast<unsigned long>(c.style), static_cast<unsigned long>(c.exStyle),
                  c.x, c.y, c.cx, c.cy, c.extra);
    auto narrow = [](const std::wstring& w) {
        std::string out;
        for (wchar_t ch : w)
            out += ch < 128 ? static_cast<char>(ch) : '?';
        return out;
    };
    *os << line << " class \"" << narrow(c.windowClass) << "\" text \"" << narrow(c.text) << "\"";
}

// Fields follow the extended dialog header in file order, followed by the parsed items.
struct Dialog {
    WORD version, signature;
    DWORD helpId, exStyle, style;
    WORD count;
    short x, y, cx, cy;
    std::wstring menu, windowClass, caption;
    WORD pointSize, weight;
    BYTE italic, charset;
    std::wstring face;
    std::vector<Control> controls;
};

Dialog ParseTemplate(const std::vector<BYTE>& bytes)
{
    TemplateReader r(bytes);
    Dialog d{};
    d.version = r.Read<WORD>();
    d.signature = r.Read<WORD>();
    d.helpId = r.Read<DWORD>();
    d.exStyle = r.Read<DWORD>();
    d.style = r.Read<DWORD>();
    d.count = r.Read<WORD>();
    d.x = r.Read<short>();
    d.y = r.Read<short>();
    d.cx = r.Read<short>();
    d.cy = r.Read<short>();
    d.menu = r.ReadNameOrOrdinal();
    d.windowClass = r.ReadNameOrOrdinal();
    d.caption = r.ReadString();
    d.pointSize = r.Read<WORD>();
    d.weight = r.Read<WORD>();
    d.italic = r.Read<BYTE>();
    d.charset = r.Read<BYTE>();
    d.face = r.ReadString();
    // Each item starts on a DWORD boundary, so the alignment comes before the item, not after it.
    for (WORD i = 0; i < d.count; ++i) {
        r.AlignDword();
        Control c{};
        c.helpId = r.Read<DWORD>();
        c.exStyle = r.Read<DWORD>();
        c.style = r.Read<DWORD>();
        c.x = r.Read<short>();
        c.y = r.Read<short>();
        c.cx = r.Read<short>();
        c.cy = r.Read<short>();
        c.id = r.Read<DWORD>();
        c.windowClass = r.ReadNameOrOrdinal();
        c.text = r.ReadNameOrOrdinal();
        c.extra = r.Read<WORD>();
        d.controls.push_back(c);
    }
    // An offset equal to the size means every byte was read. A larger offset means the fields ran
    // past the end, and a smaller one means bytes follow the last item.
    EXPECT_EQ(r.offset(), bytes.size()) << "bytes after the last control";
    return d;
}

// The id expected for the unnamed static items below.
const DWORD kNone = 0xFFFFFFFF;

TEST_F(Resources, MainDialogTemplate)
{
    std::vector<BYTE> bytes = Load(RT_DIALOG, MAKEINTRESOURCEW(102), kChinese);
    ASSERT_FALSE(bytes.empty());
    Dialog d = ParseTemplate(bytes);
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.signature, 0xFFFF);
    EXPECT_EQ(d.helpId, 0u);
    EXPECT_EQ(d.exStyle, 0x00040000u);
    EXPECT_EQ(d.style, 0x90CA00C8u);
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.cx, 368);
    EXPECT_EQ(d.cy, 137);
    EXPECT_EQ(d.menu, L"");
    EXPECT_EQ(d.windowClass, L"");
    EXPECT_EQ(d.caption, L"Fits解压缩程序");
    EXPECT_EQ(d.pointSize, 9);
    EXPECT_EQ(d.weight, 0);
    EXPECT_EQ(d.italic, 0);
    EXPECT_EQ(d.charset, 1);
    EXPECT_EQ(d.face, L"MS Shell Dlg");

    // Items are listed in template order. "#128" and "#130" are the ordinal forms of the Button
    // and Static classes.
    const std::vector<Control> expected = {
        {0, 0, 0x50010000, 161, 107, 50, 14, 2, L"#128", L"退出", 0},
        {0, 0, 0x50810080, 83, 36, 123, 14, 1000, L"MfcEditBrowse", L"", 0},
        {0, 0, 0x50010000, 281, 36, 50, 14, 1001, L"#128", L"解压缩", 0},
        {0, 0, 0x50010003, 224, 38, 43, 10, 1002, L"#128", L"子文件夹", 0},
        {0, 0, 0x50800000, 83, 65, 123, 14, 1003, L"msctls_progress32", L"", 0},
        {0, 0, 0x50020000, 229, 66, 33, 8, 1004, L"#130", L"10000000", 0},
        {0, 0, 0x50020000, 32, 68, 44, 8, kNone, L"#130", L"当前解压进度:", 0},
        {0, 0, 0x50000307, 17, 12, 333, 85, kNone, L"#128", L"标准压缩Fits解压缩程序", 0},
        {0, 0, 0x50020000, 32, 39, 44, 8, kNone, L"#130", L"待解压缩目录:", 0},
        {0, 0, 0x58010000, 281, 65, 50, 14, 1006, L"#128", L"暂停", 0},
    };
    // The sizes are asserted first, so the loop never indexes past either vector.
    ASSERT_EQ(d.controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(d.controls[i], expected[i]) << "control " << i + 1;
}

TEST_F(Resources, AboutBoxTemplate)
{
    std::vector<BYTE> bytes = Load(RT_DIALOG, MAKEINTRESOURCEW(100), kChinese);
    ASSERT_FALSE(bytes.empty());
    Dialog d = ParseTemplate(bytes);
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.signature, 0xFFFF);
    EXPECT_EQ(d.helpId, 0u);
    EXPECT_EQ(d.exStyle, 0u);
    EXPECT_EQ(d.style, 0x80C800C8u);
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.cx, 170);
    EXPECT_EQ(d.cy, 62);
    EXPECT_EQ(d.caption, L"关于 Kestravane");
    EXPECT_EQ(d.pointSize, 9);
    EXPECT_EQ(d.weight, 0);
    EXPECT_EQ(d.italic, 0);
    EXPECT_EQ(d.charset, 1);
    EXPECT_EQ(d.face, L"MS Shell Dlg");

    // The count is asserted before the loop, which indexes d.controls up to 3.
    ASSERT_EQ(d.controls.size(), 4u);
    // The icon item's text "#128" is an ordinal naming icon group 128, which IconGroup checks.
    const std::vector<Control> expected = {
        {0, 0, 0x50000003, 14, 14, 21, 20, kNone, L"#130", L"#128", 0},
        {0, 0, 0x50020080, 42, 14, 114, 8, kNone, L"#130", L"Kestravane，版本 1.0", 0},
        {0, 0, 0x50020000, 42, 26, 114, 8, kNone, L"#130", L"版权所有 (C) 2026", 0},
        {0, 0, 0x50030001, 113, 41, 50, 14, 1, L"#128", L"确定", 0},
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(d.controls[i], expected[i]) << "control " << i + 1;
}

TEST_F(Resources, FolderFieldInitialisationAndEmptyLayout)
{
    // The record starts with the folder field's id 1000 as little-endian bytes E8 03, then another
    // WORD, then the text length 42 as a DWORD. Its 8 header bytes, 42 text bytes and two trailing
    // zero bytes make 52.
    std::vector<BYTE> init = Load(MAKEINTRESOURCEW(240), MAKEINTRESOURCEW(102), kChinese);
    std::string text = "<MFCEditBrowse_Mode>2</MFCEditBrowse_Mode>";
    std::vector<BYTE> expected = {0xE8, 0x03, 0x7C, 0x03, 42, 0, 0, 0};
    expected.insert(expected.end(), text.begin(), text.end());
    expected.push_back(0);
    expected.push_back(0);
    ASSERT_EQ(expected.size(), 52u);
    EXPECT_EQ(init, expected);

    EXPECT_EQ(Load(L"AFX_DIALOG_LAYOUT", MAKEINTRESOURCEW(102), kChinese), (std::vector<BYTE>{0, 0}));
}

TEST_F(Resources, AboutItemText)
{
    // Strings 96 to 111 form block 7 of the string table.
    EXPECT_FALSE(Load(RT_STRING, MAKEINTRESOURCEW(7), kChinese).empty());
    const wchar_t* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a read-only pointer into the resource and
    // returns the length. That text is not null-terminated, so the wstring is built from the
    // pointer and the length.
    int length = ::LoadStringW(module, 101, reinterpret_cast<LPWSTR>(&text), 0);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::wstring(text, length), L"关于 Kestravane(&A)...");
    EXPECT_EQ(length, 20);
}

TEST_F(Resources, IconGroup)
{
    std::vector<BYTE> group = Load(RT_GROUP_ICON, MAKEINTRESOURCEW(128), kChinese);
    // The 6-byte header is reserved 0, type 1 for icons, then the image count.
    ASSERT_GE(group.size(), 6u);
    WORD header[3];
    std::memcpy(header, group.data(), 6);
    EXPECT_EQ(header[0], 0);
    EXPECT_EQ(header[1], 1);
    ASSERT_EQ(header[2], 13);
    // Each directory entry is 14 bytes, so 13 images need 6 + 182 = 188 bytes.
    ASSERT_EQ(group.size(), 6u + 13u * 14u);

    struct { int size, colours, bits; bool png; } expected[13] = {
        {48, 16, 4, false}, {32, 16, 4, false}, {24, 16, 4, false}, {16, 16, 4, false},
        {48, 0, 8, false},  {32, 0, 8, false},  {24, 0, 8, false},  {16, 0, 8, false},
        {256, 0, 32, true}, {48, 0, 32, false}, {32, 0, 32, false}, {24, 0, 32, false}, {16, 0, 32, false},
    };
    for (int i = 0; i < 13; ++i) {
        // Entry layout: width, height, colour count and reserved byte, then planes at 4, bit count
        // at 6, byte size at 8 and the RT_ICON id at 12.
        const BYTE* entry = group.data() + 6 + i * 14;
        WORD planes, bits, id;
        DWORD bytes;
        std::memcpy(&planes, entry + 4, 2);
        std::memcpy(&bits, entry + 6, 2);
        std::memcpy(&bytes, entry + 8, 4);
        std::memcpy(&id, entry + 12, 2);
        // A width or height byte of 0 stands for 256.
        int side = entry[0] == 0 ? 256 : entry[0];
        EXPECT_EQ(side, expected[i].size) << "image " << i + 1;
        EXPECT_EQ(entry[1] == 0 ? 256 : entry[1], expected[i].size) << "image " << i + 1;
        EXPECT_EQ(entry[2], expected[i].colours) << "image " << i + 1;
        EXPECT_EQ(planes, 1) << "image " << i + 1;
        EXPECT_EQ(bits, expected[i].bits) << "image " << i + 1;

        std::vector<BYTE> image = Load(RT_ICON, MAKEINTRESOURCEW(id), kChinese);
        // The byte size in the group entry must equal the size of the RT_ICON resource it names.
        ASSERT_EQ(image.size(), bytes) << "image " << i + 1;
        // The 256-pixel image is stored as PNG. The others start with a BITMAPINFOHEADER whose
        // height is twice the width, because it covers both the colour and mask bitmaps.
        if (expected[i].png) {
            EXPECT_EQ(std::memcmp(image.data(), "\x89PNG\r\n\x1a\n", 8), 0) << "image " << i + 1;
        } else {
            BITMAPINFOHEADER info;
            std::memcpy(&info, image.data(), sizeof info);
            EXPECT_EQ(info.biWidth, expected[i].size) << "image " << i + 1;
            EXPECT_EQ(info.biHeight, 2 * expected[i].size) << "image " << i + 1;
            EXPECT_EQ(info.biBitCount, expected[i].bits) << "image " << i + 1;
        }
    }

    // 128 is the only, and so the lowest, icon group.
    std::vector<std::wstring> groups;
    ::EnumResourceNamesW(module, RT_GROUP_ICON, [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
        auto* list = reinterpret_cast<std::vector<std::wstring>*>(param);
        // Integer names are turned into decimal text, so group 128 compares as "128".
        list->push_back(IS_INTRESOURCE(name) ? std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name);
        return TRUE;
    }, reinterpret_cast<LONG_PTR>(&groups));
    EXPECT_EQ(groups, std::vector<std::wstring>{L"128"});
}

TEST_F(Resources, VersionResource)
{
    std::vector<BYTE> version = Load(RT_VERSION, MAKEINTRESOURCEW(1), kChinese);
    ASSERT_FALSE(version.empty());
    void* fixedData = nullptr;
    UINT length = 0;
    // The query "\\" returns the VS_FIXEDFILEINFO root block.
    ASSERT_TRUE(::VerQueryValueW(version.data(), L"\\", &fixedData, &length));
    const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(fixedData);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0x1u);
    EXPECT_EQ(fixed->dwFileOS, 0x00040004u);
    // File type 1 is VFT_APP.
    EXPECT_EQ(fixed->dwFileType, 1u);
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);

    struct { const wchar_t* key; const wchar_t* value; } strings[] = {
        {L"FileDescription", L"Kestravane"}, {L"FileVersion", L"1.0.0.1"},
        {L"InternalName", L"Kestravane.exe"}, {L"OriginalFilename", L"Kestravane.exe"},
        {L"ProductVersion", L"1.0.0.1"},
    };
    for (const auto& s : strings) {
        void* value = nullptr;
        UINT chars = 0;
        // The block name 080404B0 is language 0x0804 and code page 0x04B0, which is 1200, the same
        // pair the Translation value must hold.
        std::wstring query = std::wstring(L"\\StringFileInfo\\080404B0\\") + s.key;
        ASSERT_TRUE(::VerQueryValueW(version.data(), query.c_str(), &value, &chars)) << s.key;
        // The value is read up to its null terminator; chars is not used.
        EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), s.value);
    }
    void* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(version.data(), L"\\VarFileInfo\\Translation", &translation, &length));
    ASSERT_EQ(length, 4u);
    WORD pair[2];
    std::memcpy(pair, translation, 4);
    EXPECT_EQ(pair[0], 0x0804);
    EXPECT_EQ(pair[1], 1200);
}

TEST_F(Resources, Manifest)
{
    std::vector<BYTE> bytes = Load(RT_MANIFEST, MAKEINTRESOURCEW(1), kEnglish);
    ASSERT_GT(bytes.size(), 3u);
    // The manifest must start with the UTF-8 byte order mark, which is left out of the searched
    // text.
    EXPECT_EQ(std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3), 0);
    std::string text(bytes.begin() + 3, bytes.end());
    // Each part is found as a substring, so attribute order and whitespace do not matter.
    for (const char* part : {"manifestVersion=\"1.0\"", "name=\"Microsoft.Windows.Common-Controls\"",
                             "version=\"6.0.0.0\"", "processorArchitecture=\"amd64\"", "language=\"*\"",
                             "publicKeyToken=\"6595b64144ccf1df\"", "level=\"asInvoker\"", "uiAccess=\"false\"",
                             ">true</dpiAware>"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

}  // namespace
