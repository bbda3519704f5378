// check: the broken local links of a site's pages, and on request its
// external links, its orphan pages and the links to one page.
#include "cli/commands/command.h"
#include "cli/commands/options.h"
#include "cli/print/json.h"
#include "cli/print/junit.h"
#include "cli/print/sarif.h"
#include "cli/print/text.h"
#include "cli/progress_line.h"
#include "cli/stop_signal.h"
#include "engine/jobs/check_job.h"
#include "platform/fs/posix_file_services.h"
#include "platform/http/curl_fetcher.h"
#include "platform/http/web_cache_place.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <optional>

namespace cli {

namespace {

// The check's reports: text and JSON list every finding, JUnit and SARIF
// are for build servers and code-scanning services.
enum class Format { Text, Json, Junit, Sarif };

// Listens to both the page check and the web stage. The current page or address goes to a single
// progress line, broken links are printed as they arrive in text format, and pages are kept for
// the reports that list every page.
class Progress : public engine::CheckListener, public engine::web::WebListener
{
public:
    // The line shows only when progress is asked for and quiet is not; output is held by reference
    // and must outlive this object.
    Progress(const Output &output, Format format)
        : line(output.err, output.progress && !output.quiet)
        , m_output(output)
        , m_format(format)
    {
    }
    void fileReached(const std::string &path) override
    {
        line.show(path);
        // Kept only for JUnit and SARIF, whose printers take the list of pages; other formats
        // leave it empty.
        if (m_format == Format::Junit || m_format == Format::Sarif)
            pages.push_back(path);
    }
    void brokenLinkFound(const engine::BrokenLink &broken) override
    {
        // Other formats print broken links from the report after the run, which keeps them because
        // keepBroken is set.
        if (m_format != Format::Text)
            return;
        // Clearing first keeps the finding from being printed over the progress text.
        line.clear();
        // m_text lives as long as this object, so whatever printBroken leaves in it carries over
        // to the next broken link.
        text::printBroken(m_output, broken, m_text);
    }
    void addressChecked(const std::string &url, const engine::web::WebResult &, std::int64_t,
                        std::int64_t) override
    {
        line.show(url);
    }
    ProgressLine line;
    // Every page reached, for the reports that list each.
    std::vector<std::string> pages;

private:
    const Output &m_output;
    const Format m_format;
    std::string m_text;
};

// "90", "90s", "30m", "12h", "1d", "2w" as seconds; nothing for anything else.
std::optional<std::int64_t> durationSeconds(const std::string &text)
{
    // from_chars reads the leading digits and the rest is the unit: "30m" gives 30 and "m", so
    // 1800, while "1.5h" leaves ".5h", which matches no unit. An empty text or a leading plus sign
    // is refused, and so is a negative number.
    std::int64_t value = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (problem != std::errc() || end == text.data() || value < 0)
        return std::nullopt;
    const std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
    std::int64_t scale = 0;
    if (unit.empty() || unit == "s")
        scale = 1;
    else if (unit == "m")
        scale = 60;
    else if (unit == "h")
        scale = 3600;
    else if (unit == "d")
        scale = 24 * 3600;
    else if (unit == "w")
        scale = 7 * 24 * 3600;
    // Results are capped at 2^40 seconds, so value * scale cannot overflow; with w the largest
    // value allowed is 2^40 / 604800 = 1817976.
    if (scale == 0 || value > (std::int64_t{1} << 40) / scale)
        return std::nullopt;
    return value * scale;
}

class Check final : public Command
{
public:
    CLI::App *add(CLI::App &app, CommonOptions &common) override
    {
        // Options that matter only to web checks are tied by needs(web), so giving one without
        // --check-external is a usage error from CLI11. Ranges are checked there too, while
        // --cache-age stays text and is parsed in run.
        CLI::App *command = app.add_subcommand(
            "check", "Print every broken local link of the pages of a directory or tree, as "
                     "PAGE:LINE: LINK: REASON; external links are counted, and asked only "
                     "with --check-external");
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
        CLI::Option *web = command->add_flag(
            "--check-external", m_checkWeb,
            "Also ask every http: and https: link whether it answers (each address once; the "
            "proxy from http_proxy, https_proxy and no_proxy)");
        command->add_option("--timeout", m_timeout, "Give each request SECONDS (default 10)")
            ->type_name("SECONDS")
            ->check(CLI::Range(0.001, 3600.0))
            ->needs(web);
        command
            ->add_option("--host-limit", m_hostLimit,
                         "Keep at most N requests open to one host (default 2)")
            ->type_name("N")
            ->check(CLI::Range(1u, 64u))
            ->needs(web);
        command
            ->add_option("--host-delay", m_hostDelay,
                         "Wait MS milliseconds between two requests to one host (default 100)")
            ->type_name("MS")
            ->check(CLI::Range(0u, 600000u))
            ->needs(web);
        command
            ->add_option("--cache-age", m_cacheAge,
                         "Take an address that answered at most AGE ago as answering: seconds, "
                         "or a number with s, m, h, d or w (default 1d)")
            ->type_name("AGE")
            ->needs(web);
        command
            ->add_flag("--no-cache", m_noCache,
                       "Neither read nor write the cache of addresses that answered "
                       "($XDG_CACHE_HOME/orvane)")
            ->needs(web);
        command
            ->add_option("--redirects-to", m_redirectsTo,
                         "Write each address that moved permanently to FILE as OLD<TAB>NEW")
            ->type_name("FILE")
            ->needs(web);
        command
            ->add_option("--format", m_format,
                         "Print the result as text, json (as --json), junit (JUnit XML) or sarif "
                         "(SARIF 2.1.0)")
            ->type_name("FORMAT")
            ->check(CLI::IsMember({"text", "json", "junit", "sarif"}));
        command->footer("Exit status 1 when a link is broken or a page cannot be read; a link "
                        "that moved permanently is told, not counted as broken.");
        common.add(*command);
        return command;
    }

