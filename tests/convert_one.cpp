// Converts files in a process of its own, so that a test can end a
// conversion from outside while it runs, or watch its folder from outside.
//
//   kv_convert_one <file>...   converts each file in turn; the exit code is
//                              how many were written (for one file,
//                              DecompressFitsFile's result)
#include <windows.h>

#include "fitsconv/fitsconv.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return -1;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    int written = 0;
    for (int i = 1; i < argc; ++i)
        written += fitsconv::DecompressFitsFile(argv[i]);
    return written;
}
