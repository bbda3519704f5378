#include "bench/window_bench.h"

#include "platform/ui/file_choosers.h"
#include "tools/frm_tracewise.h"
#include "tools/held_map_view.h"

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
// its pattern typed, its scope clicked and Map clicked; --out FILE then saves
// the map through Save As as the run left it, and FILE.box once the box has
// taken it. Besides the run's seconds, what the user feels after it: a scroll
// to the middle and to the end of the map as the run left it; the box taking
// the map (at the user's first focus, key or click in it); the same scroll in
// the box, and a Find of the map's last line.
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

    // Scrolls a box to the middle and to the end, as the user would.
    const auto scrollThrough = [](QAbstractScrollArea *box) {
        QElapsedTimer scrolling;
        scrolling.start();
        QScrollBar *bar = box->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QApplication::processEvents();
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        return secondsOf(scrolling);
    };
    // Saves the map through Save As; false when the window reported a failure.
    const auto saveAs = [&](const QString &path) {
        const qsizetype shown = bench.dialogs.shown.size();
        bench.dialogs.saveAnswers = QStringList{path};
        window->mnuSaveAs->trigger();
        if (bench.dialogs.shown.size() > shown + 1) {
            std::fprintf(stderr, "%s\n", qPrintable(bench.dialogs.shown.last().text));
            return false;
        }
        return true;
    };

    // After the run the map shows in the box's place, held as bytes; Save As
    // writes it from there, the box takes it when the user turns to it.
    auto *const held = window->findChild<HeldMapView *>();
    const double heldScrollSeconds = held->isVisible() ? scrollThrough(held) : 0.0;
    int code = 0;
    if (argc == 4 && !saveAs(QString::fromLocal8Bit(argv[3])))
        code = 1;
    timer.restart();
    window->takeMapIntoBox();
    const double takeSeconds = secondsOf(timer);

    const double scrollSeconds = scrollThrough(window->txtMap);
    QStringList lines = window->txtMap->toPlainText().split(u'\n', Qt::SkipEmptyParts);
    const QString needle = lines.isEmpty() ? QString() : lines.last();
    lines.clear();
    bench.dialogs.inputAnswers = QStringList{needle};
    timer.restart();
    window->mnuFind->trigger();
    QApplication::processEvents();
    const double findSeconds = secondsOf(timer);

    if (argc == 4 && !saveAs(QString::fromLocal8Bit(argv[3]) + QStringLiteral(".box")))
        code = 1;
    std::printf("{\"searched\":%lld,\"with_links\":%lld,\"links\":%lld,\"seconds\":%.6f,"
                "\"cpu\":%.6f,\"held_scroll_seconds\":%.6f,\"take_seconds\":%.6f,"
                "\"scroll_seconds\":%.6f,\"find_seconds\":%.6f,\"find_pos\":%lld}\n",
                static_cast<long long>(bench.state.MapFilesSearched),
                static_cast<long long>(bench.state.MapFilesWithLinks),
                static_cast<long long>(bench.state.MapLinksFound), seconds, cpu, heldScrollSeconds,
                takeSeconds, scrollSeconds, findSeconds,
                static_cast<long long>(bench.state.MapFindPos));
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
