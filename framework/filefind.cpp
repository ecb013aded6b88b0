// Definitions of CFileFind.
#include "framework/filefind.h"

#include <cwctype>

namespace {

wchar_t Fold(wchar_t ch)
{
    return static_cast<wchar_t>(std::towlower(ch));
}

// Greedy wildcard match with backtracking to the last "*".
bool Glob(const wchar_t* name, const wchar_t* pattern)
{
    const wchar_t* star = nullptr;
    const wchar_t* resume = nullptr;
    while (*name) {
        if (*pattern == L'*') {
            star = pattern++;
            resume = name;
        } else if (*pattern && Fold(*pattern) == Fold(*name)) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == L'*')
        ++pattern;
    return *pattern == L'\0';
}

}  // namespace

// Called by FindFile for each entry, and exposed for tests.
bool CFileFind::NameMatches(const wchar_t* name, const wchar_t* pattern)
{
    if (wcscmp(pattern, L"*.*") == 0)
        return true;
    return Glob(name, pattern);
}

// Called once to begin; enumerates the whole folder and filters by name.
BOOL CFileFind::FindFile(const wchar_t* pattern)
{
    Close();
    CString full(pattern ? pattern : L"*.*");
    int cut = full.ReverseFind(L'\\');
    m_root = cut >= 0 ? full.Left(cut) : CString();
    m_pattern = cut >= 0 ? full.Mid(cut + 1) : full;
    CString all = (cut >= 0 ? full.Left(cut + 1) : CString()) + L"*";
    m_handle = ::FindFirstFileExW(all, FindExInfoBasic, &m_next, FindExSearchNameMatch, nullptr, 0);
    if (m_handle == INVALID_HANDLE_VALUE)
        return FALSE;
    m_hasNext = true;
    if (!NameMatches(m_next.cFileName, m_pattern) && !AdvanceToMatch()) {
        Close();
        return FALSE;
    }
    return TRUE;
}

// Reads ahead to the next matching entry; false at the end of the folder.
bool CFileFind::AdvanceToMatch()
{
    while (::FindNextFileW(m_handle, &m_next)) {
        if (NameMatches(m_next.cFileName, m_pattern))
            return true;
    }
    m_hasNext = false;
    return false;
}

// Called before each entry is read: makes the looked-ahead entry current.
BOOL CFileFind::FindNextFile()
{
    if (m_handle == INVALID_HANDLE_VALUE || !m_hasNext)
        return FALSE;
    m_current = m_next;
    return AdvanceToMatch() ? TRUE : FALSE;
}

// Called by the destructor and before a new enumeration.
void CFileFind::Close()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        FindClose(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    m_hasNext = false;
}

BOOL CFileFind::IsDots() const
{
    if (!IsDirectory())
        return FALSE;
    const wchar_t* n = m_current.cFileName;
    return (n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0'))) ? TRUE : FALSE;
}

CString CFileFind::GetFilePath() const
{
    return m_root + L'\\' + GetFileName();
}
