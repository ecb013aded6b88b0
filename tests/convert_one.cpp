// Converts one file in a process of its own, so that a test can end a
// conversion from outside while it runs.
//
//   kv_convert_one <file>   the exit code is DecompressFitsFile's result
#include <windows.h>

#include "fitsconv/fitsconv.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    return fitsconv::DecompressFitsFile(argv[1]);
}
