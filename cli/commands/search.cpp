// search: the files of a directory or tree that hold a text, or lack it.
#include "cli/commands/command.h"
#include "cli/commands/options.h"
#include "cli/counted_files.h"
#include "cli/print/json.h"
#include "cli/print/text.h"
#include "cli/progress_line.h"
#include "cli/stop_signal.h"
#include "engine/jobs/scan_jobs.h"
#include "platform/fs/posix_file_services.h"

#include <CLI/CLI.hpp>

namespace cli {

namespace {

// Files taken are printed as they come, so a pipe gets them early.
class Taken : public engine::SearchListener
{
public:
    // The progress line writes to the error stream, and only when progress is on and quiet is off.
    Taken(const Output &output, char separator)
        : line(output.err, output.progress && !output.quiet)
        , m_output(output)
        , m_separator(separator)
    {
    }
    void fileReached(const std::string &path) override { line.show(path); }
    // Called by the search for each file taken; the full path is dir and name joined with nothing
    // between.
    void taken(const std::string &dir, const std::string &name) override
    {
        // JSON must be one document, so paths are kept and printed only at the end.
        if (m_output.json) {
            paths.push_back(dir + name);
            return;
        }
        // The progress line is cleared first so the taken name is not printed over it.
        line.clear();
        text::printTaken(m_output, dir, name, m_separator);
    }

    // Public so Search can give it the found counter and clear it after the run.
    ProgressLine line;
    std::vector<std::string> paths;

private:
    const Output &m_output;
    char m_separator;
};

// The search subcommand: run checks the TEXT operands and builds the request, search runs it and
// fills the tally and status.
class Search final : public Command
{
public:
    CLI::App *add(CLI::App &app, CommonOptions &common) override
    {
        CLI::App *command = app.add_subcommand(
            "search", "Print the files of a directory or tree that contain TEXT (or lack it)");
        m_scope.add(*command, "Search");
        addPattern(*command, m_pattern);
        command->add_flag("--not", m_notContaining, "Print the files that do not contain TEXT");
        command->add_flag("-i,--ignore-case", m_ignoreCase,
                          "Ignore letter case: every letter, by Unicode's simple case folding");
        addMatchOptions(*command, m_options, false);
        addAssumedEncoding(*command, m_encoding);
        command->add_flag("-0,--null", m_nulSeparated,
                          "End each file name with NUL, not a line feed");
        // The option is kept so run can ask whether --text-file was given at all, even with an
        // empty FILE.
        m_textFileOption =
            command->add_option("--text-file", m_textFile, "Read TEXT from FILE, every byte of it")
                ->type_name("FILE");
        // An empty type name keeps a type word out of the help line.
        command->add_option("TEXT", m_operands, "The text to look for")->type_name("");
        common.add(*command);
        // The shared --quiet is described again here, since for search it also sets the status.
        command->get_option("--quiet")->description(
            "No summary and no progress line; the status is 1 when no file is found, as grep "
            "-q's");
        return command;
    }

    int run(Invocation &invocation) override
    {
        // Operands the top level did not take are added to TEXT, so both count against needed
        // below.
        m_operands.insert(m_operands.end(), invocation.operands.begin(), invocation.operands.end());
        engine::RunScope scope = m_scope.required(invocation.files, m_pattern);
        const std::string encoding = checkedEncoding(m_encoding);
        // With --text-file no TEXT operand is allowed; without it exactly one is. Example: "search
        // foo bar" has 2 operands against 1 needed, so "unexpected argument 'bar'".
        const std::size_t needed = m_textFileOption->count() > 0 ? 0 : 1;
        if (m_operands.size() < needed)
            throw UsageError{"TEXT is missing"};
        if (m_operands.size() > needed)
            throw UsageError{"unexpected argument '" + m_operands[needed] + "'"};
        std::string text = needed == 0 ? textFromFile(invocation.files, "--text-file", m_textFile)
                                       : m_operands.front();
        // Refused whether it came from an operand or from an empty file.
        if (text.empty())
            throw UsageError{"TEXT is empty: what do you want to search for?"};
        // Search has no replacement, so an empty string stands in that place for the check.
        checkTexts(text, std::string(), m_options, !m_ignoreCase, "TEXT");
        return search(invocation, {
                                      .scope = std::move(scope),
                                      .text = std::move(text),
                                      .caseSensitive = !m_ignoreCase,
                                      .containing = !m_notContaining,
                                      .options = m_options,
                                      .assumedEncoding = encoding,
                                  });
    }

private:
    int search(Invocation &invocation, const engine::jobs::SearchJobRequest &request)
    {
        const Output &output = invocation.output;
        platform::PosixFileServices files(invocation.workers);
        // The separator is fixed here for every name printed as the search goes.
        StoppedBySignal<Taken> taken(output, m_nulSeparated ? '\0' : '\n');
        // Files are read through the counter so the progress line can show how many were found.
        CountedFiles counted(files);
        taken.line.countFound([&counted] { return counted.found(); });

        Stopwatch watch(invocation.tally);
        // runSearch calls the listener's fileReached and taken as it goes.
        const engine::SearchReport report = engine::jobs::runSearch(counted, request, taken).report;
        watch.stop();
        // Cleared before the summary so it is not left on the line above.
        taken.line.clear();

        Tally &tally = invocation.tally;
        tally.searched = report.filesDone;
        tally.taken = report.hitCount;
        tally.failed = report.failed.size();
        reportProblems(output, report.failed);
        // What was taken before a stop is printed already.
        if (report.stopped) {
            // Only a stop reaches this branch; the names taken so far are already out.
            noteCutShort();
            text::printStopped(output, output.err, report.filesDone);
        }
        if (output.json)
            json::printSearch(output, report, taken.paths);
        else
            text::printSearch(output, report, request.containing);
        // Quiet, the status also tells whether anything was found, as grep
        // -q's does, so that a script can test it without reading the list.
        if (output.quiet && report.hitCount == 0)
            return 1;
        // Otherwise status 1 only when some file failed: quiet with hits but a failure is still 1.
        return report.failed.empty() ? 0 : 1;
    }

    ScopeOptions m_scope;
    std::string m_pattern;
    bool m_notContaining = false;
    bool m_ignoreCase = false;
    std::string m_encoding;
    engine::MatchOptions m_options;
    bool m_nulSeparated = false;
    std::string m_textFile;
    // Set by add, so add must have run before run.
    CLI::Option *m_textFileOption = nullptr;
    // TEXT operands, from the positional and from the invocation.
    std::vector<std::string> m_operands;
};

} // namespace

std::unique_ptr<Command> searchCommand()
{
    return std::make_unique<Search>();
}

} // namespace cli
