// orvane-bench: the engine's runs without any window, for timing against
// other tools. Not part of the product.
#include "bench/bench_commands.h"

#include <cstdio>
#include <cstring>

namespace {

struct Command
{
    const char *name;
    const char *arguments;
    BenchCommand run;
};

const Command commands[] = {
    {"replace-dir", "DIR PATTERN OLD NEW", replaceDirCommand},
    {"replace-tree", "DIR PATTERN OLD NEW", replaceTreeCommand},
    {"replace-files", "OLD NEW FILE...", replaceFilesCommand},
    {"replace-tree-undoable", "DIR PATTERN OLD NEW", replaceTreeUndoableCommand},
    {"undo", "", undoCommand},
    {"search-dir", "DIR PATTERN TEXT [--not] [--nocase] [--list FILE]", searchDirCommand},
    {"search-tree", "DIR PATTERN TEXT [--not] [--nocase] [--list FILE]", searchTreeCommand},
    {"map-dir", "DIR PATTERN [--out FILE]", mapDirCommand},
    {"map-tree", "DIR PATTERN [--out FILE]", mapTreeCommand},
};

int usage()
{
    std::fputs("usage:\n", stderr);
    for (const Command &command : commands)
        std::fprintf(stderr, "  orvane-bench %s %s\n", command.name, command.arguments);
    return 2;
}

} // namespace

std::string benchDirectory(const char *argument)
{
    std::string directory = argument;
    if (directory.empty() || directory.back() != '/')
        directory.push_back('/');
    return directory;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    for (const Command &command : commands) {
        if (std::strcmp(argv[1], command.name) == 0) {
            const int code = command.run(argc - 2, argv + 2);
            return code == 2 ? usage() : code;
        }
    }
    return usage();
}
