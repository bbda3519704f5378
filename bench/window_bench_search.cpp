#include "bench/window_bench.h"

#include "main/form1.h"
#include "platform/ui/file_choosers.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// search-dir|search-tree DIR PATTERN TEXT [--not] [--nocase] [--list FILE]:
// Search mode entered from the menu, the options clicked, the run button
// clicked; the JSON line of orvane-bench, with the seconds of the click alone.
// --list writes the selection's full paths, one a line.
int searchRun(WindowBench &bench, int argc, char **argv, bool tree)
{
    if (argc < 3)
        return 2;
    bool containing = true;
    bool caseSensitive = true;
    const char *listFile = nullptr;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--not") == 0)
            containing = false;
        else if (std::strcmp(argv[i], "--nocase") == 0)
            caseSensitive = false;
        else if (std::strcmp(argv[i], "--list") == 0 && i + 1 < argc)
            listFile = argv[++i];
        else
            return 2;
    }
    Form1 &form = bench.windows.form1();
    form.show();
    form.dirList->setPath(argv[0]);
    (tree ? form.mniTreesir : form.mnuDirsir)->trigger();
    if (!containing)
        form.optNCont->click();
    if (!caseSensitive)
        form.chkCase->click();
    form.txtExt->setText(QString::fromLocal8Bit(argv[1]));
    form.txtOld->setText(QString::fromLocal8Bit(argv[2]));
    // A user clicks a window that has been on the screen for a while: its
    // first paint, fonts loaded, is not part of the run.
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    QCoreApplication::processEvents();

    const std::clock_t cpuStart = std::clock();
    QElapsedTimer timer;
    timer.start();
    form.cmdReplace->click();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;

    const QList<testsupport::ScriptedDialogs::Shown> messages = bench.dialogs.messages();
    // A second box lists the files that could not be read.
    const bool failed = messages.size() > 1;
    if (failed)
        std::fprintf(stderr, "%s\n", qPrintable(messages.last().text));
    if (listFile) {
        // Slots 1..SelectedCount; slot 0 is never used.
        std::string list;
        for (long long i = 1; i <= bench.state.SelectedCount; ++i)
            list.append(bench.state.SelectedFiles[static_cast<std::size_t>(i)]).push_back('\n');
        std::string error;
        if (!bench.files.writeFile(listFile, list, error)) {
            std::fprintf(stderr, "%s: %s\n", listFile, error.c_str());
            return 1;
        }
    }
    std::printf("{\"searched\":%lld,\"taken\":%lld,\"selected\":%lld,\"seconds\":%.6f,"
                "\"cpu\":%.6f}\n",
                static_cast<long long>(bench.state.FilesDone),
                static_cast<long long>(bench.state.HitCount),
                static_cast<long long>(bench.state.SelectedCount), seconds, cpu);
    return failed ? 1 : 0;
}

} // namespace

int searchDirWindowMode(WindowBench &bench, int argc, char **argv)
{
    return searchRun(bench, argc, argv, false);
}

int searchTreeWindowMode(WindowBench &bench, int argc, char **argv)
{
    return searchRun(bench, argc, argv, true);
}
