// Identifiers of the program's resources and of the main dialog's controls.
#pragma once

#define IDD_ABOUTBOX            100
#define IDS_ABOUTBOX            101
#define IDD_KESTRAVANE_DIALOG   102
#define IDR_MAINFRAME           128
#define IDC_FOLDER              1000
#define IDC_DECOMPRESS          1001
#define IDC_SUBFOLDERS          1002
#define IDC_PROGRESS            1003
#define IDC_COUNTER             1004
#define IDC_PAUSE               1006

// The system-menu command of the about box; system commands of the
// program's own must keep their lowest four bits zero.
#define IDM_ABOUTBOX            0x0010
