// replace: the replacement the main window makes, with its undo kept, or a
// dry run that prints what it would change.
#include "cli/commands/command.h"
#include "cli/commands/diff_label.h"
#include "cli/commands/options.h"
#include "cli/counted_files.h"
#include "cli/print/json.h"
#include "cli/print/json_bytes.h"
#include "cli/print/text.h"
#include "cli/progress_line.h"
#include "cli/stop_signal.h"
#include "engine/jobs/replace_job.h"
#include "engine/text/encoding.h"
#include "engine/text/line_changes.h"
#include "engine/text/pair_list.h"
#include "platform/fs/posix_file_services.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace cli {

namespace {

// Reads the stream to its end in 64 KiB pieces; empty input gives "", and only a read error
// flagged by ferror, not end of input, becomes a usage error.
std::string readAll(std::FILE *stream)
{
    std::string bytes;
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        bytes.append(buffer, got);
    if (std::ferror(stream))
        throw UsageError{"--files-from: cannot read standard input"};
    return bytes;
}

// The names of a list, as bytes: one a line, or each ended by NUL. An empty
// line names no file, and a last name needs no separator after it.
std::vector<std::string> namesOfList(const std::string &list, bool nulSeparated)
{
    // Trace for "a\n\nb": the first piece is "a", the empty piece between the two breaks is
    // dropped, and "b" ends at the end of the list; "a\n" gives just "a".
    const char separator = nulSeparated ? '\0' : '\n';
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(separator, start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            names.push_back(list.substr(start, end - start));
        // Steps past the separator; when end is the list's size this leaves start beyond it and
        // ends the loop.
        start = end + 1;
    }
    return names;
}

std::string megabytes(std::uint64_t bytes)
{
    // Rounds up to whole mebibytes: 1 byte gives "1", 1048577 bytes give "2", and 0 gives "0".
    return std::to_string((bytes + (1 << 20) - 1) >> 20);
}

// Tells why the originals cannot be kept: a script is not asked, so it must
// say --no-undo to go on without.
bool refuseWithoutUndo(const Output &output, const engine::jobs::UndoRefusal &refusal)
{
    // Two wordings: over budget names the megabytes the copy would take and either the budget or,
    // when the budget is 0, that the undo folder has no room; any other refusal passes on its
    // error text.
    const std::string reason =
        refusal.overBudget()
            ? "keeping the originals for undo would copy " + megabytes(refusal.copyBytes) +
                  " MB, " +
                  (refusal.budget == 0
                       ? std::string("and the undo folder has no room (or cannot be made)")
                       : "more than the " + megabytes(refusal.budget) + " MB set aside for it")
            : "the originals cannot be kept for undo: " + refusal.error;
    write(output.err, "orvane-cli replace: ");
    write(output.err, reason);
    write(output.err, "; nothing was replaced. Add --no-undo to replace without a way back.\n");
    // Returns false in every case; replace() passes this as the refusal callback of prepare, whose
    // false result ends the command with status 1 before anything is rewritten.
    return false;
}

class Progress : public engine::RunListener
{
public:
    explicit Progress(const Output &output)
        : line(output.err, output.progress && !output.quiet)
    {
    }
    void fileReached(const std::string &path) override { line.show(path); }
    // An empty pattern is refused before any run.
    void patternMissing(const std::string &) override {}
    ProgressLine line;
};

class Replace final : public Command
{
public:
    CLI::App *add(CLI::App &app, CommonOptions &common) override
    {
        CLI::App *command = app.add_subcommand(
            "replace", "Replace OLD by NEW in every line of the files given, or of the files of "
                       "a directory or tree that match the pattern");
        // The footer lists the three ways files are chosen; scope() enforces that only one of them
        // is used at a time.
        command->footer(
            "Forms:\n"
            "  orvane-cli replace [OPTIONS] OLD NEW FILE...\n"
            "  orvane-cli replace [OPTIONS] --dir DIR|--tree DIR [--pattern P] OLD NEW\n"
            "  orvane-cli replace [OPTIONS] --files-from FILE [-0] OLD NEW [FILE...]\n"
            "Options may follow the operands; after -- every argument is an operand,\n"
            "so put -- before texts and files that start with -.");
        m_scope.add(*command, "Rewrite");
        m_patternOption = addPattern(*command, m_pattern);
        m_oldFileOption =
            command->add_option("--old-file", m_oldFile, "Read OLD from FILE, every byte of it")
                ->type_name("FILE");
        m_newFileOption =
            command->add_option("--new-file", m_newFile, "Read NEW from FILE, every byte of it")
                ->type_name("FILE");
        m_pairsOption =
            command
                ->add_option("--pairs", m_pairsFile,
                             "Replace the pairs of a list instead of OLD by NEW, all in one pass "
                             "over each file: TSV (OLD TAB NEW a line, # comments) or, for a "
                             "name ending in .csv, CSV")
                ->type_name("FILE");
        // IsMember allows only "tsv" or "csv"; the field stays empty when the option is left out,
        // which is how run() and replacePairs tell it was not given.
        command->add_option("--pairs-format", m_pairsFormat, "How the --pairs list is written")
            ->check(CLI::IsMember({"tsv", "csv"}))
            ->type_name("tsv|csv");
        command->add_flag("-n,--dry-run", m_dryRun,
                          "Print what would change in each file; write nothing");
        command->add_flag("--diff", m_diff,
                          "Print a unified diff of what would change, paths relative to the "
                          "directory (or to the picked files' common one); write nothing");
        m_filesFromOption =
            command
                ->add_option("--files-from", m_filesFrom,
                             "Replace in the files named in FILE too, one a line (- reads "
                             "standard input): all of them one run, with one undo")
                ->type_name("FILE");
        m_nulOption = command->add_flag(
            "-0,--null", m_nulSeparated,
            "The names of --files-from each end with NUL, as search -0 prints them");
        addMatchOptions(*command, m_options, true);
        addAssumedEncoding(*command, m_encoding);
        command->add_flag("--no-undo", m_noUndo,
                          "Keep no originals: the replacement cannot be undone, and the one "
                          "kept before can no longer be");
        // This positional option gathers the operands before "--"; run() appends those after "--"
        // behind them, so the texts are always taken from the front.
        command->add_option("OLD NEW FILE", m_operands, "The texts, then the files")->type_name("");
        common.add(*command);
        return command;
    }

