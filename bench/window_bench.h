#pragma once

#include "app/app_state.h"
#include "app/window_set.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "tests/support/scripted_dialogs.h"

#include <QTemporaryDir>

// The program as a user meets it, offscreen: the windows of the real shell,
// dialogs that record what they show and answer at once, the real file
// services, and recent directories kept in a throwaway file.
struct WindowBench
{
    QTemporaryDir config;
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices files;
    platform::RecentDirsStore store{config.filePath(QStringLiteral("orvane.ini"))};
    WindowSet windows{state, dialogs, files, store};
};

// A mode of orvane-window-bench: drives the windows through one run as a
// user would, prints one JSON line like orvane-bench's and returns the exit
// code (2 for wrong arguments).
using WindowBenchMode = int (*)(WindowBench &bench, int argc, char **argv);

// window_bench_replace.cpp
int replaceDirWindowMode(WindowBench &bench, int argc, char **argv);
int replaceTreeWindowMode(WindowBench &bench, int argc, char **argv);
int replaceFilesWindowMode(WindowBench &bench, int argc, char **argv);

// window_bench_search.cpp
int searchDirWindowMode(WindowBench &bench, int argc, char **argv);
int searchTreeWindowMode(WindowBench &bench, int argc, char **argv);

// window_bench_map.cpp
int mapDirWindowMode(WindowBench &bench, int argc, char **argv);
int mapTreeWindowMode(WindowBench &bench, int argc, char **argv);

// window_bench_pagelist.cpp
int pagelistWindowMode(WindowBench &bench, int argc, char **argv);

// window_bench_preview.cpp: Preview Replacement over a tree, with when its
// first file was painted and the process's peak memory.
int previewTreeWindowMode(WindowBench &bench, int argc, char **argv);
