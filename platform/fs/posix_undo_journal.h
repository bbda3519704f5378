#pragma once

#include "engine/undo/undo_journal.h"
#include "platform/fs/posix_io.h"

#include <cstdint>
#include <string>
#include <utility>

#include <sys/stat.h>

namespace platform {

class PosixUndoStore;

// What identifies a file's content as a journal records it.
engine::FileStamp stampOf(const struct stat &info);

// One run's journal: PosixRewriteBatch calls it for every file it replaces.
class PosixUndoJournal : public engine::UndoJournal
{
public:
    PosixUndoJournal(PosixUndoStore &store, posixio::FileDescriptor folder,
                     posixio::FileDescriptor journal, dev_t device);
    ~PosixUndoJournal() override;
    PosixUndoJournal(const PosixUndoJournal &) = delete;
    PosixUndoJournal &operator=(const PosixUndoJournal &) = delete;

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

    PosixUndoStore &m_store;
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
