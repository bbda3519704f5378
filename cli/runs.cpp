// The command line's runs: each makes the engine calls its window makes, in
// the same order, so counts, skips and failures are the window's, and prints
// what the window would have shown.
#include "cli/runs.h"

#include "cli/counted_files.h"
#include "cli/json_bytes.h"
#include "cli/progress_line.h"
#include "cli/stop_signal.h"
#include "engine/jobs/check_job.h"
#include "engine/jobs/replace_job.h"
#include "engine/jobs/review_job.h"
#include "engine/jobs/scan_jobs.h"
#include "engine/jobs/undo_job.h"
#include "engine/links/link_extraction.h"
#include "engine/links/link_page.h"
#include "engine/runs/replace.h"
#include "engine/runs/search.h"
#include "engine/text/line_changes.h"
#include "engine/undo/undo_run.h"
#include "platform/fs/posix_file_services.h"
#include "platform/fs/posix_undo_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

namespace {

using Json = nlohmann::json;

// Times the engine part of a run into the tally.
class Stopwatch
{
public:
    // The start of both clocks is taken by the member initializers when the watch is built, so a
    // run times everything from this construction up to stop(). Each run builds it just before the
    // engine call, so the parsing before that is not counted.
    explicit Stopwatch(Tally &tally)
        : m_tally(tally)
    {
    }
    // Writes both figures into the tally once the engine work is done. Each run calls it before
    // printing, so the time spent on the summary is not counted. std::clock counts the processor
    // time of the whole process, which on POSIX covers all its threads, so cpuSeconds can be
    // larger than seconds when several workers read at once.
    void stop()
    {
        m_tally.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count();
        m_tally.cpuSeconds = static_cast<double>(std::clock() - m_cpu) / CLOCKS_PER_SEC;
    }

private:
    // The tally is held by reference, so it must outlive the watch; in every run both are alive
    // for the whole function.
    Tally &m_tally;
    // Declared after m_tally, so both clocks are read in declaration order as the constructor
    // runs, wall time first.
    std::chrono::steady_clock::time_point m_wall = std::chrono::steady_clock::now();
    std::clock_t m_cpu = std::clock();
};

// Writes the bytes exactly as they are, with no formatting and no added terminator, so a name
// holding '%' or a NUL byte reaches the stream unchanged.
void write(std::FILE *stream, std::string_view bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

// A problem with one path, as other tools of the system put it.
void reportProblem(const Output &output, std::string_view path, std::string_view reason)
{
    // The line reads "orvane-cli: PATH: REASON". For example, a path "a.html" and the reason
    // "Permission denied" give "orvane-cli: a.html: Permission denied" on err.
    write(output.err, "orvane-cli: ");
    write(output.err, path);
    write(output.err, ": ");
    write(output.err, reason);
    write(output.err, "\n");
}

} // namespace

// A recovery is reported in the same form as any other problem with a path, using its path and
// what happened to it.
void reportRecovery(const Output &output, const engine::FileRecovery &recovery)
{
    reportProblem(output, recovery.path, recovery.what);
}

namespace {

// Every name and text goes in through bytesJson, so nothing is lost here;
// the replacing handler only keeps a string that slipped past it printable.
void printJson(const Output &output, Json object)
{
    // Every JSON object carries the format version, added after the caller's keys. An indent of -1
    // dumps the object on a single line, and ensure_ascii false keeps UTF-8 as it is. As a result,
    // each run prints exactly one object on one line of out.
    object["version"] = jsonFormatVersion;
    write(output.out, object.dump(-1, ' ', false, Json::error_handler_t::replace));
    write(output.out, "\n");
}

// Works for any container whose items have path and reason members. An empty container gives []
// rather than null, so a script can always iterate the list.
template <typename Problems> Json problemsJson(const Problems &problems)
{
    Json list = Json::array();
    for (const auto &problem : problems)
        list.push_back({{"path", bytesJson(problem.path)}, {"reason", bytesJson(problem.reason)}});
    return list;
}

// The first line of a stopped run's summary, as the window gives it. The
// run was cut short: the status tells the signal.
void reportStopped(const Output &output, std::FILE *stream, long long files)
{
    // Marked first, so that a quiet or JSON run is still known to be cut short, even though it
    // prints nothing here. One file gives "Stopped after 1 file."; any other count uses "files".
    noteCutShort();
    if (!output.quiet && !output.json)
        std::fprintf(stream,
                     files == 1 ? "Stopped after %lld file.\n" : "Stopped after %lld files.\n",
                     files);
}

// Rounds up to whole mebibytes by adding 2^20 - 1 before the shift. For example, 1 byte gives 1,
// 1048576 gives 1, 1048577 gives 2, and 0 gives 0.
std::string megabytes(std::uint64_t bytes)
{
    return std::to_string((bytes + (1 << 20) - 1) >> 20);
}

// Tells why the originals cannot be kept: a script is not asked, so it must
// say --no-undo to go on without.
bool refuseWithoutUndo(const Output &output, const engine::jobs::UndoRefusal &refusal)
{
    // The reason is picked by overBudget(). For example, a copyBytes of 3145728 and a budget of
    // 2097152 give "keeping the originals for undo would copy 3 MB, more than the 2 MB set aside
    // for it". A budget of 0 gives the no-room wording instead. Otherwise the error from keeping
    // the originals is given after a fixed prefix.
    const std::string reason =
        refusal.overBudget()
            ? "keeping the originals for undo would copy " + megabytes(refusal.copyBytes) +
                  " MB, " +
                  (refusal.budget == 0
                       ? std::string("and the undo folder has no room (or cannot be made)")
                       : "more than the " + megabytes(refusal.budget) + " MB set aside for it")
            : "the originals cannot be kept for undo: " + refusal.error;
    // The command's name comes first, as in reportProblem, but there is no path here: the refusal
    // is about the whole run.
    write(output.err, "orvane-cli replace: ");
    write(output.err, reason);
    write(output.err, "; nothing was replaced. Add --no-undo to replace without a way back.\n");
    // Always false: as the refusal callback handed to prepare in runReplace, it answers no every
    // time. runReplace returns 1 when prepare fails.
    return false;
}

// Only a Scope::Files run uses files. A directory scope walks into subdirectories only for
// Scope::Tree. The default empty list serves the runs that never pick files.
engine::RunScope runScope(Scope scope, const std::string &directory, const std::string &pattern,
                          const std::vector<std::string> &files = {})
{
    if (scope == Scope::Files)
        return engine::RunScope::ofFiles(files);
    return engine::RunScope::ofDirectory(directory, pattern, scope == Scope::Tree);
}

// The directory a diff names its files from, absolute and ending in the
// separator: the run's directory, or the deepest one holding the picked files.
std::string diffBase(const engine::RunScope &scope)
{
    // For a directory run, the base is the same directory that undo names the run by.
    if (scope.kind != engine::RunScope::Kind::Files)
        return engine::jobs::undoDirectory(scope);
    // Each picked file is made absolute and normalized, so that "./a/../b.html" and "b.html" share
    // a prefix. A name that cannot be made absolute is kept as it was typed.
    std::vector<std::string> files;
    for (const std::string &file : scope.files) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(file, error);
        files.push_back(error ? file : absolute.lexically_normal().native());
    }
    // The deepest directory that holds every picked file, as undo names such a run.
    return engine::undoDirectoryOfFiles(files);
}

// path as a diff names it: below base when it lies there, else as given.
std::string pathBelow(const std::string &base, const std::string &path)
{
    // The prefix test requires the path to be strictly longer than base, so a path equal to base
    // itself is given as it was typed. For example, with a base of "/site/" and a working
    // directory of /site, "docs/a.html" becomes "/site/docs/a.html" and then "docs/a.html". An
    // empty base, as when there is no diff, always returns the path unchanged.
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().native();
    if (!error && !base.empty() && absolute.size() > base.size() && absolute.starts_with(base))
        return absolute.substr(base.size());
    return path;
}

// The directory a review's diff names its files from, as replace --diff
// would: the run's directory, by its real path since the store keeps the
// files' real paths (a directory typed through a link has another), else
// the deepest directory holding them all.
std::string reviewBase(const engine::UndoRunInfo &run,
                       const std::vector<engine::jobs::ReviewFile> &files)
{
    // canonical resolves every link and fails when the directory no longer exists; an error sends
    // the run to the fallback below.
    std::error_code error;
    std::string base = std::filesystem::canonical(run.directory, error).native();
    // The trailing '/' makes the prefix test match whole directory names; without it, "/site"
    // would also match "/site2/a.html".
    if (!base.ends_with('/'))
        base.push_back('/');
    // With no files at all, all_of is true and the run's directory is the base.
    const bool allBelow =
        !error && std::all_of(files.begin(), files.end(), [&base](const auto &file) {
            return file.path.size() > base.size() && file.path.starts_with(base);
        });
    if (allBelow)
        return base;
    // Some file lies outside the run's directory, or that directory cannot be resolved, so the
    // base is the deepest directory holding all the stored paths.
    std::vector<std::string> paths;
    for (const engine::jobs::ReviewFile &file : files)
        paths.push_back(file.path);
    return engine::undoDirectoryOfFiles(paths);
}

// The lines as text: lines in another encoding than UTF-8 are decoded from
// it (encoding, as changedLinesInFile gives it).
Json linesJson(const std::vector<engine::ChangedLine> &lines, const engine::TextEncoding &encoding)
{
    // UTF-8 lines go straight to bytesJson. Any other encoding is first decoded into a fresh UTF-8
    // string, so the JSON text is the one the file shows.
    const auto text = [&encoding](const std::string &line) {
        if (encoding.isUtf8())
            return bytesJson(line);
        std::string utf8;
        engine::decodeText(line, encoding, utf8);
        return bytesJson(utf8);
    };
    // Each entry holds the line number with its old and new text. An empty list of lines gives [].
    Json list = Json::array();
    for (const engine::ChangedLine &line : lines)
        list.push_back(
            {{"line", line.number}, {"old", text(line.oldLine)}, {"new", text(line.newLine)}});
    return list;
}

} // namespace

