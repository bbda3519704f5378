#include "platform/fs/posix_rewrite_batch.h"

#include "platform/fs/posix_rewrite.h"
#include "platform/fs/posix_undo_journal.h"
#include "platform/fs/posix_undo_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <unistd.h>

namespace platform {

using posixio::fail;
using posixio::FileDescriptor;

namespace {

// One call for what fstat tells and the birth time, which makes an identity
// unique where inode numbers are reused (0 where the file system has none).
bool statOf(int fd, struct stat &info, std::int64_t &bornSeconds, std::uint32_t &bornNanoseconds)
{
    struct statx extra;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &extra) != 0)
        return false;
    info = {};
    info.st_dev = makedev(extra.stx_dev_major, extra.stx_dev_minor);
    info.st_ino = extra.stx_ino;
    info.st_mode = extra.stx_mode;
    info.st_nlink = extra.stx_nlink;
    info.st_uid = extra.stx_uid;
    info.st_gid = extra.stx_gid;
    info.st_rdev = makedev(extra.stx_rdev_major, extra.stx_rdev_minor);
    info.st_size = static_cast<off_t>(extra.stx_size);
    info.st_blksize = extra.stx_blksize;
    info.st_blocks = static_cast<blkcnt_t>(extra.stx_blocks);
    info.st_atim = {extra.stx_atime.tv_sec, extra.stx_atime.tv_nsec};
    info.st_mtim = {extra.stx_mtime.tv_sec, extra.stx_mtime.tv_nsec};
    info.st_ctim = {extra.stx_ctime.tv_sec, extra.stx_ctime.tv_nsec};
    const bool born = (extra.stx_mask & STATX_BTIME) != 0;
    bornSeconds = born ? extra.stx_btime.tv_sec : 0;
    bornNanoseconds = born ? extra.stx_btime.tv_nsec : 0;
    return true;
}

// A batch keeps a descriptor per waiting file: make room for a full batch
// beside what the program holds anyway.
void raiseDescriptorLimit()
{
    static const bool raised = [] {
        posixio::raiseDescriptorLimit(4096);
        return true;
    }();
    (void)raised;
}

} // namespace

PosixRewriteBatch::PosixRewriteBatch(std::string top, std::string recordsFolder,
                                     const PosixUndoStore *journals)
    : m_scoped(!top.empty())
    , m_directories(std::move(top))
    , m_records(std::move(recordsFolder))
    , m_user(::geteuid())
    , m_group(::getegid())
    , m_journals(journals)
    , m_closers(batchSize)
{
    raiseDescriptorLimit();
    m_recovered = m_records.recoverGone();
}

std::vector<engine::FileRecovery> PosixRewriteBatch::recovered()
{
    return std::move(m_recovered);
}

// A file whose rewrite in place a gone run left unsettled holds what may be
// half of each: only its backup is whole, and no run writes over it.
bool PosixRewriteBatch::unsettled(const struct stat &info, std::string &error) const
{
    if (m_records.unsettled().empty() || !m_records.unsettled().count({info.st_dev, info.st_ino}))
        return false;
    error = "a rewrite of it was cut short and could not be settled; its old content is in its "
            "backup beside it";
    return true;
}

PosixRewriteBatch::~PosixRewriteBatch()
{
    flush([](std::size_t, const std::string &) {});
    if (m_replacer.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_replacer.join();
    }
    // Before the members the originals' closing may still use.
    m_closers.finish();
}

// Within a top directory a file is done once whatever leads to it; picked
// files are done once per name they were given by, so that a name given
// twice is rewritten twice, and a file given again under another name (a
// hard link, a link, another spelling of its path) is not.
bool PosixRewriteBatch::seenBefore(const Generation &generation, const std::string &path) const
{
    const auto found = m_seen.find(generation);
    return found != m_seen.end() && (m_scoped || found->second != path);
}

bool PosixRewriteBatch::adoptDirectory(const std::string &path, int fd)
{
    return m_directories.adopt(path, fd);
}

