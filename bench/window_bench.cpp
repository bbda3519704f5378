// orvane-window-bench: the runs of orvane-bench, made through the windows
// offscreen with scripted dialogs, to time what the windows add to the
// engine. Not part of the product.
#include "bench/window_bench.h"

#include <QApplication>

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
    const int code = chosen->run(bench, argc - 2, argv + 2);
    return code == 2 ? usage() : code;
}
