// Folder enumeration with a wildcard pattern.
//
// FindFile(pattern) starts an enumeration of the entries of the pattern's
// folder whose names match its last part; FindNextFile() must then be called
// before the first entry is read, and returns zero when the entry it has just
// made current is the last one. Matching is done here, on the long names
// only: "*" matches any run of characters, every other character matches
// itself, letters without regard to case, and "*.*" matches every name.
// Hidden and system entries are listed like any other.
#pragma once

#include <windows.h>

#include "framework/str.h"

class CFileFind {
public:
    CFileFind() = default;
    ~CFileFind() { Close(); }
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // Attributes
    BOOL IsDots() const;
    BOOL IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }
    BOOL MatchesMask(DWORD mask) const { return (m_current.dwFileAttributes & mask) != 0; }
    CString GetFileName() const { return CString(m_current.cFileName); }
    // The kind of reparse point the entry is (IO_REPARSE_TAG_...); 0 for an
    // entry that is none.
    DWORD GetReparseTag() const { return MatchesMask(FILE_ATTRIBUTE_REPARSE_POINT) ? m_current.dwReserved0 : 0; }
    // The enumerated folder, one backslash and the entry's name.
    CString GetFilePath() const;

    // Operations
    BOOL FindFile(const wchar_t* pattern);
    BOOL FindNextFile();
    void Close();

    // The matching rule described above, exposed for its own tests.
    static bool NameMatches(const wchar_t* name, const wchar_t* pattern);

private:
    // Implementation
    bool AdvanceToMatch();

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    CString m_root;     // the pattern's folder, without a final backslash
    CString m_pattern;  // the pattern's last part
    WIN32_FIND_DATAW m_next{};
    WIN32_FIND_DATAW m_current{};
    bool m_hasNext = false;
};
