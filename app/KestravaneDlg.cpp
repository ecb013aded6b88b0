// The main dialog: folder field, batch over the folder's FITS files with
// counter text, progress bar, pause and continue, and the about box.
#include "app/KestravaneDlg.h"

#include <shlwapi.h>

#include <new>

#include "app/resource.h"
#include "fitsconv/fitsconv.h"

namespace {

// Timer 1 drives the batch: one file per tick.
const UINT_PTR kBatchTimer = 1;
const UINT kBatchPeriod = 50;

// Collapses every run of backslashes into one. A leading pair names a
// network share (\\host\share) and stays a pair, so that the path still
// names the same folder.
void CollapseBackslashes(CString& path)
{
    int i = (path.GetLength() >= 2 && path[0] == L'\\' && path[1] == L'\\') ? 1 : 0;
    while (i < path.GetLength()) {
        if (path[i] == L'\\' && i + 1 < path.GetLength() && path[i + 1] == L'\\')
            path.Delete(i + 1);
        else
            ++i;
    }
}

}  // namespace

CAboutDlg::CAboutDlg() : CDialogEx(IDD_ABOUTBOX) {}

void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialogEx::DoDataExchange(pDX);
}

BEGIN_MESSAGE_MAP(CAboutDlg, CDialogEx)
END_MESSAGE_MAP()

CKestravaneDlg::CKestravaneDlg(CWnd* pParent)
    : CDialogEx(IDD_KESTRAVANE_DIALOG, pParent),
      m_hIcon(nullptr),
      m_bRunning(false),
      m_bInBatch(false),
      m_nCurrent(0),
      m_nDecompressed(0),
      m_strFolder(L"D:\\")
{
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

// The icon is shared and stays loaded; the window is already gone.
CKestravaneDlg::~CKestravaneDlg() = default;

void CKestravaneDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialogEx::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_FOLDER, m_strFolder);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
}

BEGIN_MESSAGE_MAP(CKestravaneDlg, CDialogEx)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_EN_KILLFOCUS(IDC_FOLDER, &CKestravaneDlg::OnEnKillfocusFolder)
    ON_BN_CLICKED(IDC_DECOMPRESS, &CKestravaneDlg::OnBnClickedDecompress)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_PAUSE, &CKestravaneDlg::OnBnClickedPause)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

int CKestravaneDlg::FindFitsFiles(CString folder)
{
    return fitsconv::FindFitsFiles(folder, m_fileList);
}

void CKestravaneDlg::FindFitsFilesInTree(CString folder)
{
    fitsconv::FindFitsFilesInTree(folder, m_fileList);
}

// A conversion that runs out of memory counts as skipped, so that the batch
// moves on to the next file instead of offering this one again.
int CKestravaneDlg::DecompressFitsFile(CString path)
{
    try {
        return fitsconv::DecompressFitsFile(path);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

BOOL CKestravaneDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();

    // The about item at the end of the system menu.
    static_assert((IDM_ABOUTBOX & 0xFFF0) == IDM_ABOUTBOX, "system commands keep their low four bits zero");
    static_assert(IDM_ABOUTBOX < 0xF000, "the system's own commands start at 0xF000");
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu != nullptr) {
        CString strAboutMenu;
        AfxLoadString(IDS_ABOUTBOX, strAboutMenu);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    SetDlgItemText(IDC_FOLDER, m_strFolder);
    CString counter;
    counter.Format(L"%d", 0);
    SetDlgItemText(IDC_COUNTER, counter);
    m_progress.SetRange(0, 100);
    m_progress.SetPos(0);

    return TRUE;
}

void CKestravaneDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialogEx::OnSysCommand(nID, lParam);
    }
}

// Minimised, the dialog draws its icon centred in the client area.
void CKestravaneDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

        int cxIcon = GetSystemMetrics(SM_CXICON);
        int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        int x = (rect.Width() - cxIcon + 1) / 2;
        int y = (rect.Height() - cyIcon + 1) / 2;

        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialogEx::OnPaint();
    }
}

// The image shown while the minimised window is dragged.
HCURSOR CKestravaneDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

// A closing dialog takes the focus from the field as its window goes; no
// check runs then, since its message box would keep delivering the batch's
// ticks behind a window the user has already closed.
void CKestravaneDlg::OnEnKillfocusFolder()
{
    if (!ContinueModal())
        return;
    CheckFolderField(true);
}

// Enter is swallowed: it presses no button and never ends the dialog.
// Escape moves the focus into the folder field and checks its text.
BOOL CKestravaneDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN)
        return TRUE;
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) {
        if (GetDlgItem(IDC_FOLDER)->SetFocus() != nullptr)
            CheckFolderField(false);
        return TRUE;
    }
    return CDialogEx::PreTranslateMessage(pMsg);
}

