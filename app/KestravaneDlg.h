// The main dialog, which holds the folder, the file list and the batch
// state, and the about box opened from its system menu.
#pragma once

#include "framework/framework.h"

class CAboutDlg : public CDialogEx {
public:
    CAboutDlg();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};

class CKestravaneDlg : public CDialogEx {
public:
    explicit CKestravaneDlg(CWnd* pParent = nullptr);
    ~CKestravaneDlg() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The folder scans and the one-file conversion, over m_fileList.
    int FindFitsFiles(CString folder);
    void FindFitsFilesInTree(CString folder);
    int DecompressFitsFile(CString path);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnEnKillfocusFolder();
    void OnBnClickedDecompress();
    void OnTimer(UINT_PTR nIDEvent);
    void OnBnClickedPause();
    void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    // Completes, tests, collapses and stores the folder field's text; the
    // kill-focus path leaves an unchanged text alone.
    void CheckFolderField(bool keepUnchangedText);
    // The batch's transitions; each sets the timer, the pause button and
    // the two flags together.
    void StartBatch();
    void PauseBatch();
    void ContinueBatch();
    void FinishBatch();
    void StopBatch();

    HICON m_hIcon;
    // Running: the timer is on. In a batch: started and neither finished
    // nor stopped, so running or paused; the pause button is enabled then.
    bool m_bRunning;
    bool m_bInBatch;
    int m_nCurrent;
    int m_nDecompressed;
    CString m_strFolder;
    CStringArray m_fileList;
    CProgressCtrl m_progress;
};