// Makes sure the directory ends in '/', so that it can prefix a name directly. For example, "site"
// becomes "site/" and "site/" stays as it is; an empty string becomes "/".
std::string runDirectory(std::string directory)
{
    if (directory.empty() || directory.back() != '/')
        directory.push_back('/');
    return directory;
}

namespace {

// Picked names that led to a file done under another name, after the
// summary: each file was rewritten once.
void sameFileAgain(const Output &output, const std::vector<std::string> &names)
{
    // Nothing is printed when every picked name led to a file of its own.
    if (names.empty())
        return;
    // A count of one is spelled out in the singular. Any other count is written in digits,
    // followed by the plural wording.
    write(output.out, names.size() == 1
                          ? "1 name led to a file already rewritten under another name, and was "
                            "passed over:\n"
                          : std::to_string(names.size()) +
                                " names led to files already rewritten under other names, and "
                                "were passed over:\n");
    // Each name gets a line of its own, indented two spaces below the heading.
    for (const std::string &name : names) {
        write(output.out, "  ");
        write(output.out, name);
        write(output.out, "\n");
    }
}

} // namespace

// Prepares the job (keeping the originals unless told not to), runs it, and then reports. Problems
// go on err; then one of four summaries is printed: JSON, a diff count, a dry-run list, or the
// count of completed changes. The status is 0 only when no file failed and every recovery settled.
int runReplace(const ReplaceRequest &request, const Output &output, Tally &tally)
{
    // All file access goes through this object, and the reads are spread over as many workers as
    // output.workers allows.
    platform::PosixFileServices disk(output.workers);

    // Moves the progress line on at each file. A missing pattern needs nothing here, because the
    // dispatcher has already refused that case.
    class Progress : public engine::RunListener
    {
    public:
        // The line draws on err only when progress was asked for and quiet was not, so out carries
        // nothing but results.
        explicit Progress(const Output &output)
            : line(output.err, output.progress && !output.quiet)
        {
        }
        void fileReached(const std::string &path) override { line.show(path); }
        // The dispatcher refuses an empty pattern before any run.
        void patternMissing(const std::string &) override {}
        ProgressLine line;
    };
    // This is the listener handed to job.run below; its line is read again afterwards to clear it.
    StoppedBySignal<Progress> progress(output);
    // Counts the files that the walk finds, so the progress line can show done/found while the
    // tree is still being listed.
    CountedFiles counted(disk);
    // Picked files are all known before the run starts, so their count is a constant. For a
    // directory walk, the count grows as counted lists the directories.
    if (request.scope == Scope::Files)
        progress.line.countFound(
            [count = static_cast<std::int64_t>(request.files.size())] { return count; });
    else
        progress.line.countFound([&counted] { return counted.found(); });

    // Started before the job is built, so keeping the originals for undo during prepare is timed
    // along with the rewriting.
    Stopwatch watch(tally);
    // Every request field is passed through as it is; output.json and request.diff let the job
    // know whether per-file line details will be asked for.
    engine::jobs::ReplaceJob job(
        counted, {runScope(request.scope, request.directory, request.pattern, request.files),
                  request.oldText, request.newText, request.keepForUndo, request.dryRun,
                  request.assumedEncoding, output.json, request.diff});
    // prepare consults the callback when the originals cannot be kept; with refuseWithoutUndo, a
    // failed prepare ends the run with status 1 before any file is touched.
    if (!job.prepare([&output](const auto &refusal) { return refuseWithoutUndo(output, refusal); }))
        return 1;
    // A diff, or the changed lines, of each file the dry run would rewrite,
    // as it finds it: the file is read again, and nothing of it is kept.
    const std::string base = request.diff ? diffBase(job.request().scope) : std::string();
    // One entry is added per call of wouldRewrite, in call order. The JSON below pairs these
    // entries with outcome.wouldRewrite by index, and a file with no entry gets [].
    std::vector<Json> fileLines;
    // Declared outside the callback, so both strings keep their capacity from one file to the next
    // instead of allocating for each file.
    std::string before, after;
    // Called for each file the dry run would rewrite, with the change the run computed. The file
    // is read again from disk.
    const auto wouldRewrite = [&](const engine::jobs::FileChange &change) {
        std::string error;
        // When the read fails, the problem is reported and before is emptied, so the diff or line
        // list treats the file as empty instead of using the previous file's bytes.
        if (!disk.readFile(change.path, before, error)) {
            reportProblem(output, change.path, error);
            before.clear();
        }
        if (request.diff) {
            // The bytes the run would write, in the file's own encoding.
            after.assign(before, 0, std::min<std::size_t>(before.size(), change.keptBytes));
            after.append(change.newTail);
            // The diff goes out as soon as the file is reached, named below the base, so a long
            // run streams its diff.
            write(output.out, engine::unifiedDiff(before, after, pathBelow(base, change.path)));
        } else {
            // Filled in by changedLinesInFile with the encoding it found, so that linesJson can
            // decode the lines.
            engine::TextEncoding encoding;
            const std::vector<engine::ChangedLine> lines = engine::changedLinesInFile(
                before, engine::isPageName(change.path), request.assumedEncoding, request.oldText,
                request.newText, &encoding);
            fileLines.push_back(linesJson(lines, encoding));
        }
    };
    // The per-file callback, and the second read it costs, happen only in a dry run that prints a
    // diff or JSON. Every other run passes no callback.
    const bool withLines = request.dryRun && (request.diff || output.json);
    const engine::jobs::ReplaceOutcome outcome =
        withLines ? job.run(&progress, wouldRewrite) : job.run(&progress);
    // Stopped before any reporting, so printing the summary is not counted in the tally's times.
    watch.stop();
    // Cleared before anything else is printed, so the first problem line does not land on top of
    // the progress text.
    progress.line.clear();

    const engine::ReplaceReport &report = outcome.report;
    // Failed and skipped files are counted by how many are listed; the changes are counted as
    // hits.
    tally.files = report.filesDone;
    tally.hits = report.hits;
    tally.failed = report.failed.size();
    tally.skipped = report.skipped.size();
    // Recoveries come first on err, then the failures, then the skipped files, each one a line.
    for (const engine::FileRecovery &recovery : report.recovered)
        reportRecovery(output, recovery);
    for (const engine::FileFailure &problem : report.failed)
        reportProblem(output, problem.path, problem.reason);
    std::vector<std::string> skipped;
    // A skipped file is one holding a NUL byte. It is named on err with that reason, and its path
    // is kept for the JSON "skipped" list.
    for (const engine::FileFailure &file : report.skipped) {
        reportProblem(output, file.path, "holds a NUL byte, skipped");
        skipped.push_back(file.path);
    }

    // The count includes every file handled, whatever became of it. For example, 10 done, 2 failed
    // and 1 skipped give "Stopped after 13 files."
    if (report.stopped)
        reportStopped(output, output.out,
                      report.filesDone +
                          static_cast<long long>(report.failed.size() + report.skipped.size()));
    // The same keys are present in every replace object; only the list of files changes between a
    // dry run and a real one.
    if (output.json) {
        Json object = {
            {"command", "replace"},          {"dry_run", request.dryRun},
            {"stopped", report.stopped},     {"files", report.filesDone},
            {"hits", report.hits},           {"failed", problemsJson(report.failed)},
            {"skipped", bytesJson(skipped)}, {"passed_over", bytesJson(report.sameFileAgain)}};
        // In a dry run, each file it would rewrite takes its lines from fileLines, moved out
        // rather than copied.
        if (request.dryRun) {
            Json changes = Json::array();
            for (std::size_t index = 0; index < outcome.wouldRewrite.size(); ++index) {
                const engine::jobs::FileChange &change = outcome.wouldRewrite[index];
                changes.push_back({{"path", bytesJson(change.path)},
                                   {"hits", change.hits},
                                   {"encoding", change.encoding},
                                   {"lines", index < fileLines.size() ? std::move(fileLines[index])
                                                                      : Json::array()}});
            }
            object["would_rewrite"] = std::move(changes);
        } else {
            Json changes = Json::array();
            for (const engine::jobs::FileChange &change : outcome.rewritten)
                changes.push_back({{"path", bytesJson(change.path)},
                                   {"hits", change.hits},
                                   {"encoding", change.encoding}});
            object["rewritten"] = std::move(changes);
        }
        printJson(output, std::move(object));
    } else if (request.diff) {
        // The diff is the result on out; the count goes beside it.
        if (!output.quiet)
            std::fprintf(output.err,
                         "Diff only, nothing written: %lld change(s) in %lld files; %zu files "
                         "would be rewritten.\n",
                         static_cast<long long>(report.hits),
                         static_cast<long long>(report.filesDone), outcome.wouldRewrite.size());
    } else if (request.dryRun) {
        // One line per file, printed even when quiet, because these lines are the result; quiet
        // drops only the summary.
        for (const engine::jobs::FileChange &change : outcome.wouldRewrite) {
            write(output.out, "would rewrite ");
            write(output.out, change.path);
            std::fprintf(output.out, " (%lld change(s), %s)\n", static_cast<long long>(change.hits),
                         change.encoding.c_str());
        }
        if (!output.quiet) {
            std::fprintf(output.out,
                         "Dry run, nothing written: %lld change(s) in %lld files; %zu files "
                         "would be rewritten.\n",
                         static_cast<long long>(report.hits),
                         static_cast<long long>(report.filesDone), outcome.wouldRewrite.size());
            sameFileAgain(output, report.sameFileAgain);
        }
    } else if (!output.quiet) {
        // The first line of the window's summary.
        std::fprintf(output.out, "%lld change(s) in %lld files completed.\n",
                     static_cast<long long>(report.hits), static_cast<long long>(report.filesDone));
        sameFileAgain(output, report.sameFileAgain);
    }
    // A recovery that failed leaves a file unsettled, and that alone makes the status 1.
    const bool settledAll =
        std::none_of(report.recovered.begin(), report.recovered.end(),
                     [](const engine::FileRecovery &recovery) { return recovery.failed; });
    // Skipped files and names passed over as the same file do not change the status; only failures
    // and unsettled recoveries do.
    return report.failed.empty() && settledAll ? 0 : 1;
}