    int run(Invocation &invocation) override
    {
        // Operands from both sides of "--" form one list, positional ones first, that nextText and
        // scope() then walk through with m_operand.
        m_operands.insert(m_operands.end(), invocation.operands.begin(), invocation.operands.end());
        // Refused before any file is read, since --diff and --json would both write to stdout.
        if (m_diff && invocation.output.json)
            throw UsageError{"--diff prints a diff, not JSON: give one of them"};
        // The label is checked before the pairs branch, so both paths refuse an unknown encoding.
        const std::string encoding = checkedEncoding(m_encoding);
        // The pairs path takes no text operands, so every operand is left for scope() to treat as
        // a file.
        if (m_pairsOption->count() > 0)
            return replacePairs(invocation, encoding);
        if (!m_pairsFormat.empty())
            throw UsageError{"--pairs-format tells how --pairs is written: give --pairs"};
        // Order matters: OLD takes the first operand unless --old-file gives it, then NEW the
        // next; "replace --old-file a.txt x page.htm" makes x the NEW text and page.htm the file.
        std::string oldText = nextText(invocation, m_oldFileOption, m_oldFile, "--old-file", "OLD");
        std::string newText = nextText(invocation, m_newFileOption, m_newFile, "--new-file", "NEW");
        if (oldText.empty())
            throw UsageError{"OLD is empty: what do you want to replace?"};
        // A template equal to its pattern still changes what it matches.
        if (newText == oldText && !m_options.regex)
            throw UsageError{"NEW: the new text is the old one; nothing would change"};
        // caseSensitive is passed as true here and for --pairs alike; problems are reported under
        // "OLD".
        checkTexts(oldText, newText, m_options, true, "OLD");
        if (m_nulOption->count() > 0 && m_filesFromOption->count() == 0)
            throw UsageError{"-0 tells how --files-from ends its names: give --files-from"};
        // scope(invocation) is evaluated inside the initializer, so file and directory errors come
        // after every check of the texts.
        const engine::jobs::ReplaceRequest request{
            .scope = scope(invocation),
            .oldText = std::move(oldText),
            .newText = std::move(newText),
            .options = m_options,
            .keepForUndo = !m_noUndo,
            .dryRun = m_dryRun || m_diff,
            .assumedEncoding = encoding,
            .listChanges = invocation.output.json,
            .keepNewContent = m_diff,
        };
        return replace(invocation, request);
    }

private:
    // A list of pairs replaced in one run: its errors refuse it, its
    // warnings are said before anything runs.
    int replacePairs(Invocation &invocation, const std::string &encoding)
    {
        // The texts come from the list, so options that give OLD or NEW otherwise are refused.
        if (m_oldFileOption->count() > 0 || m_newFileOption->count() > 0)
            throw UsageError{"--pairs gives the texts: no --old-file or --new-file"};
        if (m_options.regex)
            throw UsageError{"--pairs takes literal texts: not with --regex"};
        // An explicit --pairs-format wins; without one the format is chosen from the list's file
        // name.
        const engine::PairListFormat format =
            m_pairsFormat.empty()    ? engine::pairListFormatFor(m_pairsFile)
            : m_pairsFormat == "csv" ? engine::PairListFormat::Csv
                                     : engine::PairListFormat::Tsv;
        const std::string bytes = textFromFile(invocation.files, "--pairs", m_pairsFile);
        m_list = engine::readPairList(bytes, format, m_options);
        const std::string where = "--pairs: " + m_pairsFile + ": ";
        // With several errors, every error after the first is written to stderr and the first is
        // thrown, so it ends the run as the usage error; three errors print errors[1] and
        // errors[2], then report errors[0].
        if (!m_list.errors.empty()) {
            for (std::size_t k = 1; k < m_list.errors.size(); ++k) {
                write(invocation.output.err, "orvane-cli replace: " + where);
                write(invocation.output.err, m_list.errors[k].text + "\n");
            }
            throw UsageError{where + m_list.errors.front().text};
        }
        // A list that parses without errors but holds no pair is refused as well.
        if (m_list.pairs.empty())
            throw UsageError{where + "the list holds no pair"};
        // --quiet hides the warnings, but never the errors above.
        if (!invocation.output.quiet) {
            for (const engine::PairListNote &warning : m_list.warnings) {
                write(invocation.output.err, "orvane-cli replace: warning: " + where);
                write(invocation.output.err, warning.text + "\n");
            }
        }
        // A copy, so m_options keeps pairs unset; the job and the check see the pairs flag.
        engine::MatchOptions options = m_options;
        options.pairs = true;
        // The whole list is checked as one CSV text with an empty NEW, and problems are reported
        // under "--pairs".
        checkTexts(engine::pairListCsv(m_list.pairs), std::string(), options, true, "--pairs");
        if (m_nulOption->count() > 0 && m_filesFromOption->count() == 0)
            throw UsageError{"-0 tells how --files-from ends its names: give --files-from"};
        const engine::jobs::ReplaceRequest request{
            .scope = scope(invocation),
            .oldText = engine::pairListCsv(m_list.pairs),
            .newText = std::string(),
            .options = options,
            .keepForUndo = !m_noUndo,
            .dryRun = m_dryRun || m_diff,
            .assumedEncoding = encoding,
            .listChanges = invocation.output.json,
            .keepNewContent = m_diff,
        };
        return replace(invocation, request);
    }