// Opens the file at path, or the target of a link there, without following
// a link and without blocking, so neither a link nor a FIFO put in the
// file's place can mislead or stall the run. Aside, a link is Deferred.
std::unique_ptr<PosixRewrite> PosixRewriteBatch::openFile(const Place &place, bool aside,
                                                          Opened &opened, std::string &error)
{
    opened = Opened::Failed;
    std::string directoryPath;
    auto rewrite = std::make_unique<PosixRewrite>();
    posixio::splitPath(place.path, directoryPath, rewrite->name);
    // In the directory the walk holds, its path not looked up again; by
    // path where nothing of ours is held.
    if (place.held && *place.held) {
        std::string failure;
        rewrite->name = *place.name;
        rewrite->directory = m_directories.openHeld(*place.held, directoryPath, failure);
        if (!failure.empty()) {
            error = failure;
            return nullptr;
        }
    }
    if (!rewrite->directory)
        rewrite->directory = m_directories.open(directoryPath, error);
    if (!rewrite->directory)
        return nullptr;
    if (!rewrite->directory->inside) {
        error = "outside the directory of the run";
        return nullptr;
    }
    const int dir = rewrite->directory->fd.get();
    rewrite->file.reset(posixio::openForReadingAt(dir, rewrite->name, false));
    if (rewrite->file.get() < 0 && errno == ELOOP) {
        if (aside) {
            opened = Opened::Deferred;
            return nullptr;
        }
        // The target is what gets the new content; the link stays a link.
        struct stat target;
        if (::fstatat(dir, rewrite->name.c_str(), &target, 0) != 0) {
            fail(error, "cannot open", errno);
            return nullptr;
        }
        if (!S_ISREG(target.st_mode)) {
            error = "not a regular file";
            return nullptr;
        }
        rewrite->file.reset(posixio::openForReadingAt(dir, rewrite->name, true));
        std::string real;
        if (rewrite->file.get() < 0) {
            fail(error, "cannot open", errno);
            return nullptr;
        }
        if (!posixio::realPathOf(rewrite->file.get(), real)) {
            error = "cannot resolve the link";
            return nullptr;
        }
        std::string realDirectory;
        posixio::splitPath(real, realDirectory, rewrite->name);
        rewrite->directory = m_directories.open(realDirectory, error);
        if (!rewrite->directory)
            return nullptr;
        if (!rewrite->directory->inside) {
            error = "link leads outside the directory of the run";
            return nullptr;
        }
    } else if (rewrite->file.get() < 0) {
        fail(error, "cannot open", errno);
        return nullptr;
    }
    return rewrite;
}

