#pragma once

#include "engine/files/run_listener.h"
#include "engine/files/run_scope.h"
#include "engine/undo/undo_journal.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine {

class FileServices;

// What taking back the last run did.
struct UndoReport
{
    // Rewrites taken back (a file the run wrote twice counts twice).
    std::int64_t restored = 0;
    // The files they restored, each once, in the order they came back.
    std::vector<std::string> restoredFiles;
    // Changed since the run: left as they are.
    std::vector<std::string> changedSince;
    std::vector<FileFailure> failed;
    // The listener asked to stop: the files not yet reached stay kept for
    // the next undo, as those that failed do.
    bool stopped = false;
    // Why the store could not be read, when it could not: nothing was done.
    std::string storeError;
};

// Takes back the last replacement run kept in a store: every file that
// still holds exactly what the run wrote gets its original back, the last
// replaced first (a file the run wrote twice comes back through both). The
// store then forgets the run but for the originals it could not put back,
// which the next undo tries again; an undo cut short (a kill, a power loss)
// forgets nothing and is finished by the next.
class UndoRun
{
public:
    explicit UndoRun(UndoStore &store);

    // True when there is a run to take back; run and files describe it.
    // False with a reason in error when the store cannot be read.
    bool pending(UndoRunInfo &run, std::int64_t &files, std::string &error);
    // listener, when given, hears each file as it is reached and may stop
    // the undo between files.
    UndoReport restoreAll(RunListener *listener = nullptr);
    // What restoreAll would do now, changing nothing and keeping the store:
    // restored counts the files that would come back.
    UndoReport preview();

private:
    UndoReport walk(bool restoring, std::vector<UndoEntry> *failed, RunListener *listener);

    UndoStore &m_store;
};

// The bytes a run over these files would have to copy to keep their
// originals, counting every candidate (a run cannot know beforehand which
// files will change). Directory and tree runs on the store's file system are
// not walked: there only files with several hard links are copied, and the
// rewrite copies those anyway for its own backup.
std::uint64_t undoCopyEstimate(FileServices &files, UndoStore &store,
                               std::span<const std::string> paths);
std::uint64_t undoCopyEstimate(FileServices &files, UndoStore &store, const std::string &directory,
                               const std::string &pattern, bool tree);
std::uint64_t undoCopyEstimate(FileServices &files, UndoStore &store, const RunScope &scope);

// The directory an undo of a run over these files names: the deepest one
// holding them all, ending in "/" (the files' own when they share one).
// Compared by the names in the paths alone, so absolute paths give an
// absolute answer; none give an empty one.
std::string undoDirectoryOfFiles(std::span<const std::string> files);

} // namespace engine
