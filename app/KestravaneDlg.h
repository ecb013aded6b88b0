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
    // Ends a running or paused batch without a summary.
    void StopBatch();

    HICON m_hIcon;
    bool m_bRunning;
    int m_nCurrent;
    int m_nDecompressed;
    CString m_strFolder;
    CStringArray m_fileList;
    CProgressCtrl m_progress;
};