    // Each pair's hits and files, after the summary; the pairs that found
    // nothing named again, since in a list they are often its mistakes.
    void printPairs(const Output &output, const engine::ReplaceReport &report, bool toErr) const
    {
        // Nothing is printed with --quiet, or when the report's per-pair counts do not line up one
        // for one with the list; a run without --pairs has both empty and prints nothing either.
        if (output.quiet || report.pairHits.size() != m_list.pairs.size())
            return;
        // With --diff these lines go to stderr, so stdout holds only the diff.
        std::FILE *out = toErr ? output.err : output.out;
        std::size_t idle = 0;
        for (std::size_t k = 0; k < m_list.pairs.size(); ++k) {
            // m_list.lines[k] is the line of the list that pair k came from.
            std::fprintf(out, "line %lld: ", static_cast<long long>(m_list.lines[k]));
            write(out, engine::pairListText::quoted(m_list.pairs[k].oldText) + " -> " +
                           engine::pairListText::quoted(m_list.pairs[k].newText));
            std::fprintf(out, ": %lld change(s) in %lld files\n",
                         static_cast<long long>(report.pairHits[k]),
                         static_cast<long long>(report.pairFiles[k]));
            idle += report.pairHits[k] == 0 ? 1 : 0;
        }
        if (idle == 0)
            return;
        std::fprintf(out, "%zu pair(s) found nothing, on line(s)", idle);
        const char *separator = " ";
        for (std::size_t k = 0; k < m_list.pairs.size(); ++k) {
            if (report.pairHits[k] == 0) {
                std::fprintf(out, "%s%lld", separator, static_cast<long long>(m_list.lines[k]));
                separator = ", ";
            }
        }
        std::fprintf(out, "\n");
    }

