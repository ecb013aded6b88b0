// Decompression of tile-compressed FITS images, file by file and folder by
// folder. The dialog's members of the same names forward here.
//
//   FindFitsFiles(folder, list)       flat scan: entries of one folder whose
//                                     names match "*.fits*"; folder must end
//                                     with a backslash
//   FindFitsFilesInTree(folder, list) tree scan: files of a folder and of all
//                                     folders below it whose names end in
//                                     "fits"; folder links are not followed
//   DecompressFitsFile(path)          writes the image into the folder
//                                     DecompressFits beside the input, as
//                                     <name up to its last dot>_Decompress.fits,
//                                     through a temporary file that replaces
//                                     an old output only when complete;
//                                     1 when written, 0 when skipped
//
// The scans only append to the list, in enumeration order, depth first.
#pragma once

#include <string>

#include "framework/str.h"

namespace fitsconv {

int FindFitsFiles(CString folder, CStringArray& list);
void FindFitsFilesInTree(CString folder, CStringArray& list);
int DecompressFitsFile(CString path);

// The output path that DecompressFitsFile writes for an input path.
CString OutputPathFor(const CString& path);

// Whether the tree scan takes a folder for a link, which it does not enter,
// from whether it is a reparse point and the reparse tag (IO_REPARSE_TAG_...)
// its enumeration reports.
bool IsFolderLink(bool reparsePoint, unsigned long reparseTag);

// A path in a code page; false when the code page cannot represent it
// exactly. CFITSIO's names take CP_ACP: the library opens files through the C
// runtime's narrow calls, which decode names in the system's ANSI code page
// whatever the thread's locale.
bool NarrowPath(const CString& path, unsigned int codePage, std::string& narrow);

}  // namespace fitsconv
