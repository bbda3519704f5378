#include "bench/window_bench.h"

#include "platform/file_choosers.h"
#include "tools/frm_tracewise.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

double secondsOf(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// map-dir|map-tree DIR PATTERN [--out FILE]: the link mapper opened on DIR,
// its pattern typed, its scope clicked and Map clicked; --out then saves the
// map through Save As. Besides the run's seconds, what the user feels after
// it with the whole map in the box: a scroll to the middle and to the end,
// and a Find of the map's last line.
int mapRun(WindowBench &bench, int argc, char **argv, bool tree)
{
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--out") == 0))
        return 2;
    const std::string directory = argv[0];
    const auto window =
        std::make_unique<frmTracewise>(bench.state, bench.dialogs, bench.files, directory);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    window->txtExtension->setText(QString::fromLocal8Bit(argv[1]));
    (tree ? window->optTree : window->optDirectory)->click();
    QApplication::processEvents();

    const std::clock_t cpuStart = std::clock();
    QElapsedTimer timer;
    timer.start();
    window->cmdMap->click();
    const double seconds = secondsOf(timer);
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;

    timer.restart();
    QScrollBar *bar = window->txtMap->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const double scrollSeconds = secondsOf(timer);

    QStringList lines = window->txtMap->toPlainText().split(u'\n', Qt::SkipEmptyParts);
    const QString needle = lines.isEmpty() ? QString() : lines.last();
    lines.clear();
    bench.dialogs.inputAnswers = QStringList{needle};
    timer.restart();
    window->mnuFind->trigger();
    QApplication::processEvents();
    const double findSeconds = secondsOf(timer);

    int code = 0;
    if (argc == 4) {
        const qsizetype shown = bench.dialogs.shown.size();
        bench.dialogs.saveAnswers = QStringList{QString::fromLocal8Bit(argv[3])};
        window->mnuSaveAs->trigger();
        if (bench.dialogs.shown.size() > shown + 1) {
            std::fprintf(stderr, "%s\n", qPrintable(bench.dialogs.shown.last().text));
            code = 1;
        }
    }
    std::printf("{\"searched\":%lld,\"with_links\":%lld,\"links\":%lld,\"seconds\":%.6f,"
                "\"cpu\":%.6f,\"scroll_seconds\":%.6f,\"find_seconds\":%.6f,\"find_pos\":%lld}\n",
                static_cast<long long>(bench.state.MapFilesSearched),
                static_cast<long long>(bench.state.MapFilesWithLinks),
                static_cast<long long>(bench.state.MapLinksFound), seconds, cpu, scrollSeconds,
                findSeconds, static_cast<long long>(bench.state.MapFindPos));
    return code;
}

} // namespace

int mapDirWindowMode(WindowBench &bench, int argc, char **argv)
{
    return mapRun(bench, argc, argv, false);
}

int mapTreeWindowMode(WindowBench &bench, int argc, char **argv)
{
    return mapRun(bench, argc, argv, true);
}