// m_strFolder takes only texts naming something that exists, always ending
// in exactly one backslash, which the flat scan relies on.
void CKestravaneDlg::CheckFolderField(bool keepUnchangedText)
{
    CString strFolder;
    GetDlgItemText(IDC_FOLDER, strFolder);
    if (strFolder.IsEmpty() || strFolder[strFolder.GetLength() - 1] != L'\\')
        strFolder += L'\\';

    if (!PathFileExistsW(strFolder)) {
        AfxMessageBox(L"文件夹不存在！", MB_OK, 0);
        SetDlgItemText(IDC_FOLDER, m_strFolder);
        return;
    }
    if (keepUnchangedText && strFolder == m_strFolder)
        return;

    CollapseBackslashes(strFolder);
    m_strFolder = strFolder;
    SetDlgItemText(IDC_FOLDER, m_strFolder);
}

void CKestravaneDlg::OnBnClickedDecompress()
{
    m_fileList.RemoveAll();
    if (static_cast<CButton*>(GetDlgItem(IDC_SUBFOLDERS))->GetCheck())
        FindFitsFilesInTree(m_strFolder);
    else
        FindFitsFiles(m_strFolder);

    if (m_fileList.IsEmpty()) {
        // A batch in progress has lost its list: stop it before the warning
        // box, whose loop would go on delivering its ticks.
        if (m_bRunning || m_bInBatch)
            StopBatch();
        MessageBox(L"当前目录不存在fits文件", L"警告", MB_OK | MB_ICONWARNING);
        return;
    }

    // The bar's 16-bit range holds lists of up to 65,535 files; longer
    // lists get the 32-bit range so that the bar still shows the share done.
    int count = m_fileList.GetSize();
    if (count <= 0xFFFF)
        m_progress.SetRange(0, static_cast<short>(count));
    else
        m_progress.SetRange32(0, count);
    m_progress.SetPos(0);

    StartBatch();
}

// The batch's states and what each shows:
//   idle     no timer, pause button disabled, "暂停"
//   running  timer on, pause button enabled,  "暂停"
//   paused   no timer, pause button enabled,  "继续"
// Each transition below sets all of them together; paused is in a batch
// and not running.

// Decompress has found files: from the first file, counts at zero.
void CKestravaneDlg::StartBatch()
{
    m_nDecompressed = 0;
    m_nCurrent = 0;
    SetTimer(kBatchTimer, kBatchPeriod, nullptr);
    GetDlgItem(IDC_PAUSE)->EnableWindow(TRUE);
    SetDlgItemText(IDC_PAUSE, L"暂停");
    m_bRunning = true;
    m_bInBatch = true;
}

// The pause button is pressed while the batch runs.
void CKestravaneDlg::PauseBatch()
{
    KillTimer(kBatchTimer);
    SetDlgItemText(IDC_PAUSE, L"继续");
    m_bRunning = false;
}

// The pause button is pressed while the batch is paused.
void CKestravaneDlg::ContinueBatch()
{
    SetTimer(kBatchTimer, kBatchPeriod, nullptr);
    SetDlgItemText(IDC_PAUSE, L"暂停");
    m_bRunning = true;
}

// The tick after the last file; the counts stay for the summary.
void CKestravaneDlg::FinishBatch()
{
    KillTimer(kBatchTimer);
    GetDlgItem(IDC_PAUSE)->EnableWindow(FALSE);
    SetDlgItemText(IDC_PAUSE, L"暂停");
    m_bRunning = false;
    m_bInBatch = false;
}

// A running or paused batch has lost its file list: idle, counts cleared.
void CKestravaneDlg::StopBatch()
{
    FinishBatch();
    m_nCurrent = 0;
    m_nDecompressed = 0;
}

// One file per tick; the tick after the last file ends the batch.
void CKestravaneDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == kBatchTimer) {
        int count = m_fileList.GetSize();
        if (m_nCurrent >= count) {
            FinishBatch();

            CString summary;
            summary.Format(L"已解压%d文件，跳过%d文件(非标准压缩Fits)！", m_nDecompressed, count - m_nDecompressed);
            MessageBox(summary, L"信息", MB_OK | MB_ICONINFORMATION);
        } else {
            m_nDecompressed += DecompressFitsFile(m_fileList.GetAt(m_nCurrent));

            CString counter;
            counter.Format(L"%d/%d", m_nCurrent + 1, count);
            SetDlgItemText(IDC_COUNTER, counter);
            m_progress.SetPos(m_nCurrent + 1);
            ++m_nCurrent;
        }
    }
    CDialogEx::OnTimer(nIDEvent);
}

void CKestravaneDlg::OnBnClickedPause()
{
    if (m_bRunning)
        PauseBatch();
    else
        ContinueBatch();
}

void CKestravaneDlg::OnDestroy()
{
    CDialogEx::OnDestroy();
    KillTimer(kBatchTimer);
}