// Streams each file taken while the engine searches, reports unreadable files on err, and then
// gives the summary: a JSON object on out, or the window's message on err. The status is 1 on any
// failure, and also on no match when quiet.
int runSearch(const SearchRequest &request, const Output &output, Tally &tally)
{
    platform::PosixFileServices files(output.workers);

    // Files taken are printed as they come, so a pipe gets them early.
    class Taken : public engine::SearchListener
    {
    public:
        // A NUL separator lets names that contain newlines be told apart by the tool reading the
        // list.
        Taken(const Output &output, bool nulSeparated)
            : line(output.err, output.progress && !output.quiet)
            , m_output(output)
            , m_separator(nulSeparated ? '\0' : '\n')
        {
        }
        void fileReached(const std::string &path) override { line.show(path); }
        // In JSON, the path is only collected, since the object is printed whole at the end.
        // Otherwise, the progress line is erased before writing, so the path starts at the
        // beginning of the line. dir and name are written with nothing between them, so dir
        // carries its own separator.
        void taken(const std::string &dir, const std::string &name) override
        {
            if (m_output.json) {
                paths.push_back(dir + name);
                return;
            }
            line.clear();
            write(m_output.out, dir);
            write(m_output.out, name);
            std::fputc(m_separator, m_output.out);
        }

        ProgressLine line;
        std::vector<std::string> paths;

    private:
        const Output &m_output;
        char m_separator;
    };
    // The listener given to the search; its paths and line are read again after the run.
    StoppedBySignal<Taken> taken(output, request.nulSeparated);
    CountedFiles counted(files);
    taken.line.countFound([&counted] { return counted.found(); });

    Stopwatch watch(tally);
    // The search request is built in place; the text, case rule, containing flag and assumed
    // encoding are passed through as they were asked.
    const engine::jobs::SearchOutcome outcome = engine::jobs::runSearch(
        counted,
        {runScope(request.scope, request.directory, request.pattern), request.text,
         request.caseSensitive, request.containing, request.assumedEncoding},
        taken);
    watch.stop();
    const engine::SearchReport &engineTally = outcome.report;
    taken.line.clear();

    // For search, taken is the count of files that met the condition, whether that was containing
    // the text or not containing it.
    tally.searched = engineTally.filesDone;
    tally.taken = engineTally.hitCount;
    tally.failed = engineTally.failed.size();
    // Each unreadable file is named on err, as the search goes on past it.
    for (const engine::FileFailure &failure : engineTally.failed)
        reportProblem(output, failure.path, failure.reason);

    // What was taken before a stop is printed already.
    if (engineTally.stopped)
        reportStopped(output, output.err, engineTally.filesDone);
    // The files key lists every path collected by taken, in the order they were found.
    if (output.json) {
        printJson(output, {{"command", "search"},
                           {"stopped", engineTally.stopped},
                           {"searched", engineTally.filesDone},
                           {"taken", engineTally.hitCount},
                           {"files", bytesJson(taken.paths)},
                           {"failed", problemsJson(engineTally.failed)}});
    } else if (!output.quiet) {
        // The window's result message; the list holds stdout.
        std::fprintf(output.err, "%lld files searched. %lld files %s text.\n",
                     static_cast<long long>(engineTally.filesDone),
                     static_cast<long long>(engineTally.hitCount),
                     request.containing ? "contain" : "do not contain");
    }
    // Quiet, the status also tells whether anything was found, as grep -q's
    // does, so that a script can test it without reading the list.
    if (output.quiet && engineTally.hitCount == 0)
        return 1;
    // With no failures, the status is 0 even when nothing matched, unless quiet was asked.
    return engineTally.failed.empty() ? 0 : 1;
}