    json::Json pairsJson(const engine::ReplaceReport &report) const
    {
        // JSON null when the counts do not line up with the list's pairs.
        if (report.pairHits.size() != m_list.pairs.size())
            return nullptr;
        json::Json pairs = json::Json::array();
        for (std::size_t k = 0; k < m_list.pairs.size(); ++k)
            pairs.push_back(json::Json{{"line", m_list.lines[k]},
                                       {"old", bytesJson(m_list.pairs[k].oldText)},
                                       {"new", bytesJson(m_list.pairs[k].newText)},
                                       {"hits", report.pairHits[k]},
                                       {"files", report.pairFiles[k]}});
        return pairs;
    }

    // The next text operand, unless its option reads it from a file.
    std::string nextText(Invocation &invocation, CLI::Option *fromFile, const std::string &file,
                         const char *option, const char *name)
    {
        // A text read from a file takes no operand, so the operands that follow keep their turn.
        if (fromFile->count() > 0)
            return textFromFile(invocation.files, option, file);
        if (m_operand >= m_operands.size())
            throw UsageError{std::string(name) + " is missing"};
        return m_operands[m_operand++];
    }

    // The files left after the texts, or a directory or tree.
    engine::RunScope scope(Invocation &invocation)
    {
        // With --dir or --tree, neither --files-from nor any operand left after the texts is
        // allowed.
        if (m_scope.given()) {
            if (m_filesFromOption->count() > 0)
                throw UsageError{"--files-from names the files: give no --dir or --tree"};
            engine::RunScope scope = m_scope.scope(invocation.files, m_pattern);
            if (m_operand < m_operands.size())
                throw UsageError{"unexpected argument '" + m_operands[m_operand] +
                                 "': files are given without --dir and --tree"};
            return scope;
        }
        // --pattern only filters a directory, so without one it is refused rather than ignored.
        if (m_patternOption->count() > 0)
            throw UsageError{"--pattern needs --dir or --tree"};
        // The operands the texts did not take are the files; names from --files-from are added
        // after them.
        std::vector<std::string> files(m_operands.begin() + static_cast<long>(m_operand),
                                       m_operands.end());
        if (m_filesFromOption->count() > 0) {
            // A list that names nothing is no mistake (a search found no
            // page): nothing is replaced, and the last undo stays.
            const std::string list =
                m_filesFrom == "-" ? readAll(invocation.in)
                                   : textFromFile(invocation.files, "--files-from", m_filesFrom);
            for (std::string &name : namesOfList(list, m_nulSeparated))
                files.push_back(std::move(name));
        } else if (files.empty()) {
            throw UsageError{
                "FILE is missing: give files, --files-from FILE, or --dir DIR or --tree DIR"};
        }
        return engine::RunScope::ofFiles(std::move(files));
    }