    int run(Invocation &invocation) override
    {
        noOperands(invocation.operands);
        engine::RunScope scope = m_scope.required(invocation.files, m_pattern);
        // --root must name an existing directory; it is turned into a run directory below only
        // when given.
        if (!m_root.empty() && !invocation.files.isDirectory(m_root))
            throw UsageError{"--root: " + m_root + ": not a directory"};
        // The format comes from --format and --json together: either --json or --format json gives
        // JSON, and --format junit or sarif with --json is refused. output.json is then set to
        // match, so --format json alone switches on JSON output too.
        Format format = Format::Text;
        if (m_format == "json" || invocation.output.json)
            format = Format::Json;
        if (m_format == "junit" || m_format == "sarif") {
            if (invocation.output.json)
                throw UsageError{"--json: not with --format " + m_format};
            format = m_format == "junit" ? Format::Junit : Format::Sarif;
        }
        invocation.output.json = format == Format::Json;
        // The default 1d gives 86400 seconds.
        const std::optional<std::int64_t> cacheAge = durationSeconds(m_cacheAge);
        if (!cacheAge)
            throw UsageError{"--cache-age: " + m_cacheAge +
                             ": not a number of seconds, nor one with s, m, h, d or w"};
        engine::web::WebCheckOptions web;
        web.hostLimit = m_hostLimit;
        web.hostDelay = std::chrono::milliseconds(m_hostDelay);
        // Seconds become milliseconds rounded to the nearest: 0.0015 gives 2 ms, and the lowest
        // accepted value, 0.001, gives 1 ms.
        web.timeout = std::chrono::milliseconds(std::llround(m_timeout * 1000));
        web.cacheAge = std::chrono::seconds(*cacheAge);
        return check(invocation, format,
                     {
                         .scope = std::move(scope),
                         .options =
                             {
                                 .root = m_root.empty() ? std::string() : runDirectory(m_root),
                                 // Printed as they are found; only the JSON
                                 // object needs them all at once.
                                 // Printed as they are found; only the other
                                 // formats need them all at once.
                                 .keepBroken = format != Format::Text,
                                 .listExternal = m_external,
                                 .findOrphans = m_orphans,
                                 .linksTo = m_linksTo,
                             },
                         // The cache is found in check(), which reports
                         // one it cannot have.
                         .web = {.check = m_checkWeb, .limits = web, .cacheFile = std::string()},
                     });
    }

private:
    // Runs the job and prints its results. request arrives by value and is moved into the job, so
    // after that everything asked is read back through job.request().
    int check(Invocation &invocation, Format format, engine::jobs::CheckRequest request)
    {
        const Output &output = invocation.output;
        platform::PosixFileServices disk(invocation.workers);
        StoppedBySignal<Progress> progress(output, format);

        // The fetcher exists only with --check-external; otherwise the job gets a null fetcher.
        std::unique_ptr<platform::CurlFetcher> fetcher;
        if (request.web.check) {
            // The user agent is orvane/ followed by the build's version.
            fetcher = std::make_unique<platform::CurlFetcher>("orvane/" ORVANE_VERSION);
            if (!m_noCache) {
                std::string error;
                request.web.cacheFile = platform::webCacheFile(error);
                // An empty path means no cache could be had; the problem is told and the web check
                // goes on without a cache, as with --no-cache.
                if (request.web.cacheFile.empty())
                    reportProblem(output, "cache", error + "; going on without it");
            }
        }

        // The watch is stopped before any report is printed, so printing stays out of the timed
        // span.
        Stopwatch watch(invocation.tally);
        engine::jobs::CheckJob job(disk, std::move(request), fetcher.get());
        // The same object listens to the pages and to the addresses.
        const engine::jobs::CheckOutcome outcome = job.run(&progress, &progress);
        const engine::CheckReport &report = outcome.report;
        const engine::jobs::WebReport &web = outcome.web;
        watch.stop();
        // The progress line is cleared before any summary so the two do not share a line.
        progress.line.clear();
        // A stop during the pages prints how many were checked before it.
        if (report.stopped) {
            noteCutShort();
            text::printStopped(output, output.err, report.pagesChecked);
        } else if (web.stopped) {
            // Every page was checked; the summary tells what was not asked.
            noteCutShort();
        }
        Tally &tally = invocation.tally;
        tally.searched = report.pagesChecked;
        tally.links = report.linksChecked;
        tally.hits = report.brokenFound;
        tally.failed = report.failed.size();
        reportProblems(output, report.failed);
        // A cache that could not be read or written is told against the cache file's path and is
        // not counted in tally.failed.
        if (!web.cacheError.empty())
            reportProblem(output, job.request().web.cacheFile, web.cacheError);

        const engine::CheckOptions &asked = job.request().options;
        const std::string &directory = job.request().scope.directory;
        // Text prints the web links before the summary. JUnit also takes the run's seconds and
        // SARIF the version, and both take the page list gathered by Progress.
        switch (format) {
        case Format::Text:
            text::printWebLinks(output, web);
            text::printCheck(output, report, asked, web);
            break;
        case Format::Json:
            json::printCheck(output, report, asked, web);
            break;
        case Format::Junit:
            junit::printCheck(output, report, web, directory, progress.pages, outcome.seconds);
            break;
        case Format::Sarif:
            sarif::printCheck(output, report, web, directory, progress.pages, ORVANE_VERSION);
            break;
        }
        // Without --redirects-to nothing is written and written stays true; with no redirects an
        // empty file is still written.
        bool written = true;
        if (!m_redirectsTo.empty()) {
            std::string list;
            // Each permanent move becomes one line: OLD, a tab, NEW.
            for (const auto &[from, to] : web.redirects)
                list.append(from).append("\t").append(to).append("\n");
            std::string error;
            written = disk.writeFile(m_redirectsTo, list, error);
            if (!written)
                reportProblem(output, m_redirectsTo, error);
        }
        // Exit 0 only when no local link is broken, every page was read, no address is broken and
        // the redirect file, if asked for, was written; one unread page alone gives 1.
        return report.brokenFound == 0 && report.failed.empty() && web.broken == 0 && written ? 0
                                                                                              : 1;
    }

    ScopeOptions m_scope;
    std::string m_pattern;
    std::string m_root;
    bool m_orphans = false;
    std::string m_linksTo;
    bool m_external = false;
    bool m_checkWeb = false;
    // Seconds, turned into milliseconds in run.
    double m_timeout = 10;
    unsigned m_hostLimit = 2;
    unsigned m_hostDelay = 100;
    // Text, parsed by durationSeconds in run, where a bad value is a usage error.
    std::string m_cacheAge = "1d";
    bool m_noCache = false;
    std::string m_redirectsTo;
    std::string m_format = "text";
};

} // namespace

// Each call returns a new Check with every option at its default.
std::unique_ptr<Command> checkCommand()
{
    return std::make_unique<Check>();
}

} // namespace cli