// Maps every link to stdout, to a file, or into a JSON list, as each one is found. Files that
// could not be read and a failed write are reported on err. The status is 1 when any file failed
// or the map file could not be committed.
int runMap(const MapRequest &request, const Output &output, Tally &tally)
{
    // The mapper keeps its own record of what it could not read, so the
    // files are read on every worker the disk allows.
    platform::PosixFileServices disk(output.workers);
    // The map goes to stdout only when there is no output file and JSON was not asked. In JSON
    // without a file, it goes into the object instead.
    const bool toStdout = request.outFile.empty() && !output.json;

    // The map as Save As writes it: "path: link" and CR LF a line, and one
    // more CR LF after the last. On stdout it streams; to a file it goes in
    // large pieces as it grows, so that no copy of the whole map is held.
    std::unique_ptr<engine::FileWriter> writer;
    // The writer is started before the run, so lines can be handed to it as they come. With no
    // file, it stays null.
    if (!request.outFile.empty())
        writer = disk.startWrite(request.outFile);
    class Map : public engine::MapListener
    {
    public:
        Map(const Output &output, bool toStdout, engine::FileWriter *writer)
            : line(output.err, output.progress && !output.quiet)
            , m_output(output)
            , m_toStdout(toStdout)
            , m_writer(writer)
        {
        }
        void fileReached(const std::string &fullPath) override { line.show(fullPath); }
        // Each line takes exactly one of three paths: straight to stdout, into the buffer for the
        // writer, or into the JSON entries.
        void mapLineAppended(std::string_view fullPath, std::string_view linkText) override
        {
            any = true;
            if (m_toStdout) {
                line.clear();
                write(m_output.out, fullPath);
                write(m_output.out, ": ");
                write(m_output.out, linkText);
                write(m_output.out, "\r\n");
            } else if (m_writer) {
                // The buffer is handed to the writer once it reaches 1 MiB (1048576 bytes), so the
                // memory used is bounded by that piece, not by the map.
                engine::appendMapLine(text, fullPath, linkText);
                if (text.size() >= std::size_t{1} << 20)
                    writePiece();
            } else {
                entries.push_back({{"file", bytesJson(fullPath)}, {"link", bytesJson(linkText)}});
            }
        }
        // Hands what is held to the file. A failure is the writer's to keep:
        // its commit reports the first one.
        void writePiece()
        {
            std::string ignored;
            m_writer->write(text, ignored);
            // clear() keeps the string's capacity, so the next piece fills the same storage.
            text.clear();
        }

        ProgressLine line;
        std::string text;
        // Used only for JSON without an output file; it stays [] when nothing was mapped.
        Json entries = Json::array();
        bool any = false;

    private:
        const Output &m_output;
        bool m_toStdout;
        engine::FileWriter *m_writer;
    };
    // The listener is given the writer's raw pointer, while the unique_ptr keeps ownership and
    // outlives the run.
    StoppedBySignal<Map> map(output, toStdout, writer.get());
    CountedFiles counted(disk);
    map.line.countFound([&counted] { return counted.found(); });

    Stopwatch watch(tally);
    const engine::jobs::MapOutcome outcome = engine::jobs::runMap(
        counted, runScope(request.scope, request.directory, request.pattern), map);
    watch.stop();
    const engine::MapReport &report = outcome.report;
    // Copied out of the report, since these counts feed the tally, the stopped line, JSON and the
    // summary alike.
    const std::int64_t searched = report.filesSearched;
    const std::int64_t withLinks = report.filesWithLinks;
    const std::int64_t links = report.linksFound;
    map.line.clear();

    tally.searched = searched;
    tally.withLinks = withLinks;
    tally.links = links;
    const std::vector<engine::FileFailure> &failures = report.failed;
    tally.failed = failures.size();
    for (const engine::FileFailure &failure : failures)
        reportProblem(output, failure.path, failure.reason);

    // Read failures alone already make the status 1; a failed commit below does too.
    int code = failures.empty() ? 0 : 1;
    // The extra CR LF that closes the map is printed only when a line was printed, so an empty map
    // leaves stdout empty.
    if (toStdout && map.any)
        write(output.out, "\r\n");
    if (!request.outFile.empty()) {
        // Written even when empty, unlike the window's Save As, which has
        // nothing to save then: a script must not find an older map there.
        map.text.append("\r\n");
        // The last piece, with its closing CR LF, is handed over before commit, so the file is
        // whole when it is committed.
        map.writePiece();
        std::string error;
        // A commit that fails counts as one more failure in the tally, with the file named on err.
        if (!writer->commit(error)) {
            reportProblem(output, request.outFile, error);
            code = 1;
            ++tally.failed;
        }
    }

    // The map holds what was mapped before a stop, written as at the end.
    if (report.stopped)
        reportStopped(output, toStdout ? output.err : output.out, searched);
    // The counts are always present; the map itself is included only when it was not written to a
    // file, and otherwise the file's name is given.
    if (output.json) {
        Json object = {{"command", "map"},     {"stopped", report.stopped},
                       {"searched", searched}, {"with_links", withLinks},
                       {"links", links},       {"failed", problemsJson(failures)}};
        if (request.outFile.empty())
            object["map"] = std::move(map.entries);
        else
            object["output"] = bytesJson(request.outFile);
        printJson(output, std::move(object));
    } else if (!output.quiet) {
        // The window's result message, on stdout only when the map is not there.
        std::fprintf(toStdout ? output.err : output.out,
                     "%lld links were found in %lld files. %lld files searched.\n",
                     static_cast<long long>(links), static_cast<long long>(withLinks),
                     static_cast<long long>(searched));
    }
    return code;
}

