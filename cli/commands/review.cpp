// review: the files the last replacement changed, as the undo keeps them,
// or the diff of each against the file now.
#include "cli/commands/command.h"
#include "cli/commands/diff_label.h"
#include "cli/commands/options.h"
#include "cli/commands/store_error.h"
#include "cli/print/json.h"
#include "cli/print/text.h"
#include "engine/jobs/review_job.h"
#include "engine/undo/undo_run.h"
#include "platform/fs/posix_file_services.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>

namespace cli {

namespace {

// The directory a review's diff names its files from, as replace --diff
// would: the run's directory, by its real path since the store keeps the
// files' real paths (a directory typed through a link has another), else
// the deepest directory holding them all.
std::string diffBase(const engine::UndoRunInfo &run,
                     const std::vector<engine::jobs::ReviewFile> &files)
{
    // On failure canonical sets error and gives an empty path, so base becomes "/", and the !error
    // test below sends the case to the fallback.
    std::error_code error;
    std::string base = std::filesystem::canonical(run.directory, error).native();
    // The trailing slash makes the prefix test stop at a whole component: base "/a/b/" does not
    // take "/a/bc/x".
    if (!base.ends_with('/'))
        base.push_back('/');
    const bool allBelow =
        !error && std::all_of(files.begin(), files.end(), [&base](const auto &file) {
            // Strictly longer, so a path equal to the directory itself does not count as below it.
            return file.path.size() > base.size() && file.path.starts_with(base);
        });
    if (allBelow)
        return base;
    // The fallback helper takes plain strings, so the paths are copied out of the records.
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const engine::jobs::ReviewFile &file : files)
        paths.push_back(file.path);
    return engine::undoDirectoryOfFiles(paths);
}

// The review subcommand: m_diff, set by --diff, chooses between listing the kept files and diffing
// each against the file on disk.
class Review final : public Command
{
public:
    CLI::App *add(CLI::App &app, CommonOptions &common) override
    {
        CLI::App *command = app.add_subcommand(
            "review", "List the files the last replacement changed, as the undo keeps them");
        command->add_flag(
            "--diff", m_diff,
            "Print a unified diff of each kept original against the file now instead");
        common.add(*command);
        return command;
    }

    int run(Invocation &invocation) override
    {
        noOperands(invocation.operands);
        const Output &output = invocation.output;
        // Refused before the store is read, so a wrong pair of options touches nothing.
        if (m_diff && output.json)
            throw UsageError{"--diff prints a diff, not JSON: give one of them"};
        platform::PosixFileServices disk(invocation.workers);
        // The measured span ends at watch.stop(), before the totals and summary are printed.
        Stopwatch watch(invocation.tally);
        engine::jobs::ReviewJob job(disk);
        const engine::jobs::ReviewOutcome outcome = job.run();
        // With an unreadable store no file is listed; the failure and its status come from
        // unreadableStore.
        if (!outcome.storeError.empty())
            return unreadableStore(invocation, "review", outcome.storeError);
        // Only a diff needs the base; otherwise it stays empty and is never read.
        const std::string base = m_diff ? diffBase(outcome.run, outcome.files) : std::string();
        int status = 0;
        json::Json files = json::Json::array();
        for (const engine::jobs::ReviewFile &file : outcome.files) {
            // A file's own error is reported and sets status 1, but the file is still listed or
            // diffed below.
            if (!file.error.empty()) {
                reportProblem(output, file.path, file.error);
                status = 1;
            }
            if (m_diff) {
                std::string diff, error;
                // A failed diff is reported, yet printDiff still gets whatever diff holds.
                if (!job.diff(file, diffLabel(base, file.path), diff, error)) {
                    reportProblem(output, file.path, error);
                    status = 1;
                }
                text::printDiff(output, diff);
            } else if (output.json) {
                std::string error;
                engine::TextEncoding encoding;
                // The encoding is filled in by the call and goes with the lines to
                // json::changedLines; the largest std::size_t is passed as that argument.
                const std::vector<engine::ChangedLine> lines = job.changedLines(
                    outcome.run, file, error, static_cast<std::size_t>(-1), &encoding);
                // An error here is reported but, unlike the two above, leaves status as it was;
                // the entry is still added.
                if (!error.empty())
                    reportProblem(output, file.path, error);
                files.push_back(json::reviewFile(file, json::changedLines(lines, encoding)));
            } else {
                text::printReviewFile(output, file);
            }
            // In all three modes a file changed since the replacement counts as skipped.
            if (file.changedSince)
                ++invocation.tally.skipped;
        }
        watch.stop();
        // Counts every file the store listed, those with errors too.
        invocation.tally.files = static_cast<std::int64_t>(outcome.files.size());
        if (output.json)
            json::printReview(output, outcome, std::move(files));
        else
            text::printReview(output, outcome, m_diff);
        return status;
    }

private:
    bool m_diff = false;
};

} // namespace

std::unique_ptr<Command> reviewCommand()
{
    return std::make_unique<Review>();
}

} // namespace cli
