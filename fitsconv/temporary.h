// The temporary file a conversion writes its image into: a new, empty FITS
// file that the library itself creates, once, under a name of the form
// "kv" + four hexadecimal digits + ".tmp", which neither scan lists.
//
// The names are tried from a first number on, wrapping from FFFF to 0000.
// A name that is taken (a file of that name exists, or one is pending
// deletion because another program still holds it open) is passed over;
// any other failure to create ends the search at once, so that a folder
// where nothing can be created costs one try. Nothing is created or deleted
// but the one file the library creates.
#pragma once

#include <windows.h>  // before fitsio.h, whose TBYTE macro it would break

#include <fitsio.h>

#include "framework/str.h"

namespace fitsconv {

// The most names one conversion tries; leftover kv files come only from
// conversions that were ended from outside.
const int kTemporaryNameTries = 256;

struct TemporaryFile {
    CString path;  // the file created; empty when none was
    int tried;     // how many names were tried
};

// Creates the temporary file in folder (with a final backslash), trying the
// names from number first on; *file is its open handle. When none is
// created, *file stays empty and status holds why (above 0). Does nothing
// when status is already above 0.
TemporaryFile CreateTemporaryFits(const CString& folder, unsigned int first, fitsfile** file, int* status);

}  // namespace fitsconv