namespace {

// Each reference becomes an object with its page, line and link; an empty list gives [].
Json referencesJson(const std::vector<engine::LinkReference> &references)
{
    Json list = Json::array();
    for (const engine::LinkReference &reference : references)
        list.push_back({{"page", bytesJson(reference.page)},
                        {"line", reference.line},
                        {"link", bytesJson(reference.link)}});
    return list;
}

// "PAGE:LINE: LINK", the form compilers give a place in a file, so editors
// jump to it.
void writeReference(std::FILE *stream, const engine::LinkReference &reference)
{
    // No newline is written; each caller ends the line itself.
    write(stream, reference.page);
    write(stream, ":");
    write(stream, std::to_string(reference.line));
    write(stream, ": ");
    write(stream, reference.link);
}

} // namespace

// Checks the links of every page in scope, printing broken ones on out as they are found.
// Asked-for lists of external links, orphans and links to a target follow; the summary goes on
// err. The status is 0 only when nothing is broken and no page failed.
int runCheck(const CheckRequest &request, const Output &output, Tally &tally)
{
    platform::PosixFileServices disk(output.workers);
    engine::jobs::CheckRequest job;
    job.scope = runScope(request.scope, request.directory, request.pattern);
    // The root, when given, gets a trailing '/', so that "site" and "site/" behave alike. An empty
    // root stays empty.
    job.options.root = request.root.empty() ? std::string() : runDirectory(request.root);
    job.options.findOrphans = request.orphans;
    job.options.linksTo = request.linksTo;
    job.options.listExternal = request.external;
    // Printed as they are found; only the JSON object needs them all at once.
    job.options.keepBroken = output.json;

    class Progress : public engine::CheckListener
    {
    public:
        explicit Progress(const Output &output)
            : line(output.err, output.progress && !output.quiet)
            , m_output(output)
        {
        }
        void fileReached(const std::string &path) override { line.show(path); }
        void brokenLinkFound(const engine::BrokenLink &broken) override
        {
            // In JSON nothing is printed here; keepBroken has the engine keep each link for the
            // object instead.
            if (m_output.json)
                return;
            // Erases the progress text, so that the broken-link line starts the line on the
            // terminal.
            line.clear();
            // One write a line: a site may have hundreds of thousands.
            char number[24];
            // to_chars writes no terminator; written.ptr marks where the digits end, and only that
            // range is appended.
            const auto written = std::to_chars(number, number + sizeof number, broken.where.line);
            m_text.assign(broken.where.page)
                .append(":")
                .append(number, written.ptr)
                .append(": ")
                .append(broken.where.link)
                .append(": ")
                .append(engine::problemText(broken.problem))
                .append("\n");
            write(m_output.out, m_text);
        }
        ProgressLine line;

    private:
        const Output &m_output;
        std::string m_text;
    };
    StoppedBySignal<Progress> progress(output);

    Stopwatch watch(tally);
    const engine::jobs::CheckOutcome outcome =
        engine::jobs::CheckJob(disk, std::move(job)).run(&progress);
    watch.stop();
    progress.line.clear();
    const engine::CheckReport &report = outcome.report;
    // On err, so that out carries only the results of the pages checked before the stop.
    if (report.stopped)
        reportStopped(output, output.err, report.pagesChecked);
    // For check, the tally's hits count broken links and its links count the links checked.
    tally.searched = report.pagesChecked;
    tally.links = report.linksChecked;
    tally.hits = report.brokenFound;
    tally.failed = report.failed.size();
    for (const engine::FileFailure &failure : report.failed)
        reportProblem(output, failure.path, failure.reason);

    // Each broken link carries its page, line, link and the problem's text as its reason.
    if (output.json) {
        Json broken = Json::array();
        for (const engine::BrokenLink &link : report.broken)
            broken.push_back({{"page", bytesJson(link.where.page)},
                              {"line", link.where.line},
                              {"link", bytesJson(link.where.link)},
                              {"reason", std::string(engine::problemText(link.problem))}});
        Json object = {{"command", "check"},
                       {"stopped", report.stopped},
                       {"pages", report.pagesChecked},
                       {"links", report.linksChecked},
                       {"external_links", report.externalFound},
                       {"broken", std::move(broken)},
                       {"failed", problemsJson(report.failed)}};
        // The extra lists appear only when asked, so a script can tell not asked apart from an
        // empty list.
        if (request.external)
            object["external"] = referencesJson(report.external);
        if (request.orphans)
            object["orphans"] = bytesJson(report.orphans);
        if (!request.linksTo.empty())
            object["links_to"] = referencesJson(report.linksTo);
        printJson(output, std::move(object));
    } else {
        // Writes each reference as "PAGE:LINE: LINK", one a line, on out.
        const auto list = [&output](const std::vector<engine::LinkReference> &references) {
            for (const engine::LinkReference &reference : references) {
                writeReference(output.out, reference);
                write(output.out, "\n");
            }
        };
        if (request.external)
            list(report.external);
        // Orphan pages are printed one path a line, with no line number.
        for (const std::string &page : report.orphans) {
            write(output.out, page);
            write(output.out, "\n");
        }
        if (!request.linksTo.empty())
            list(report.linksTo);
        // On err, so that out holds only the lists above.
        if (!output.quiet)
            std::fprintf(output.err,
                         "%lld broken links were found in %lld links of %lld pages checked; "
                         "%lld external links not checked.\n",
                         static_cast<long long>(report.brokenFound),
                         static_cast<long long>(report.linksChecked),
                         static_cast<long long>(report.pagesChecked),
                         static_cast<long long>(report.externalFound));
    }
    return report.brokenFound == 0 && report.failed.empty() ? 0 : 1;
}

