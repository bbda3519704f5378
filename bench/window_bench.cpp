// orvane-window-bench: the runs of orvane-bench, made through the windows
// offscreen with scripted dialogs, to time what the windows add to the
// engine. Not part of the product.
#include "bench/window_bench.h"

#include "platform/ui/busy.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

struct Mode
{
    const char *name;
    const char *arguments;
    WindowBenchMode run;
};

const Mode modes[] = {
    {"replace-dir", "DIR PATTERN OLD NEW", replaceDirWindowMode},
    {"replace-tree", "DIR PATTERN OLD NEW", replaceTreeWindowMode},
    {"replace-files", "OLD NEW FILE...", replaceFilesWindowMode},
    {"search-dir", "DIR PATTERN TEXT [--not] [--nocase] [--list FILE]", searchDirWindowMode},
    {"search-tree", "DIR PATTERN TEXT [--not] [--nocase] [--list FILE]", searchTreeWindowMode},
    {"map-dir", "DIR PATTERN [--out FILE]", mapDirWindowMode},
    {"map-tree", "DIR PATTERN [--out FILE]", mapTreeWindowMode},
    {"pagelist", "DIR PATTERN TITLE NAME", pagelistWindowMode},
    {"preview-tree", "DIR PATTERN OLD NEW", previewTreeWindowMode},
};

int usage()
{
    std::fputs("usage:\n", stderr);
    for (const Mode &mode : modes)
        std::fprintf(stderr, "  orvane-window-bench %s %s\n", mode.name, mode.arguments);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Mode *chosen = nullptr;
    for (const Mode &mode : modes)
        if (argc >= 2 && std::strcmp(argv[1], mode.name) == 0)
            chosen = &mode;
    if (!chosen)
        return usage();
    WindowBench bench;
    // ORVANE_BENCH_STOP_AFTER=SECONDS presses Escape in the busy window that
    // long after the start, and tells on stderr how long the window took from
    // the key to its summary, shown once it is idle.
    QElapsedTimer sinceKey;
    double stopSeconds = -1;
    bench.dialogs.onMessage = [&](const testsupport::ScriptedDialogs::Shown &) {
        if (sinceKey.isValid() && stopSeconds < 0)
            stopSeconds = static_cast<double>(sinceKey.nsecsElapsed()) / 1e9;
    };
    const double stopAfter = qEnvironmentVariable("ORVANE_BENCH_STOP_AFTER").toDouble();
    if (stopAfter > 0)
        QTimer::singleShot(static_cast<int>(stopAfter * 1000), [&sinceKey] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (!platform::BusyCursor::isBusy(window))
                    continue;
                sinceKey.start();
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(window, &escape);
            }
        });
    const int code = chosen->run(bench, argc - 2, argv + 2);
    if (sinceKey.isValid())
        std::fprintf(stderr, "{\"stop_to_idle_seconds\":%.3f}\n", stopSeconds);
    return code == 2 ? usage() : code;
}
