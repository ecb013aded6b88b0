// Brings Kestravane.exe into the states that scripts/screenshots.sh takes
// pictures of: idle, a batch running, its summary box, the about box. At
// each state it prints the state's name and waits for a line on its input,
// so that the script can take the picture in between.
//
//   kestravane_shots <folder for sample files>
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "app/resource.h"
#include "driver.h"
#include "fixtures.h"

namespace {

void Pause(const char* state)
{
    std::printf("%s\n", state);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestravane_shots <folder>\n");
        return 2;
    }
    try {
        std::wstring folder = argv[1];
        if (folder.back() != L'\\')
            folder += L'\\';
        ::CreateDirectoryW(folder.c_str(), nullptr);
        fixtures::ImageSpec spec;
        spec.axes = {256, 256};
        for (int i = 0; i < 200; ++i)
            fixtures::WriteImage(folder + L"frame" + std::to_wstring(i) + L".fits.fz", spec);

        gui::Program program;
        Pause("idle");

        program.SetText(IDC_FOLDER, folder);
        program.Key(program.Item(IDC_FOLDER), VK_ESCAPE);
        program.Settle();
        program.Click(IDC_DECOMPRESS);
        gui::WaitFor([&] { return ::SendMessageW(program.Item(IDC_PROGRESS), PBM_GETPOS, 0, 0) >= 80; }, 60000);
        Pause("running");

        HWND summary = program.WaitWindow(gui::kSummaryCaption, 120000);
        Pause("summary");
        gui::Program::CloseBox(summary);

        ::PostMessageW(program.dialog(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        HWND about = program.WaitWindow(gui::kAboutCaption);
        Pause("about");
        gui::Program::CloseBox(about);

        ::PostMessageW(program.dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
        program.WaitExit(10000);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestravane_shots: %s\n", error.what());
        return 1;
    }
    std::printf("done\n");
    return 0;
}