// Writes a linkfile for the files of a directory. It reports the file and its link count, or why
// it could not be listed or written. A stop writes no file.
int runPagelist(const PagelistRequest &request, const Output &output, Tally &tally)
{
    platform::PosixFileServices files(output.workers);
    // The line lives outside the listener, which holds only a reference, so the line is still
    // there to clear after the run.
    ProgressLine line(output.err, output.progress && !output.quiet);
    class Progress : public engine::RunListener
    {
    public:
        explicit Progress(ProgressLine &line)
            : m_line(line)
        {
        }
        void fileReached(const std::string &path) override { m_line.show(path); }

    private:
        ProgressLine &m_line;
    };
    StoppedBySignal<Progress> progress(line);
    CountedFiles counted(files);
    // The walk's count is read through counted while the run goes on, giving done/found.
    line.countFound([&counted] { return counted.found(); });
    Stopwatch watch(tally);
    // This run takes a directory, a pattern, a file name and a title, not a scope, so there is no
    // tree or picked-files form here.
    const engine::LinkPageReport report =
        engine::jobs::runPage(counted,
                              {request.directory, request.pattern, request.fileName, request.title},
                              progress)
            .report;
    watch.stop();
    line.clear();
    // After a stop, nothing about the page is reported and the status is 0. The cut is marked
    // through noteCutShort.
    if (report.stopped) {
        noteCutShort();
        if (output.json)
            printJson(output, {{"command", "pagelist"}, {"stopped", true}, {"page", nullptr}});
        else if (!output.quiet)
            write(output.out, "Stopped: no linkfile was written.\n");
        return 0;
    }

    tally.links = static_cast<std::int64_t>(report.linkCount);
    // Only the first failure is named. Its prefix depends on pageUnwritten: the page could not be
    // written, or the files could not be listed.
    if (!report.ok())
        reportProblem(
            output, report.failed.front().path,
            (report.pageUnwritten() ? "cannot write the linkfile: " : "cannot list the files: ") +
                report.failed.front().reason);
    // A failed page is counted as one failure, however many entries report.failed holds.
    tally.failed = report.ok() ? 0 : 1;

    if (output.json) {
        // The page is null unless the linkfile was written.
        printJson(output, {{"command", "pagelist"},
                           {"page", report.ok() ? bytesJson(report.pagePath) : Json(nullptr)},
                           {"links", report.linkCount},
                           {"failed", problemsJson(report.failed)}});
    } else if (report.ok() && !output.quiet) {
        write(output.out, "A linkfile was created as: ");
        write(output.out, report.pagePath);
        std::fprintf(output.out, " (%zu links)\n", report.linkCount);
    }
    return report.ok() ? 0 : 1;
}