std::unique_ptr<PosixRewrite> PosixRewriteBatch::openOnce(const Place &place, Opened &opened,
                                                          std::string &error, bool &retry)
{
    const std::string &path = place.path;
    std::unique_ptr<PosixRewrite> rewrite = openFile(place, false, opened, error);
    if (!rewrite)
        return nullptr;
    opened = Opened::Failed;

    // Locked before its state is taken, so what is read is what it holds
    // until the replacement. Never wait for a lock while holding others:
    // two runs cannot deadlock.
    const bool locked = ::flock(rewrite->file.get(), LOCK_EX | LOCK_NB) == 0;
    struct stat &info = rewrite->info;
    if (!statOf(rewrite->file.get(), info, rewrite->bornSeconds, rewrite->bornNanoseconds)) {
        fail(error, "cannot read", errno);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return nullptr;
    }
    if (unsettled(info, error))
        return nullptr;
    const Identity identity{info.st_dev, info.st_ino};
    if (m_committedIds.count(identity) || m_handedIds.count(identity)) {
        // Its new content waits in this batch: read that, not the old.
        drain();
        retry = true;
        return nullptr;
    }
    const Generation generation{info.st_dev, info.st_ino, rewrite->bornSeconds,
                                rewrite->bornNanoseconds};
    if (seenBefore(generation, path)) {
        opened = Opened::SeenBefore;
        return nullptr;
    }
    if (!locked) {
        drain();
        // Waits for another run; a file held by a thread of this run that
        // reads ahead is that thread's to rewrite, and this name is done.
        for (int pause = 1; ::flock(rewrite->file.get(), LOCK_EX | LOCK_NB) != 0;) {
            if (heldAside(identity)) {
                opened = Opened::SeenBefore;
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            pause = std::min(pause * 2, 50);
        }
        // What it holds now is what the other run left.
        if (!statOf(rewrite->file.get(), info, rewrite->bornSeconds, rewrite->bornNanoseconds)) {
            fail(error, "cannot read", errno);
            return nullptr;
        }
    }
    // The name must still lead to what was opened: another run may have
    // replaced the file before the lock, or the name been swapped.
    struct stat now;
    if (::fstatat(rewrite->directory->fd.get(), rewrite->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) !=
            0 ||
        now.st_ino != info.st_ino || now.st_dev != info.st_dev) {
        retry = true;
        return nullptr;
    }
    if (!m_scoped)
        rewrite->givenPath = path;
    m_seen.emplace(generation, rewrite->givenPath);
    opened = Opened::Ready;
    return rewrite;
}

std::unique_ptr<engine::FileRewrite>
PosixRewriteBatch::openAside(const std::string &path, Opened &opened, std::string &error)
{
    return openAsideAt(Place{path}, opened, error);
}

std::unique_ptr<engine::FileRewrite>
PosixRewriteBatch::openAsideIn(const std::shared_ptr<const engine::HeldDirectory> &dir,
                               const std::string &name, const std::string &path, Opened &opened,
                               std::string &error)
{
    return openAsideAt(Place{path, &dir, &name}, opened, error);
}

std::unique_ptr<PosixRewrite> PosixRewriteBatch::openAsideAt(const Place &place, Opened &opened,
                                                             std::string &error)
{
    std::unique_ptr<PosixRewrite> rewrite = openFile(place, true, opened, error);
    if (!rewrite)
        return nullptr;
    opened = Opened::Deferred;
    if (::flock(rewrite->file.get(), LOCK_EX | LOCK_NB) != 0)
        return nullptr;
    struct stat &info = rewrite->info;
    if (!statOf(rewrite->file.get(), info, rewrite->bornSeconds, rewrite->bornNanoseconds)) {
        opened = Opened::Failed;
        fail(error, "cannot read", errno);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        opened = Opened::Failed;
        error = "not a regular file";
        return nullptr;
    }
    if (unsettled(info, error)) {
        opened = Opened::Failed;
        return nullptr;
    }
    struct stat now;
    if (::fstatat(rewrite->directory->fd.get(), rewrite->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) !=
            0 ||
        now.st_ino != info.st_ino || now.st_dev != info.st_dev)
        return nullptr;
    {
        const std::lock_guard<std::mutex> lock(m_asideMutex);
        m_heldAside.insert({info.st_dev, info.st_ino});
    }
    rewrite->asideOf = this;
    opened = Opened::Ready;
    return rewrite;
}

engine::RewriteBatch::Opened PosixRewriteBatch::admit(engine::FileRewrite &given)
{
    PosixRewrite &rewrite = static_cast<PosixRewrite &>(given);
    const Generation generation{rewrite.info.st_dev, rewrite.info.st_ino, rewrite.bornSeconds,
                                rewrite.bornNanoseconds};
    if (seenBefore(generation, rewrite.givenPath))
        return Opened::SeenBefore;
    m_seen.emplace(generation, rewrite.givenPath);
    if (rewrite.asideOf) {
        releaseAside({rewrite.info.st_dev, rewrite.info.st_ino});
        rewrite.asideOf = nullptr;
    }
    return Opened::Ready;
}

void PosixRewriteBatch::releaseAside(const Identity &identity)
{
    const std::lock_guard<std::mutex> lock(m_asideMutex);
    const auto found = m_heldAside.find(identity);
    if (found != m_heldAside.end())
        m_heldAside.erase(found);
}

bool PosixRewriteBatch::heldAside(const Identity &identity)
{
    const std::lock_guard<std::mutex> lock(m_asideMutex);
    return m_heldAside.count(identity) > 0;
}

std::unique_ptr<engine::FileRewrite> PosixRewriteBatch::open(const std::string &path,
                                                             Opened &opened, std::string &error)
{
    return openAt(Place{path}, opened, error);
}

std::unique_ptr<engine::FileRewrite>
PosixRewriteBatch::openIn(const std::shared_ptr<const engine::HeldDirectory> &dir,
                          const std::string &name, const std::string &path, Opened &opened,
                          std::string &error)
{
    return openAt(Place{path, &dir, &name}, opened, error);
}

std::unique_ptr<engine::FileRewrite> PosixRewriteBatch::openAt(const Place &place, Opened &opened,
                                                               std::string &error)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        bool retry = false;
        std::unique_ptr<PosixRewrite> rewrite = openOnce(place, opened, error, retry);
        if (!retry)
            return rewrite;
    }
    opened = Opened::Failed;
    error = "changed during the run";
    return nullptr;
}

