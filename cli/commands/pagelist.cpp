// pagelist: a page of links to the files of a directory, written into it.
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

// Forwards each file the page job reaches to the progress line; this is the only listener call it
// overrides.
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

class Pagelist final : public Command
{
public:
    CLI::App *add(CLI::App &app, CommonOptions &common) override
    {
        CLI::App *command = app.add_subcommand(
            "pagelist",
            "Write into DIR an HTML page that links every file of DIR matching the pattern");
        // DIR is positional; the empty type name keeps --help from printing a type after it.
        command->add_option("DIR", m_directory, "The directory")->type_name("");
        addPattern(*command, m_pattern);
        command->add_option("-t,--title", m_title, "The page's title")
            ->type_name("TITLE")
            ->capture_default_str();
        command->add_option("-o,--output", m_fileName, "The page's file name, in DIR")
            ->type_name("NAME")
            ->capture_default_str();
        common.add(*command);
        return command;
    }

    int run(Invocation &invocation) override
    {
        const std::vector<std::string> &operands = invocation.operands;
        // A DIR given after "--" is taken from the operands when the positional one stayed empty,
        // e.g. "pagelist -- -site" maps "-site"; otherwise any operand at all is refused.
        if (m_directory.empty() && !operands.empty())
            m_directory = operands.front();
        else
            noOperands(operands);
        // Needed because noOperands was skipped when the first operand became DIR, so a second one
        // would otherwise pass unnoticed.
        if (operands.size() > 1)
            throw UsageError{"unexpected argument '" + operands[1] + "'"};
        if (m_directory.empty())
            throw UsageError{"DIR is required"};
        // Checked on the path as typed, before runDirectory adds the separator.
        if (!invocation.files.isDirectory(m_directory))
            throw UsageError{"DIR: " + m_directory + ": not a directory"};
        checkPattern(m_pattern);
        if (m_fileName.empty())
            throw UsageError{"--output is empty: what do you want to call the links file?"};
        return writePage(invocation, {
                                         .directory = runDirectory(m_directory),
                                         .pattern = m_pattern,
                                         .fileName = m_fileName,
                                         .title = m_title,
                                     });
    }

private:
    int writePage(Invocation &invocation, const engine::jobs::PageRequest &request)
    {
        const Output &output = invocation.output;
        // A file services object of its own with the worker count for the run; invocation.files
        // only served the argument checks above.
        platform::PosixFileServices files(invocation.workers);
        ProgressLine line(output.err, output.progress && !output.quiet);
        StoppedBySignal<Progress> progress(line);
        CountedFiles counted(files);
        // The progress line asks the counting wrapper how many files it has found so far, since a
        // directory's count is not known in advance.
        line.countFound([&counted] { return counted.found(); });
        Stopwatch watch(invocation.tally);
        const engine::LinkPageReport report =
            engine::jobs::runPage(counted, request, progress).report;
        watch.stop();
        line.clear();
        // A stopped run leaves tally.links and tally.failed as they were and is noted as cut short
        // instead.
        if (report.stopped) {
            noteCutShort();
        } else {
            invocation.tally.links = static_cast<std::int64_t>(report.linkCount);
            // Only the first failure is reported, worded by whether the page itself could not be
            // written or the directory could not be listed.
            if (!report.ok())
                reportProblem(output, report.failed.front().path,
                              (report.pageUnwritten() ? "cannot write the linkfile: "
                                                      : "cannot list the files: ") +
                                  report.failed.front().reason);
            invocation.tally.failed = report.ok() ? 0 : 1;
        }
        if (output.json)
            json::printPage(output, report);
        else
            text::printPage(output, report);
        // A stop exits 0 even when the report is not ok; otherwise any failure exits 1.
        return report.stopped || report.ok() ? 0 : 1;
    }

    std::string m_directory;
    std::string m_pattern;
    // Both defaults appear in --help through capture_default_str.
    std::string m_title = "Current Files";
    std::string m_fileName = "Pagelist.htm";
};

} // namespace

std::unique_ptr<Command> pagelistCommand()
{
    return std::make_unique<Pagelist>();
}

} // namespace cli
