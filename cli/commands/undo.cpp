// undo: the last replacement taken back, every file that still holds what
// it wrote.
#include "cli/commands/command.h"
#include "cli/commands/options.h"
#include "cli/commands/store_error.h"
#include "cli/print/json.h"
#include "cli/print/text.h"
#include "cli/stop_signal.h"
#include "engine/jobs/undo_job.h"
#include "platform/fs/posix_file_services.h"

#include <CLI/CLI.hpp>

namespace cli {

namespace {

// The undo subcommand: one UndoJob run, recoveries and totals reported, then JSON or text.
class Undo final : public Command
{
public:
    CLI::App *add(CLI::App &app, CommonOptions &common) override
    {
        CLI::App *command = app.add_subcommand(
            "undo", "Restore every file the last replacement changed, as it was before, unless "
                    "it changed since");
        command->add_flag("-n,--dry-run", m_dryRun,
                          "Print the files that would be restored; restore nothing");
        common.add(*command);
        return command;
    }

    int run(Invocation &invocation) override
    {
        noOperands(invocation.operands);
        const Output &output = invocation.output;
        platform::PosixFileServices disk(invocation.workers);
        Stopwatch watch(invocation.tally);
        // A signal can stop the run through this listener; report.stopped tells it afterwards.
        StoppedBySignal<engine::RunListener> listener;
        const engine::jobs::UndoOutcome outcome =
            engine::jobs::UndoJob(disk).run(m_dryRun, &listener);
        watch.stop();
        // Recoveries are reported before the store check, so they are shown even when the store
        // cannot be read.
        for (const engine::FileRecovery &recovery : outcome.settled)
            reportRecovery(output, recovery);
        if (!outcome.storeError.empty())
            return unreadableStore(invocation, "undo", outcome.storeError);

        const engine::UndoReport &report = outcome.report;
        Tally &tally = invocation.tally;
        // restored counts files put back, or in a dry run presumably those that would be; skipped
        // are files changed since.
        tally.files = report.restored;
        tally.skipped = report.changedSince.size();
        tally.failed = report.failed.size();
        // Runs in both modes, before either printer.
        text::reportUndo(output, outcome, m_dryRun);
        if (output.json) {
            json::printUndo(output, outcome, m_dryRun);
        } else {
            // A stop is noted only in text and only when a replacement was pending.
            if (outcome.pending && report.stopped)
                noteCutShort();
            text::printUndo(output, outcome, m_dryRun);
        }
        // Status 1 when any file changed since or failed, a dry run included.
        return report.changedSince.empty() && report.failed.empty() ? 0 : 1;
    }

private:
    bool m_dryRun = false;
};

} // namespace

std::unique_ptr<Command> undoCommand()
{
    return std::make_unique<Undo>();
}

} // namespace cli
