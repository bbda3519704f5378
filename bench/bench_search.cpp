// orvane-bench search-dir|search-tree DIR PATTERN TEXT [--not] [--nocase] [--list FILE]
//
// Runs the search as the window does, without the window, and prints one JSON
// line: files searched, files taken, seconds. --list writes the taken files'
// full paths, one a line, in the order the selection would get them.

#include "bench/bench_commands.h"

#include "engine/search.h"
#include "platform/posix_file_services.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Gathers each taken file's full path in the order the search reports it and ignores the progress
// and empty-pattern calls. dir already ends in the separator, as benchDirectory gives it, so plain
// concatenation is enough.
class Collector : public engine::SearchListener
{
public:
    std::vector<std::string> paths;
    void searching(const std::string &) override {}
    void taken(const std::string &dir, const std::string &name) override
    {
        paths.push_back(dir + name);
    }
    void emptyPattern() override {}
};

int searchCommand(int argc, char **argv, bool tree)
{
    // DIR PATTERN TEXT are required. The request starts with both flags true, and --not or
    // --nocase after TEXT turns the matching one off.
    if (argc < 3)
        return 2;
    const std::string dir = benchDirectory(argv[0]);
    engine::SearchRequest request{argv[1], argv[2], true, true};
    const char *listFile = nullptr;
    // Any other argument, or --list with no file after it, returns 2. A repeated --list keeps the
    // last file given.
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--not") == 0)
            request.containing = false;
        else if (std::strcmp(argv[i], "--nocase") == 0)
            request.caseSensitive = false;
        else if (std::strcmp(argv[i], "--list") == 0 && i + 1 < argc)
            listFile = argv[++i];
        else
            return 2;
    }

    platform::PosixFileServices files;
    Collector collector;
    engine::SearchTally tally;
    // Processor time and wall time cover only the search runs, not building or writing the list.
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    engine::SearchInDirectory(files, dir, request, collector, tally);
    if (tree)
        engine::SearchTree(files, dir, request, collector, tally);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;

    // Each file that could not be searched is printed as path: reason.
    for (const engine::SearchFailure &failure : tally.failures)
        std::fprintf(stderr, "%s: %s\n", failure.path.c_str(), failure.reason.c_str());
    // When the list cannot be written, the command returns 1 before the JSON line is printed,
    // unlike map's --out.
    if (listFile) {
        std::string list;
        for (const std::string &path : collector.paths)
            list.append(path).push_back('\n');
        std::string error;
        if (!files.writeFile(listFile, list, error)) {
            std::fprintf(stderr, "%s: %s\n", listFile, error.c_str());
            return 1;
        }
    }
    std::printf("{\"searched\":%lld,\"taken\":%lld,\"failed\":%zu,\"seconds\":%.6f,"
                "\"cpu\":%.6f}\n",
                static_cast<long long>(tally.filesDone), static_cast<long long>(tally.hitCount),
                tally.failures.size(), seconds.count(), cpu);
    // The exit code is 1 whenever any file failed, even if the list was written.
    return tally.failures.empty() ? 0 : 1;
}

} // namespace

int searchDirCommand(int argc, char **argv)
{
    return searchCommand(argc, argv, false);
}
int searchTreeCommand(int argc, char **argv)
{
    return searchCommand(argc, argv, true);
}
