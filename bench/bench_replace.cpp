/*
 * Runs the replace commands and the undo command of orvane-bench straight on the engine and times
 * each with the steady clock. The directory and tree commands share replaceInDirectory, which can
 * open an undo journal before the run so that the run keeps originals in it. The file-list command
 * goes through ReplaceSelected, and undo asks the undo store to restore all it holds. Each command
 * prints its problems on stderr and one JSON line on stdout. It returns 2 for a wrong argument
 * count and 1 when any file failed.
 */
#include "bench/bench_commands.h"

#include "engine/replace.h"
#include "engine/undo_run.h"
#include "platform/posix_file_services.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int finish(const engine::ReplaceReport &report, Clock::time_point started)
{
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Failed and skipped files are named only on stderr; the JSON line gives just their counts.
    for (const engine::FileProblem &problem : report.failed)
        std::fprintf(stderr, "failed: %s (%s)\n", problem.path.c_str(), problem.reason.c_str());
    for (const std::string &path : report.skipped)
        std::fprintf(stderr, "skipped: %s\n", path.c_str());
    std::printf("{\"files\":%lld,\"hits\":%lld,\"failed\":%zu,\"skipped\":%zu,\"seconds\":%.6f}\n",
                static_cast<long long>(report.filesDone), static_cast<long long>(report.hits),
                report.failed.size(), report.skipped.size(), seconds);
    // Skipped files alone never make the exit code 1; only failures do.
    return report.failed.empty() ? 0 : 1;
}

// Prints what the window would have asked about.
class BenchListener : public engine::ReplaceListener
{
public:
    void fileReached(const std::string &) override {}
    void patternMissing(const std::string &directory) override
    {
        std::fprintf(stderr, "no pattern for %s\n", directory.c_str());
    }
};

int replaceInDirectory(int argc, char **argv, bool tree, bool undoable = false)
{
    // The arguments are DIR PATTERN OLD NEW: argv[1] is the pattern, and argv[2] and argv[3] are
    // the old and new texts.
    if (argc != 4)
        return 2;
    const std::string directory = benchDirectory(argv[0]);
    platform::PosixFileServices files;
    BenchListener listener;
    // The clock starts before the journal is opened, so opening it counts in the seconds.
    const Clock::time_point started = Clock::now();
    std::unique_ptr<engine::UndoJournal> journal;
    if (undoable) {
        std::string error;
        // The journal is started with the old text, the new text and the directory. If the store
        // cannot start one, the command returns 1 before any replace run is made.
        journal = files.undoStore()->startJournal({argv[2], argv[3], directory}, error);
        if (!journal) {
            std::fprintf(stderr, "no undo: %s\n", error.c_str());
            return 1;
        }
    }
    engine::ReplaceRun run(files, argv[2], argv[3], &listener);
    // This is called before the run methods, so the journal is in place for every file the run
    // reaches.
    if (journal)
        run.keepOriginals(*journal);
    run.ReplaceInDirectory(directory, argv[1]);
    if (tree)
        run.ReplaceTree(directory, argv[1]);
    return finish(run.report(), started);
}

} // namespace

int replaceDirCommand(int argc, char **argv)
{
    return replaceInDirectory(argc, argv, false);
}

int replaceTreeCommand(int argc, char **argv)
{
    return replaceInDirectory(argc, argv, true);
}

int replaceTreeUndoableCommand(int argc, char **argv)
{
    return replaceInDirectory(argc, argv, true, true);
}

int undoCommand(int argc, char **)
{
    // undo takes no arguments at all; any argument returns 2.
    if (argc != 0)
        return 2;
    platform::PosixFileServices files;
    const Clock::time_point started = Clock::now();
    // Files changed since the run are only listed, and the exit code becomes 1 only for failures.
    const engine::UndoReport report = engine::UndoRun(*files.undoStore()).restoreAll();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    for (const std::string &path : report.changedSince)
        std::fprintf(stderr, "changed since: %s\n", path.c_str());
    for (const engine::FileProblem &problem : report.failed)
        std::fprintf(stderr, "failed: %s (%s)\n", problem.path.c_str(), problem.reason.c_str());
    std::printf("{\"restored\":%lld,\"changed\":%zu,\"failed\":%zu,\"seconds\":%.6f}\n",
                static_cast<long long>(report.restored), report.changedSince.size(),
                report.failed.size(), seconds);
    return report.failed.empty() ? 0 : 1;
}

int replaceFilesCommand(int argc, char **argv)
{
    // The arguments are OLD NEW and then the files. With nothing after OLD NEW, argc is 2 and the
    // run gets an empty list.
    if (argc < 2)
        return 2;
    const std::vector<std::string> paths(argv + 2, argv + argc);
    platform::PosixFileServices files;
    BenchListener listener;
    const Clock::time_point started = Clock::now();
    engine::ReplaceRun run(files, argv[0], argv[1], &listener);
    run.ReplaceSelected(paths);
    return finish(run.report(), started);
}