namespace {

// An undo store that cannot be read may keep a replacement all the same:
// that is a failure, never "nothing to undo".
int unreadableStore(const Output &output, const char *command, const std::string &error,
                    Tally &tally)
{
    // The folder is named as the path of the problem, since the store as a whole could not be
    // read.
    const std::string where = platform::PosixUndoStore::defaultFolder();
    reportProblem(output, where, error);
    tally.failed = 1;
    // The JSON keeps the shape of a normal answer, with no replacement and one failure, so a
    // script reads it the same way.
    if (output.json)
        printJson(output,
                  {{"command", command},
                   {"replacement", nullptr},
                   {"failed", problemsJson(std::vector<engine::FileFailure>{{where, error}})}});
    return 1;
}

} // namespace

// Restores the files of the kept replacement, or lists them in a dry run. Files changed since then
// and failures are named on err. A summary in the window's words follows. The status is 1 when any
// file was left or failed, and also when the store cannot be read.
int runUndo(const UndoRequest &request, const Output &output, Tally &tally)
{
    platform::PosixFileServices disk(output.workers);
    Stopwatch watch(tally);
    // A default listener; undo has no progress line to drive.
    StoppedBySignal<engine::RunListener> listener;
    const engine::jobs::UndoOutcome outcome =
        engine::jobs::UndoJob(disk).run(request.dryRun, &listener);
    watch.stop();
    const bool pending = outcome.pending;
    const engine::UndoRunInfo &run = outcome.run;
    const std::int64_t kept = outcome.kept;
    const engine::UndoReport &report = outcome.report;
    // Recoveries are reported before the store error is checked, so they show even when the store
    // itself cannot be read.
    for (const engine::FileRecovery &recovery : outcome.settled)
        reportRecovery(output, recovery);
    if (!outcome.storeError.empty())
        return unreadableStore(output, "undo", outcome.storeError, tally);

    // Files changed since the replacement count as skipped, not as failed.
    tally.files = report.restored;
    tally.skipped = report.changedSince.size();
    tally.failed = report.failed.size();
    // A dry run says a changed file would be left as it is.
    const char *leftAs = request.dryRun ? "changed since the replacement, would be left as it is"
                                        : "changed since the replacement, left as it is";
    for (const std::string &path : report.changedSince)
        reportProblem(output, path, leftAs);
    for (const engine::FileFailure &problem : report.failed)
        reportProblem(output, problem.path, problem.reason);

    // The list's key depends on the run: "would_restore" in a dry run, otherwise "restored".
    if (output.json) {
        Json object = {
            {"command", "undo"},
            {"dry_run", request.dryRun},
            {"stopped", report.stopped},
            {"replacement", nullptr},
            {request.dryRun ? "would_restore" : "restored", bytesJson(report.restoredFiles)},
            {"changed_since", bytesJson(report.changedSince)},
            {"failed", problemsJson(report.failed)}};
        // Stays null when no replacement is kept; otherwise it holds the replacement's texts, its
        // directory and the count of files kept.
        if (pending)
            object["replacement"] = {{"old", bytesJson(run.oldText)},
                                     {"new", bytesJson(run.newText)},
                                     {"directory", bytesJson(run.directory)},
                                     {"files", kept}};
        printJson(output, std::move(object));
    } else if (!pending) {
        if (!output.quiet)
            write(output.out, "Nothing to undo: no replacement is kept.\n");
    } else {
        // In a dry run, each file that would be restored is listed on out, even when quiet.
        if (request.dryRun)
            for (const std::string &path : report.restoredFiles) {
                write(output.out, "would restore ");
                write(output.out, path);
                write(output.out, "\n");
            }
        // The count covers every file handled before the stop: restored, left as changed, or
        // failed.
        if (report.stopped)
            reportStopped(output, output.out,
                          static_cast<long long>(report.restoredFiles.size() +
                                                 report.changedSince.size() +
                                                 report.failed.size()));
        if (!output.quiet) {
            // The window's report, its lists given above one file a line.
            const std::int64_t restored = report.restored;
            const std::size_t changed = report.changedSince.size();
            const std::size_t failed = report.failed.size();
            if (request.dryRun)
                write(output.out, "Dry run, nothing restored: ");
            // For example, 1 restored in a dry run gives "Dry run, nothing restored: 1 file would
            // be restored (the replacement of ".
            write(output.out, std::to_string(restored) + (restored == 1 ? " file" : " files") +
                                  (request.dryRun ? " would be restored" : " restored") +
                                  " (the replacement of ");
            write(output.out, run.oldText);
            write(output.out, " with ");
            write(output.out, run.newText);
            write(output.out, " in ");
            // As the window shows it: no final separator.
            write(output.out,
                  run.directory.size() > 1 && run.directory.back() == '/'
                      ? std::string_view(run.directory).substr(0, run.directory.size() - 1)
                      : std::string_view(run.directory));
            write(output.out, ").\n");
            if (changed > 0)
                write(output.out,
                      changed == 1
                          ? "1 file changed since the replacement was left as it is.\n"
                          : std::to_string(changed) +
                                " files changed since the replacement were left as they are.\n");
            if (failed > 0)
                write(output.out, failed == 1
                                      ? "1 file could not be restored.\n"
                                      : std::to_string(failed) + " files could not be restored.\n");
            // Only a real undo keeps what it could not restore, so only a real undo is told it can
            // retry.
            if (failed > 0 && !request.dryRun)
                write(output.out, "What could not be restored is kept: undo again to retry.\n");
            if (report.stopped)
                write(output.out, "The files not yet restored are kept: undo again to finish.\n");
        }
    }
    // Both a file left as changed and a file that could not be restored make the status 1.
    return report.changedSince.empty() && report.failed.empty() ? 0 : 1;
}

