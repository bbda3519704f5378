// check: the broken local links of a site's pages, and on request its
// external links, its orphan pages and the links to one page.
#include "cli/commands/command.h"
#include "cli/commands/options.h"
#include "cli/print/json.h"
#include "cli/print/text.h"
#include "cli/progress_line.h"
#include "cli/stop_signal.h"
#include "engine/jobs/check_job.h"
#include "platform/fs/posix_file_services.h"

#include <CLI/CLI.hpp>

namespace cli {

namespace {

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
        if (m_output.json)
            return;
        line.clear();
        text::printBroken(m_output, broken, m_text);
    }
    ProgressLine line;

private:
    const Output &m_output;
    std::string m_text;
};

class Check final : public Command
{
public:
    CLI::App *add(CLI::App &app, CommonOptions &common) override
    {
        CLI::App *command = app.add_subcommand(
            "check", "Print every broken local link of the pages of a directory or tree, as "
                     "PAGE:LINE: LINK: REASON; external links are counted, never fetched");
        m_scope.add(*command, "Check");
        addPattern(*command, m_pattern);
        command
            ->add_option("--root", m_root,
                         "Take absolute paths (/img/a.gif) from DIR (default: the directory "
                         "checked)")
            ->type_name("DIR");
        command->add_flag("--orphans", m_orphans,
                          "Also print the pages no other page checked links to (the root's index "
                          "page aside)");
        command
            ->add_option("--links-to", m_linksTo,
                         "Also print PAGE:LINE: LINK for every link to PAGE (a directory: its "
                         "index page)")
            ->type_name("PAGE");
        command->add_flag("--external", m_external,
                          "Also print PAGE:LINE: LINK for every external link");
        command->footer("Exit status 1 when a link is broken or a page cannot be read.");
        common.add(*command);
        return command;
    }

    int run(Invocation &invocation) override
    {
        noOperands(invocation.operands);
        engine::RunScope scope = m_scope.required(invocation.files, m_pattern);
        if (!m_root.empty() && !invocation.files.isDirectory(m_root))
            throw UsageError{"--root: " + m_root + ": not a directory"};
        return check(invocation,
                     {
                         .scope = std::move(scope),
                         .options =
                             {
                                 .root = m_root.empty() ? std::string() : runDirectory(m_root),
                                 // Printed as they are found; only the JSON
                                 // object needs them all at once.
                                 .keepBroken = invocation.output.json,
                                 .listExternal = m_external,
                                 .findOrphans = m_orphans,
                                 .linksTo = m_linksTo,
                             },
                     });
    }

private:
    int check(Invocation &invocation, engine::jobs::CheckRequest request)
    {
        const Output &output = invocation.output;
        platform::PosixFileServices disk(invocation.workers);
        StoppedBySignal<Progress> progress(output);

        Stopwatch watch(invocation.tally);
        engine::jobs::CheckJob job(disk, std::move(request));
        const engine::CheckReport report = job.run(&progress).report;
        watch.stop();
        progress.line.clear();
        if (report.stopped) {
            noteCutShort();
            text::printStopped(output, output.err, report.pagesChecked);
        }
        Tally &tally = invocation.tally;
        tally.searched = report.pagesChecked;
        tally.links = report.linksChecked;
        tally.hits = report.brokenFound;
        tally.failed = report.failed.size();
        reportProblems(output, report.failed);

        const engine::CheckOptions &asked = job.request().options;
        if (output.json)
            json::printCheck(output, report, asked);
        else
            text::printCheck(output, report, asked);
        return report.brokenFound == 0 && report.failed.empty() ? 0 : 1;
    }

    ScopeOptions m_scope;
    std::string m_pattern;
    std::string m_root;
    bool m_orphans = false;
    std::string m_linksTo;
    bool m_external = false;
};

} // namespace

std::unique_ptr<Command> checkCommand()
{
    return std::make_unique<Check>();
}

} // namespace cli
