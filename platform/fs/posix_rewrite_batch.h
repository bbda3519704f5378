#pragma once

#include "engine/files/file_services.h"
#include "platform/fs/posix_closers.h"
#include "platform/fs/posix_confined_directories.h"
#include "platform/fs/posix_held_directory.h"
#include "platform/fs/posix_in_place_records.h"
#include "platform/fs/posix_io.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace platform {

class PosixRewrite;
class PosixUndoJournal;
class PosixUndoStore;

// The rewrites of one run on a POSIX file system.
//
// Each file is opened without following a final link (a link is opened at
// its target and that target is what gets replaced), without blocking, and
// checked to be a regular file; it stays locked (flock) from its first read
// to its replacement, so two runs of this program never interleave on it.
// New contents go to hidden temporary files beside their files, carrying the
// owner, group, mode, ACLs and extended attributes (posix_rewrite.h).
// Committed files wait in a batch: one syncfs puts all their new contents on
// the disk, then each is checked to be the file that was read (same inode,
// size and change time) and renamed over; one more syncfs at each flush
// makes the renames durable.
// A full batch is replaced on a thread of its own while the run goes on with
// the next one, so the waits for the disk overlap the reading. A file
// whose new inode could not carry what it had (another owner, several hard
// links, an attribute that cannot be set) is rewritten in place instead,
// under a backup copy ".<name>.orvane-backup" that is synced and recorded
// first and removed once the file is; a batch first settles what a gone run
// left that way (posix_in_place_records.h).
class PosixRewriteBatch : public engine::RewriteBatch
{
public:
    // top: empty, or a directory (ending in "/") that no write may leave.
    // recordsFolder: where rewrites in place are recorded.
    // journals: the store whose journals keepOriginals takes, if any.
    explicit PosixRewriteBatch(std::string top,
                               std::string recordsFolder = PosixInPlaceRecords::defaultFolder(),
                               const PosixUndoStore *journals = nullptr);
    ~PosixRewriteBatch() override;

    std::unique_ptr<engine::FileRewrite> open(const std::string &path, Opened &opened,
                                              std::string &error) override;
    std::unique_ptr<engine::FileRewrite> openAside(const std::string &path, Opened &opened,
                                                   std::string &error) override;
    std::unique_ptr<engine::FileRewrite>
    openIn(const std::shared_ptr<const engine::HeldDirectory> &dir, const std::string &name,
           const std::string &path, Opened &opened, std::string &error) override;
    std::unique_ptr<engine::FileRewrite>
    openAsideIn(const std::shared_ptr<const engine::HeldDirectory> &dir, const std::string &name,
                const std::string &path, Opened &opened, std::string &error) override;
    Opened admit(engine::FileRewrite &rewrite) override;
    bool commit(std::unique_ptr<engine::FileRewrite> rewrite, std::size_t tag,
                std::string &error) override;
    void flush(const std::function<void(std::size_t, const std::string &)> &failed) override;
    // Journals of a PosixUndoStore only.
    bool keepOriginals(engine::UndoJournal &journal) override;
    std::vector<engine::FileRecovery> recovered() override;
    // Takes the directory open as fd (a copy of the descriptor) for the one
    // at path: files under path are then opened in it, not by the path
    // again. False with errno set when it cannot.
    bool adoptDirectory(const std::string &path, int fd);
    // Where this batch records its rewrites in place.
    PosixInPlaceRecords &inPlaceRecords() { return m_records; }

    // How many committed files wait for one syncfs.
    static constexpr std::size_t batchSize = 256;

private:
    friend class PosixRewrite;
    using Identity = std::pair<dev_t, ino_t>;
    // An inode number freed by one file may soon serve another: with its
    // birth time (where the file system keeps one) an identity stays unique.
    using Generation = std::tuple<dev_t, ino_t, std::int64_t, std::uint32_t>;
    using Committed = std::vector<std::pair<std::unique_ptr<PosixRewrite>, std::size_t>>;

    bool unsettled(const struct stat &info, std::string &error) const;
    bool seenBefore(const Generation &generation, const std::string &path) const;
    // Where a file is: its path, and the directory the walk held it in with
    // its name there, when there is one.
    struct Place
    {
        const std::string &path;
        const std::shared_ptr<const engine::HeldDirectory> *held = nullptr;
        const std::string *name = nullptr;
    };
    std::unique_ptr<PosixRewrite> openFile(const Place &place, bool aside, Opened &opened,
                                           std::string &error);
    std::unique_ptr<PosixRewrite> openAsideAt(const Place &place, Opened &opened,
                                              std::string &error);
    std::unique_ptr<engine::FileRewrite> openAt(const Place &place, Opened &opened,
                                                std::string &error);
    void releaseAside(const Identity &identity);
    bool heldAside(const Identity &identity);
    std::unique_ptr<PosixRewrite> openOnce(const Place &place, Opened &opened, std::string &error,
                                           bool &retry);
    void handOver();
    void drain();
    void settleRenames(dev_t device, int result);
    void replaceBatch(Committed &batch);
    bool keepCommitted(Committed &batch, std::vector<std::pair<dev_t, int>> &synced);
    void replaceInBackground();

    bool m_scoped;
    PosixConfinedDirectories m_directories;
    PosixInPlaceRecords m_records;
    std::vector<engine::FileRecovery> m_recovered;
    // Each file opened, by its generation, with the name it was first given
    // by (picked files only; empty within a top directory).
    std::map<Generation, std::string> m_seen;
    // Shared by the run's thread and the threads that open files aside.
    std::mutex m_asideMutex;
    std::multiset<Identity> m_heldAside;
    uid_t m_user;
    gid_t m_group;
    Committed m_committed;
    std::set<Identity> m_committedIds;
    // Replaced by the background thread; what it touches below waits until
    // the thread is idle before the calling thread reads it.
    Committed m_handed;
    std::set<Identity> m_handedIds;
    std::vector<std::shared_ptr<PosixHeldDirectory>> m_changedDirectories;
    std::vector<std::pair<std::size_t, std::string>> m_failures;
    // Renamed, waiting for a sync of their file system (device, tag).
    std::vector<std::pair<dev_t, std::size_t>> m_unconfirmed;
    const PosixUndoStore *m_journals;
    PosixUndoJournal *m_journal = nullptr;
    std::thread m_replacer;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_busy = false;
    bool m_stopping = false;
    // The replaced originals are closed aside (m_closing) or by the
    // replacing thread itself when no closer could start.
    PosixClosers m_closers;
    bool m_closing = false;
};

} // namespace platform