// Lists the files of the kept replacement, as a diff, as JSON with their changed lines, or as one
// line each. Any file error makes the status 1, as does a store that cannot be read.
int runReview(const ReviewRequest &request, const Output &output, Tally &tally)
{
    platform::PosixFileServices disk(output.workers);
    // Started before the job runs and stopped only after the loop, so building the diffs and the
    // lines is timed too.
    Stopwatch watch(tally);
    engine::jobs::ReviewJob job(disk);
    const engine::jobs::ReviewOutcome outcome = job.run();
    if (!outcome.storeError.empty())
        return unreadableStore(output, "review", outcome.storeError, tally);
    const engine::UndoRunInfo &run = outcome.run;
    // The base is worked out only for a diff; the other forms name files by their full stored
    // paths.
    const std::string base = request.diff ? reviewBase(run, outcome.files) : std::string();
    int status = 0;
    Json files = Json::array();
    for (const engine::jobs::ReviewFile &file : outcome.files) {
        // A file's own error is reported and sets the status, but the file is still listed below.
        if (!file.error.empty()) {
            reportProblem(output, file.path, file.error);
            status = 1;
        }
        if (request.diff) {
            std::string diff, error;
            // The diff is written even when it could not be made whole; the error goes on err and
            // sets the status.
            if (!job.diff(file, pathBelow(base, file.path), diff, error)) {
                reportProblem(output, file.path, error);
                status = 1;
            }
            write(output.out, diff);
        } else if (output.json) {
            std::string error;
            engine::TextEncoding encoding;
            // The limit passed is the largest size_t, the value -1 converts to.
            const std::vector<engine::ChangedLine> lines =
                job.changedLines(run, file, error, static_cast<std::size_t>(-1), &encoding);
            // This error is named on err without changing the status.
            if (!error.empty())
                reportProblem(output, file.path, error);
            files.push_back({{"path", bytesJson(file.path)},
                             {"hits", file.hits},
                             {"changed_since", file.changedSince},
                             {"lines", linesJson(lines, encoding)}});
        } else {
            write(output.out, file.path);
            std::fprintf(output.out, " (%lld change(s)%s)\n", static_cast<long long>(file.hits),
                         file.changedSince
                             ? "; changed since the replacement: an undo leaves it as it is"
                             : "");
        }
        // Files changed since the replacement count as skipped, as they do in undo.
        if (file.changedSince)
            ++tally.skipped;
    }
    watch.stop();
    // Counts every file listed, whatever its state.
    tally.files = static_cast<std::int64_t>(outcome.files.size());
    // The replacement stays null when none is kept; the files list is empty then.
    if (output.json) {
        Json object = {{"command", "review"}, {"replacement", nullptr}, {"files", files}};
        if (outcome.pending)
            object["replacement"] = {{"old", bytesJson(run.oldText)},
                                     {"new", bytesJson(run.newText)},
                                     {"directory", bytesJson(run.directory)}};
        printJson(output, std::move(object));
    } else if (!outcome.pending) {
        if (!output.quiet)
            write(request.diff ? output.err : output.out,
                  "Nothing to review: no replacement is kept.\n");
    } else if (!output.quiet) {
        // With a diff on out, the heading goes to err so that out stays a clean diff.
        std::FILE *stream = request.diff ? output.err : output.out;
        write(stream,
              std::to_string(outcome.files.size()) + " files changed by the replacement of ");
        write(stream, run.oldText);
        write(stream, " with ");
        write(stream, run.newText);
        write(stream, " in ");
        // As the undo names it: no final separator.
        write(stream, run.directory.size() > 1 && run.directory.back() == '/'
                          ? std::string_view(run.directory).substr(0, run.directory.size() - 1)
                          : std::string_view(run.directory));
        write(stream, ".\n");
    }
    // Only file errors set the status; a review with nothing kept returns 0.
    return status;
}

} // namespace cli
