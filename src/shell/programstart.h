#pragma once

#include "shell/tfrmfromdownload.h"
#include "shell/tfrmloginshow.h"

#include <QString>

#include <functional>

// The main program's run, from its first step to the end of its event loop: the application,
// the splash, the store, and the main window once the splash's second is over.
struct ProgramStart
{
    // The program's folder, the program file's own when empty. The store and the settings
    // file are kept there while it may be written, else in the user's data folder.
    QString programFolder;
    // The splash's second and the main window's start-up delays. Scenarios shorten them.
    int splashDelayMs = TfrmLoginShow::DefaultDelayMs;
    int loginDelayMs = MainWindowSetup{}.loginDelayMs;
    int tipsDelayMs = MainWindowSetup{}.tipsDelayMs;
    int tipsWaitMs = MainWindowSetup{}.tipsWaitMs;
    // Called once the main window is created, before it shows.
    std::function<void(TfrmFromDownload &)> windowCreated;
};

// Runs the program; the exit code of its event loop, or 1 when the store does not open.
[[nodiscard]] int RunProgram(int &argc, char **argv, const ProgramStart &start = {});
