// Definitions of CString and CStringArray.
#include "framework/str.h"

#include <cwchar>
#include <stdexcept>

#include "framework/trace.h"

CString::CString(const wchar_t* text) : m_text(text ? text : L"") {}

CString::CString(const wchar_t* text, int length) : m_text(text ? text : L"", text && length > 0 ? length : 0) {}

CString::CString(wchar_t ch, int repeat) : m_text(repeat > 0 ? repeat : 0, ch) {}

// Reads one character; out-of-range reads are a programming error.
wchar_t CString::GetAt(int index) const
{
    ASSERT(index >= 0 && index < GetLength());
    return m_text.at(static_cast<size_t>(index));
}

// Searches forward for a substring; an empty substring is found at start.
int CString::Find(const wchar_t* sub, int start) const
{
    if (start < 0 || start > GetLength())
        return -1;
    size_t at = m_text.find(sub ? sub : L"", static_cast<size_t>(start));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

// Searches forward for one character.
int CString::Find(wchar_t ch, int start) const
{
    if (start < 0 || start >= GetLength())
        return -1;
    size_t at = m_text.find(ch, static_cast<size_t>(start));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

// Searches backward for one character.
int CString::ReverseFind(wchar_t ch) const
{
    size_t at = m_text.rfind(ch);
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

// The first count characters, clamped to the text.
CString CString::Left(int count) const
{
    if (count <= 0)
        return CString();
    return CString(m_text.c_str(), count < GetLength() ? count : GetLength());
}

// Everything from first on, clamped to the text.
CString CString::Mid(int first) const
{
    return Mid(first, GetLength());
}

// count characters from first on, clamped to the text.
CString CString::Mid(int first, int count) const
{
    if (first < 0)
        first = 0;
    if (first >= GetLength() || count <= 0)
        return CString();
    int rest = GetLength() - first;
    return CString(m_text.c_str() + first, count < rest ? count : rest);
}

// The last count characters, clamped to the text.
CString CString::Right(int count) const
{
    if (count <= 0)
        return CString();
    if (count >= GetLength())
        return *this;
    return CString(m_text.c_str() + (GetLength() - count), count);
}

// Removes up to count characters starting at index.
int CString::Delete(int index, int count)
{
    if (index >= 0 && index < GetLength() && count > 0)
        m_text.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

// Ordinal comparison, code unit by code unit.
int CString::Compare(const wchar_t* other) const
{
    return m_text.compare(other ? other : L"");
}

CString& CString::operator=(const wchar_t* text)
{
    m_text = text ? text : L"";
    return *this;
}

CString& CString::operator+=(const CString& text)
{
    m_text += text.m_text;
    return *this;
}

CString& CString::operator+=(const wchar_t* text)
{
    if (text)
        m_text += text;
    return *this;
}

CString& CString::operator+=(wchar_t ch)
{
    m_text += ch;
    return *this;
}

// Formats into this string, replacing its text.
void CString::Format(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

// Measures first, then formats into a buffer of exactly that size.
void CString::FormatV(const wchar_t* format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    int length = _vscwprintf(format, measure);
    va_end(measure);
    if (length < 0) {
        m_text.clear();
        return;
    }
    std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
    _vsnwprintf(&buffer[0], buffer.size(), format, args);
    buffer.resize(static_cast<size_t>(length));
    m_text.swap(buffer);
}

CString operator+(const CString& a, const CString& b)
{
    CString sum(a);
    sum += b;
    return sum;
}

CString operator+(const CString& a, const wchar_t* b)
{
    CString sum(a);
    sum += b;
    return sum;
}

CString operator+(const wchar_t* a, const CString& b)
{
    CString sum(a);
    sum += b;
    return sum;
}

CString operator+(const CString& a, wchar_t b)
{
    CString sum(a);
    sum += b;
    return sum;
}

long long CStringArray::Add(const CString& text)
{
    m_items.push_back(text);
    return static_cast<long long>(m_items.size()) - 1;
}

// Reads one entry; callers index only below GetSize().
const CString& CStringArray::GetAt(int index) const
{
    ASSERT(index >= 0 && index < GetSize());
    return m_items.at(static_cast<size_t>(index));
}
