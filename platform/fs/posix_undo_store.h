#pragma once

#include "engine/undo/undo_journal.h"
#include "platform/fs/posix_io.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace platform {

class PosixUndoJournal;

// The originals of the last replacement run, in a folder of the user's state
// ($XDG_STATE_HOME, or ~/.local/state, then "orvane/undo"): a text journal
// and one kept file per replaced file, named by number.
//
// On the folder's own file system an original is kept by a second hard
// link made before the rename that replaces its file: the rename leaves the
// old inode, with its bytes, owner, mode, ACLs, extended attributes and
// times, as it was, so keeping costs no copy, and undoing renames it back.
// Elsewhere, and for a file rewritten in its own inode, the bytes are copied
// (shared extents where the file system can). The journal and what it names
// are on the disk before the first file they undo is replaced. One run at a
// time keeps its originals: a journal holds a lock on the folder.
class PosixUndoStore : public engine::UndoStore
{
public:
    // folder: ending in "/"; made when first needed.
    explicit PosixUndoStore(std::string folder);

    // The folder under the user's state directory.
    static std::string defaultFolder();

    std::unique_ptr<engine::UndoJournal> startJournal(const engine::UndoRunInfo &run,
                                                      std::string &error) override;
    bool lastRun(engine::UndoRunInfo &run, std::vector<engine::UndoEntry> &entries,
                 std::string &error) override;
    Restored restore(const engine::UndoEntry &entry, std::string &error) override;
    Restored check(const engine::UndoEntry &entry, std::string &error) override;
    bool readKept(const engine::UndoEntry &entry, std::string &bytes, std::string &error) override;
    void clear() override;
    bool finish(const std::vector<engine::UndoEntry> &keep, std::string &error) override;
    std::uint64_t copyBudget() override;
    bool keepsByLink(const std::string &directory) override;
    std::uint64_t copyCost(const std::string &path) override;

    // The journal this store started and that is still open, as the rewrites
    // keep originals in it; null for any other.
    PosixUndoJournal *journalOf(const engine::UndoJournal &journal) const;
    // Told by a journal of this store as it closes.
    void closed(const PosixUndoJournal &journal);

    // The smaller of these: copies past it are asked about before a run.
    static constexpr std::uint64_t budgetCeiling = std::uint64_t(1) << 30;
    static constexpr std::uint64_t budgetFreeShare = 10; // percent

private:
    // The folder, made with its parents when missing; -1 with errno set.
    int openFolder();
    // restore's tests, then its work when restoring.
    Restored examine(const engine::UndoEntry &entry, std::string &error, bool restoring);
    Restored restoreCopy(const engine::UndoEntry &entry, int folder, int directory,
                         const std::string &name, std::string &error);

    void syncLater(int directory);
    bool keepOnly(int folder, const std::vector<engine::UndoEntry> &keep, std::string &error);
    bool discardFolder(int folder);

    std::string m_folder;
    PosixUndoJournal *m_open = nullptr;
    // Held across the restores of one undo, which clear ends.
    posixio::FileDescriptor m_restoreFolder;
    std::string m_lastDirectoryPath;
    posixio::FileDescriptor m_lastDirectory;
    int m_lastDirectoryError = 0;
    struct stat m_lastDirectoryInfo
    {
    };
    std::vector<std::pair<dev_t, posixio::FileDescriptor>> m_toSync;
};

} // namespace platform