bool PosixRewriteBatch::commit(std::unique_ptr<engine::FileRewrite> given, std::size_t tag,
                               std::string &error)
{
    std::unique_ptr<PosixRewrite> rewrite(static_cast<PosixRewrite *>(given.release()));
    if (rewrite->tempName.empty()) {
        error = "nothing was written";
        return false;
    }
    bool inPlace = false;
    if (!rewrite->carryAttributes(m_user, m_group, inPlace, error)) {
        if (!inPlace)
            return false;
        if (m_journal) {
            drain(); // the journal is the background thread's while it works
            if (!m_journal->keepInPlace(rewrite->directory->fd.get(), rewrite->directory->path,
                                        rewrite->name, rewrite->file.get(), rewrite->info,
                                        rewrite->temp.get(), error))
                return false;
        }
        if (!rewrite->rewriteInPlace(m_records, error))
            return false;
        m_seen.emplace(Generation{rewrite->info.st_dev, rewrite->info.st_ino, rewrite->bornSeconds,
                                  rewrite->bornNanoseconds},
                       rewrite->givenPath);
        return true;
    }
    std::int64_t bornSeconds = 0;
    std::uint32_t bornNanoseconds = 0;
    if (!statOf(rewrite->temp.get(), rewrite->tempInfo, bornSeconds, bornNanoseconds))
        return fail(error, "cannot write", errno);
    m_seen.emplace(Generation{rewrite->tempInfo.st_dev, rewrite->tempInfo.st_ino, bornSeconds,
                              bornNanoseconds},
                   rewrite->givenPath);
    if (::close(rewrite->temp.release()) != 0)
        return fail(error, "cannot write", errno);
    m_committedIds.insert({rewrite->info.st_dev, rewrite->info.st_ino});
    m_committed.emplace_back(std::move(rewrite), tag);
    if (m_committed.size() >= batchSize)
        handOver();
    return true;
}

// The full batch goes to the background thread once it has finished the one
// before, so at most two batches of descriptors are held.
void PosixRewriteBatch::handOver()
{
    if (!m_replacer.joinable()) {
        if (!m_closing)
            m_closing = m_closers.start();
        try {
            m_replacer = std::thread([this] { replaceInBackground(); });
        } catch (const std::system_error &) {
            drain(); // no thread to be had: replaced right here
            return;
        }
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_busy; });
    m_handed = std::move(m_committed);
    m_committed.clear();
    m_handedIds = std::move(m_committedIds);
    m_committedIds.clear();
    m_busy = true;
    lock.unlock();
    m_wake.notify_one();
}

// Every committed file replaced and the background thread idle.
void PosixRewriteBatch::drain()
{
    if (m_replacer.joinable()) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_busy; });
    }
    m_handedIds.clear();
    replaceBatch(m_committed);
    m_committed.clear();
    m_committedIds.clear();
}

void PosixRewriteBatch::replaceInBackground()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_busy || m_stopping; });
        if (!m_busy)
            return;
        lock.unlock();
        replaceBatch(m_handed);
        if (m_closing) {
            std::vector<std::unique_ptr<PosixRewrite>> replaced;
            replaced.reserve(m_handed.size());
            for (auto &[rewrite, tag] : m_handed)
                replaced.push_back(std::move(rewrite));
            m_closers.take(std::move(replaced));
        }
        m_handed.clear();
        lock.lock();
        m_busy = false;
        m_idle.notify_all();
    }
}

// A rename is on the disk once its file system is synced after it: until
// then its file is not done, and a sync that fails fails it.
void PosixRewriteBatch::settleRenames(dev_t device, int result)
{
    std::size_t left = 0;
    for (auto &renamed : m_unconfirmed) {
        if (renamed.first != device) {
            m_unconfirmed[left++] = renamed;
        } else if (result != 0) {
            std::string error;
            fail(error, "cannot write", result);
            m_failures.emplace_back(renamed.second, error);
        }
    }
    m_unconfirmed.resize(left);
}

