#pragma once

#include "engine/undo/undo_journal.h"
#include "platform/fs/posix_io.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace platform {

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

// One run's journal: PosixRewriteBatch calls it for every file it replaces.
class PosixUndoJournal : public engine::UndoJournal
{
public:
    PosixUndoJournal(posixio::FileDescriptor folder, posixio::FileDescriptor journal, dev_t device);

    // Keeps the original of a file about to be replaced by a rename: a link
    // where the folder's file system allows it, a copy otherwise. The entry
    // waits for write(); the kept file is durable once the folder's file
    // system is synced.
    bool keepReplaced(int directory, const std::string &directoryPath, const std::string &name,
                      int file, const struct stat &original, const struct stat &written,
                      std::string &error);
    // Appends the waiting entries to the journal (not yet synced). On
    // failure none of them is in it: the journal is cut back to its last
    // whole line, or, where even that fails, takes nothing more.
    bool write(std::string &error);
    // Keeps a copy of a file about to be rewritten in its own inode, with the
    // hash of its new content in temp; durable on return.
    bool keepInPlace(int directory, const std::string &directoryPath, const std::string &name,
                     int file, const struct stat &original, int temp, std::string &error);

    int folder() const { return m_folder.get(); }
    dev_t device() const { return m_device; }

private:
    engine::UndoEntry entryFor(int directory, const std::string &directoryPath,
                               const std::string &name, const struct stat &original);
    bool copyInto(int file, const struct stat &original, std::string &keptName,
                  posixio::FileDescriptor &copy, std::string &error);
    std::string nextName();

    posixio::FileDescriptor m_folder;
    posixio::FileDescriptor m_journal;
    dev_t m_device;
    std::uint64_t m_count = 0;
    std::string m_waiting;
    // Where the last whole line ends; -1 once the journal cannot be trusted.
    off_t m_end = 0;
    // The directory of the last file kept: its identity, the path it was
    // given by and its real path.
    std::pair<dev_t, ino_t> m_lastDirectory{0, 0};
    std::string m_lastDirectoryGiven;
    std::string m_lastDirectoryReal;
};

} // namespace platform
