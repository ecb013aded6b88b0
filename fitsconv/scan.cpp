// The flat and the tree scan of a folder.
#include <windows.h>

#include "fitsconv/fitsconv.h"
#include "framework/filefind.h"

namespace fitsconv {

// Called by the decompress button without "子文件夹": one folder, names
// containing ".fits" in any case; matching folders are listed too, and the
// conversion later skips them.
int FindFitsFiles(CString folder, CStringArray& list)
{
    CFileFind finder;
    BOOL more = finder.FindFile(folder + L"*.fits*");
    while (more) {
        more = finder.FindNextFile();
        if (finder.IsDots())
            continue;
        list.Add(folder + finder.GetFileName());
    }
    return 1;
}

// Junctions, symbolic links and mount points name another place and can lead
// back up the tree. Other reparse points are folders of their own, such as
// the folders of a cloud-storage client whose files stay online until opened.
// Every real reparse point has a tag; Wine reports a Unix symbolic link to a
// folder as a reparse point of tag 0, and that is a link too.
bool IsFolderLink(bool reparsePoint, unsigned long reparseTag)
{
    return reparsePoint && (reparseTag == 0 || IsReparseTagNameSurrogate(reparseTag));
}

// Called by the decompress button with "子文件夹", and by itself for each
// sub-folder. Links and junctions to folders are listed as nothing and not
// entered, so a cycle of links cannot make the walk endless.
void FindFitsFilesInTree(CString folder, CStringArray& list)
{
    if (folder.IsEmpty())
        return;
    if (folder.Right(1) != L"\\")
        folder += L'\\';
    CFileFind finder;
    BOOL more = finder.FindFile(folder + L"*.*");
    while (more) {
        more = finder.FindNextFile();
        if (finder.IsDirectory()) {
            if (!finder.IsDots() &&
                !IsFolderLink(finder.MatchesMask(FILE_ATTRIBUTE_REPARSE_POINT), finder.GetReparseTag()))
                FindFitsFilesInTree(finder.GetFilePath(), list);
            continue;
        }
        CString name = finder.GetFileName();
        if (name.GetLength() >= 4 && name.Right(4) == L"fits")
            list.Add(folder + name);
    }
}

}  // namespace fitsconv
