// The application object: prepares the framework's services, runs the main
// dialog as the main window and ends the program when it closes.
#pragma once

#include "framework/framework.h"

class CKestravaneApp : public CWinApp {
public:
    CKestravaneApp();

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CKestravaneApp theApp;
