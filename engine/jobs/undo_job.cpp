#include "engine/jobs/undo_job.h"

#include "engine/file_services.h"

#include <chrono>

namespace engine::jobs {

UndoJob::UndoJob(FileServices &files)
    : m_files(files)
{
}

bool UndoJob::pending(UndoRunInfo &run, std::int64_t &kept)
{
    UndoStore *store = m_files.undoStore();
    return store && UndoRun(*store).pending(run, kept);
}

UndoOutcome UndoJob::run(bool dryRun, RunListener *listener)
{
    UndoOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    if (!dryRun)
        outcome.settled = m_files.recoverCutShort();
    outcome.pending = pending(outcome.run, outcome.kept);
    if (outcome.pending) {
        UndoRun undo(*m_files.undoStore());
        outcome.report = dryRun ? undo.preview() : undo.restoreAll(listener);
    }
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

} // namespace engine::jobs
