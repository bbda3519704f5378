/*
 * Unless it is a dry run, files left half rewritten are settled first. Then the undo store is
 * asked what it keeps, and that is either previewed or restored.
 */
#include "engine/jobs/undo_job.h"

#include "engine/files/file_services.h"

#include <chrono>

namespace engine::jobs {

UndoJob::UndoJob(FileServices &files)
    : m_files(files)
{
}

bool UndoJob::pending(UndoRunInfo &run, std::int64_t &kept, std::string &error)
{
    error.clear();
    UndoStore *store = m_files.undoStore();
    // Without an undo store this returns false with an empty error, which reads as nothing to
    // undo.
    return store && UndoRun(*store).pending(run, kept, error);
}

UndoOutcome UndoJob::run(bool dryRun, RunListener *listener)
{
    UndoOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    // A dry run must change nothing, so settling happens only before a real restore.
    if (!dryRun)
        outcome.settled = m_files.recoverCutShort();
    outcome.pending = pending(outcome.run, outcome.kept, outcome.storeError);
    if (outcome.pending) {
        // Pending is true only when the store exists, so this dereference has a store behind it.
        UndoRun undo(*m_files.undoStore());
        outcome.report = dryRun ? undo.preview() : undo.restoreAll(listener);
        // Readable a moment ago, no longer.
        if (!outcome.report.storeError.empty()) {
            // The store failed while restoring, so the caller sees its error rather than a pending
            // undo.
            outcome.pending = false;
            outcome.storeError = outcome.report.storeError;
        }
    }
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

} // namespace engine::jobs