    int replace(Invocation &invocation, const engine::jobs::ReplaceRequest &request)
    {
        const Output &output = invocation.output;
        platform::PosixFileServices disk(invocation.workers);
        StoppedBySignal<Progress> progress(output);
        CountedFiles counted(disk);
        // For named files the total is known before the run and fixed; for a directory it grows as
        // the counting wrapper finds files.
        if (request.scope.kind == engine::RunScope::Kind::Files)
            progress.line.countFound(
                [count = static_cast<std::int64_t>(request.scope.files.size())] { return count; });
        else
            progress.line.countFound([&counted] { return counted.found(); });

        // The timing includes prepare, where the originals are kept for undo.
        Stopwatch watch(invocation.tally);
        engine::jobs::ReplaceJob job(counted, request);
        // On refusal the reason is already printed and no file is touched.
        if (!job.prepare(
                [&output](const auto &refusal) { return refuseWithoutUndo(output, refusal); }))
            return 1;
        // A diff names its files from the directory the undo names.
        const std::string base =
            m_diff ? engine::jobs::undoDirectory(job.request().scope) : std::string();
        // A diff, or the changed lines, of each file the dry run would
        // rewrite, as it finds it: the file is read again, and nothing of it
        // is kept.
        std::vector<json::Json> lines;
        std::string before, after;
        // Called for each file the dry run would rewrite; before and after are reused across calls
        // rather than kept.
        const auto wouldRewrite = [&](const engine::jobs::FileChange &change) {
            std::string error;
            // A file that cannot be read again is reported and treated as empty, so its diff or
            // line list starts from nothing.
            if (!disk.readFile(change.path, before, error)) {
                reportProblem(output, change.path, error);
                before.clear();
            }
            if (m_diff) {
                // The bytes the run would write, in the file's own encoding.
                after.assign(before, 0, std::min<std::size_t>(before.size(), change.keptBytes));
                after.append(change.newTail);
                text::printDiff(output,
                                engine::unifiedDiff(before, after, diffLabel(base, change.path)));
            } else {
                engine::TextEncoding encoding;
                // Without --diff this is the JSON case: the changed lines are found again from the
                // bytes just read, and the encoding found is recorded with them.
                const std::vector<engine::ChangedLine> changed = engine::changedLinesInFile(
                    before, engine::isPageName(change.path), request.assumedEncoding,
                    request.oldText, request.newText, request.options, &encoding);
                lines.push_back(json::changedLines(changed, encoding));
            }
        };
        // The callback is passed only for a dry run that prints a diff or JSON; otherwise the job
        // runs without it.
        const bool withLines = request.dryRun && (m_diff || output.json);
        const engine::jobs::ReplaceOutcome outcome =
            withLines ? job.run(&progress, wouldRewrite) : job.run(&progress);
        watch.stop();
        progress.line.clear();

        const engine::ReplaceReport &report = outcome.report;
        Tally &tally = invocation.tally;
        // The tally takes the report's counts for callers that time runs.
        tally.files = report.filesDone;
        tally.hits = report.hits;
        tally.failed = report.failed.size();
        tally.skipped = report.skipped.size();
        for (const engine::FileRecovery &recovery : report.recovered)
            reportRecovery(output, recovery);
        reportProblems(output, report.failed);
        for (const engine::FileFailure &file : report.skipped)
            reportProblem(output, file.path, "holds a NUL byte, skipped");
        if (report.stopped) {
            noteCutShort();
            // The files reached before the stop are those done, failed and skipped together.
            text::printStopped(output, output.out,
                               report.filesDone + static_cast<long long>(report.failed.size() +
                                                                         report.skipped.size()));
        }
        if (output.json) {
            json::printReplace(output, outcome, request.dryRun, std::move(lines),
                               pairsJson(report));
        } else {
            text::printReplace(output, outcome, request.dryRun, m_diff);
            // With --diff, the per-pair lines go to stderr after the summary.
            printPairs(output, report, m_diff);
        }

        // A recovery that itself failed makes the exit status 1 even when no file failed.
        const bool settledAll =
            std::none_of(report.recovered.begin(), report.recovered.end(),
                         [](const engine::FileRecovery &recovery) { return recovery.failed; });
        return report.failed.empty() && settledAll ? 0 : 1;
    }

    ScopeOptions m_scope;
    std::string m_pattern;
    CLI::Option *m_patternOption = nullptr;
    std::string m_oldFile;
    std::string m_newFile;
    CLI::Option *m_oldFileOption = nullptr;
    CLI::Option *m_newFileOption = nullptr;
    bool m_dryRun = false;
    bool m_diff = false;
    std::string m_filesFrom;
    CLI::Option *m_filesFromOption = nullptr;
    bool m_nulSeparated = false;
    CLI::Option *m_nulOption = nullptr;
    std::string m_encoding;
    engine::MatchOptions m_options;
    std::string m_pairsFile;
    CLI::Option *m_pairsOption = nullptr;
    std::string m_pairsFormat;
    engine::PairList m_list;
    bool m_noUndo = false;
    std::vector<std::string> m_operands;
    // The operand the texts have taken up to.
    std::size_t m_operand = 0;
};

} // namespace

std::unique_ptr<Command> replaceCommand()
{
    return std::make_unique<Replace>();
}

} // namespace cli
