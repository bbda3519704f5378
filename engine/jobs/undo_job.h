#pragma once

#include "engine/files/run_listener.h"
#include "engine/undo/undo_run.h"

#include <cstdint>
#include <vector>

namespace engine {

class FileServices;

namespace jobs {

// What taking back the last replacement did, or would do.
struct UndoOutcome
{
    // There was a replacement to take back; run and kept describe it.
    bool pending = false;
    // Why the undo store cannot be read, when it cannot: then nothing is
    // known of what it keeps, which is not "nothing to undo".
    std::string storeError;
    UndoRunInfo run;
    std::int64_t kept = 0;
    UndoReport report;
    // Files a run cut short had left half rewritten, settled first.
    std::vector<FileRecovery> settled;
    double seconds = 0;
};

// Takes back the last replacement kept by files' undo store, or tells what
// that would do (a dry run, which changes nothing).
class UndoJob
{
public:
    explicit UndoJob(FileServices &files);

    // Whether there is a replacement to take back, and which; false with a
    // reason in error when the undo store cannot be read.
    bool pending(UndoRunInfo &run, std::int64_t &kept, std::string &error);
    // Settles what a run cut short left, then restores (or, dry, looks);
    // listener hears each file restored and may stop the undo between files.
    UndoOutcome run(bool dryRun, RunListener *listener = nullptr);

private:
    FileServices &m_files;
};

} // namespace jobs
} // namespace engine
