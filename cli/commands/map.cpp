// map: every link tag of a directory or tree, as the map window saves it.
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

// The map as Save As writes it: "path: link" and CR LF a line, and one more
// CR LF after the last. On stdout it streams; to a file it goes in large
// pieces as it grows, so that no copy of the whole map is held.
class Lines : public engine::MapListener
{
public:
    Lines(const Output &output, bool toStdout, engine::FileWriter *writer)
        : line(output.err, output.progress && !output.quiet)
        , m_output(output)
        , m_toStdout(toStdout)
        , m_writer(writer)
    {
    }
    void fileReached(const std::string &fullPath) override { line.show(fullPath); }
    void mapLineAppended(std::string_view fullPath, std::string_view linkText) override
    {
        any = true;
        if (m_toStdout) {
            line.clear();
            text::printMapLine(m_output, fullPath, linkText);
        } else if (m_writer) {
            engine::appendMapLine(held, fullPath, linkText);
            if (held.size() >= std::size_t{1} << 20)
                writePiece();
        } else {
            entries.push_back(json::mapEntry(fullPath, linkText));
        }
    }
    // Hands what is held to the file. A failure is the writer's to keep:
    // its commit reports the first one.
    void writePiece()
    {
        std::string ignored;
        m_writer->write(held, ignored);
        held.clear();
    }

    ProgressLine line;
    std::string held;
    json::Json entries = json::Json::array();
    bool any = false;

private:
    const Output &m_output;
    bool m_toStdout;
    engine::FileWriter *m_writer;
};

class Map final : public Command
{
public:
    CLI::App *add(CLI::App &app, CommonOptions &common) override
    {
        CLI::App *command = app.add_subcommand(
            "map",
            "List every <a href and <A HREF link of a directory or tree, as the map is saved");
        m_scope.add(*command, "Map");
        addPattern(*command, m_pattern);
        command->add_option("-o,--output", m_outFile, "Save the map to FILE instead of printing it")
            ->type_name("FILE");
        common.add(*command);
        return command;
    }

    int run(Invocation &invocation) override
    {
        noOperands(invocation.operands);
        return map(invocation, m_scope.required(invocation.files, m_pattern));
    }

private:
    int map(Invocation &invocation, const engine::RunScope &scope)
    {
        const Output &output = invocation.output;
        // The mapper keeps its own record of what it could not read, so the
        // files are read on every worker the disk allows.
        platform::PosixFileServices disk(invocation.workers);
        const bool toStdout = m_outFile.empty() && !output.json;
        std::unique_ptr<engine::FileWriter> writer;
        if (!m_outFile.empty())
            writer = disk.startWrite(m_outFile);
        StoppedBySignal<Lines> lines(output, toStdout, writer.get());
        CountedFiles counted(disk);
        lines.line.countFound([&counted] { return counted.found(); });

        Stopwatch watch(invocation.tally);
        const engine::MapReport report = engine::jobs::runMap(counted, scope, lines).report;
        watch.stop();
        lines.line.clear();

        Tally &tally = invocation.tally;
        tally.searched = report.filesSearched;
        tally.withLinks = report.filesWithLinks;
        tally.links = report.linksFound;
        tally.failed = report.failed.size();
        reportProblems(output, report.failed);

        int code = report.failed.empty() ? 0 : 1;
        if (toStdout && lines.any)
            text::printMapEnd(output);
        if (!m_outFile.empty()) {
            // Written even when empty, unlike the window's Save As, which
            // has nothing to save then: a script must not find an older map
            // there.
            lines.held.append("\r\n");
            lines.writePiece();
            std::string error;
            if (!writer->commit(error)) {
                reportProblem(output, m_outFile, error);
                code = 1;
                ++tally.failed;
            }
        }
        // The map holds what was mapped before a stop, written as at the end.
        if (report.stopped) {
            noteCutShort();
            text::printStopped(output, toStdout ? output.err : output.out, report.filesSearched);
        }
        if (output.json)
            json::printMap(output, report, std::move(lines.entries), m_outFile);
        else
            text::printMap(output, report, toStdout);
        return code;
    }

    ScopeOptions m_scope;
    std::string m_pattern;
    std::string m_outFile;
};

} // namespace

std::unique_ptr<Command> mapCommand()
{
    return std::make_unique<Map>();
}

} // namespace cli