void PosixRewriteBatch::replaceBatch(Committed &batch)
{
    if (batch.empty())
        return;
    // One syncfs per file system puts every new content of the batch on the
    // disk before any of them takes a file's name.
    std::vector<std::pair<dev_t, int>> synced;
    if (m_journal && !keepCommitted(batch, synced))
        return;
    for (auto &[rewrite, tag] : batch) {
        const dev_t device = rewrite->directory->device;
        int result = 0;
        bool found = false;
        for (const auto &[seen, code] : synced)
            if (seen == device) {
                result = code;
                found = true;
            }
        if (!found) {
            result = ::syncfs(rewrite->directory->fd.get()) == 0 ? 0 : errno;
            synced.emplace_back(device, result);
            settleRenames(device, result);
        }
        std::string error;
        if (result != 0) {
            fail(error, "cannot write", result);
        } else if (!rewrite->stillAsRead(error)) {
        } else if (::renameat(rewrite->directory->fd.get(), rewrite->tempName.c_str(),
                              rewrite->directory->fd.get(), rewrite->name.c_str()) != 0) {
            fail(error, "cannot replace", errno);
        } else {
            rewrite->tempName.clear();
            m_unconfirmed.emplace_back(device, tag);
            if (!rewrite->directory->changed) {
                rewrite->directory->changed = true;
                m_changedDirectories.push_back(rewrite->directory);
            }
            continue;
        }
        rewrite->discardTemporary();
        m_failures.emplace_back(tag, error);
    }
}

bool PosixRewriteBatch::keepOriginals(engine::UndoJournal &journal)
{
    m_journal = m_journals ? m_journals->journalOf(journal) : nullptr;
    return m_journal != nullptr;
}

// Keeps the original of every file of the batch and writes the journal, then
// syncs the store's file system first: nothing is replaced before what
// undoes it is on the disk. A file whose original cannot be kept stays.
bool PosixRewriteBatch::keepCommitted(Committed &batch, std::vector<std::pair<dev_t, int>> &synced)
{
    std::string error;
    std::size_t kept = 0;
    for (auto &entry : batch) {
        PosixRewrite &rewrite = *entry.first;
        // A second link changes the file's change time: checked before, and
        // after only for what a write would change. A file that fails either
        // is named, never dropped.
        if (rewrite.stillAsRead(error) &&
            m_journal->keepReplaced(rewrite.directory->fd.get(), rewrite.directory->path,
                                    rewrite.name, rewrite.file.get(), rewrite.info,
                                    rewrite.tempInfo, error) &&
            rewrite.acceptKeptLink(error)) {
            batch[kept++] = std::move(entry);
        } else {
            rewrite.discardTemporary();
            m_failures.emplace_back(entry.second, error);
        }
    }
    batch.resize(kept);
    if (m_journal->write(error)) {
        if (::syncfs(m_journal->folder()) == 0) {
            synced.emplace_back(m_journal->device(), 0);
            settleRenames(m_journal->device(), 0);
            return true;
        }
        const int code = errno;
        settleRenames(m_journal->device(), code);
        fail(error, "cannot keep the original for undo", code);
    }
    for (auto &[rewrite, tag] : batch) {
        rewrite->discardTemporary();
        m_failures.emplace_back(tag, error);
    }
    batch.clear();
    return false;
}

void PosixRewriteBatch::flush(const std::function<void(std::size_t, const std::string &)> &failed)
{
    drain();
    // One syncfs per file system makes the renames durable: one journal
    // commit, where an fsync per directory would wait for one each.
    std::vector<dev_t> synced;
    for (const std::shared_ptr<PosixHeldDirectory> &changed : m_changedDirectories) {
        if (std::find(synced.begin(), synced.end(), changed->device) == synced.end()) {
            settleRenames(changed->device, ::syncfs(changed->fd.get()) == 0 ? 0 : errno);
            synced.push_back(changed->device);
        }
        changed->changed = false;
    }
    m_changedDirectories.clear();
    for (const auto &[tag, error] : m_failures)
        failed(tag, error);
    m_failures.clear();
}

} // namespace platform
