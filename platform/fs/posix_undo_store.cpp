#include "platform/fs/posix_undo_store.h"

#include "platform/fs/posix_rewrite_batch.h"
#include "platform/fs/posix_undo_journal.h"
#include "platform/fs/posix_undo_trash.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace platform {

using posixio::fail;
using posixio::FileDescriptor;

namespace {

constexpr char journalName[] = "journal";
constexpr char journalTemporary[] = "journal.new";

// Calls visit with each name in the folder but "." and "..", until it
// returns false. False when the folder cannot be listed.
bool forEachName(int folder, const std::function<bool(const char *)> &visit)
{
    const FileDescriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return listing.get() >= 0 &&
           posixio::forEachEntry(listing.get(),
                                 [&visit](const char *name, unsigned char) { return visit(name); });
}

// Every name in the folder but the journal, which goes first elsewhere.
void removeKept(int folder)
{
    forEachName(folder, [folder](const char *name) {
        ::unlinkat(folder, name, 0);
        return true;
    });
}

bool hasEntries(int folder)
{
    bool any = false;
    const bool listed = forEachName(folder, [&any](const char *) {
        any = true;
        return false;
    });
    return any || !listed;
}

void dropLinksOfFilesInPlace(int folder)
{
    forEachName(folder, [folder](const char *name) {
        struct stat info;
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_nlink > 1)
            ::unlinkat(folder, name, 0);
        return true;
    });
}

bool sameBytes(int a, int b, std::uint64_t size)
{
    std::unique_ptr<char[]> left(new char[1 << 16]), right(new char[1 << 16]);
    for (off_t at = 0; static_cast<std::uint64_t>(at) < size;) {
        const ssize_t got = ::pread(a, left.get(), 1 << 16, at);
        if (got <= 0 || ::pread(b, right.get(), static_cast<std::size_t>(got), at) != got ||
            std::memcmp(left.get(), right.get(), static_cast<std::size_t>(got)) != 0)
            return false;
        at += got;
    }
    return true;
}

} // namespace

PosixUndoStore::PosixUndoStore(std::string folder)
    : m_folder(std::move(folder))
{
    if (m_folder.empty() || m_folder.back() != '/')
        m_folder += '/';
}

std::string PosixUndoStore::defaultFolder()
{
    return posixio::stateFolder() + "undo/";
}

int PosixUndoStore::openFolder()
{
    int fd = posixio::openDirectory(m_folder);
    if (fd < 0 && errno == ENOENT && posixio::makeFolders(m_folder))
        fd = posixio::openDirectory(m_folder);
    return fd;
}

std::unique_ptr<engine::UndoJournal> PosixUndoStore::startJournal(const engine::UndoRunInfo &run,
                                                                  std::string &error)
{
    FileDescriptor folder(openFolder());
    struct stat info;
    if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0) {
        fail(error, "cannot open the undo folder", errno);
        return nullptr;
    }
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "another replacement is keeping its originals"
                                     : "cannot lock the undo folder";
        return nullptr;
    }
    // The old journal goes first: no moment shows it without what it names.
    ::unlinkat(folder.get(), journalName, 0);
    ::fsync(folder.get());
    if (hasEntries(folder.get())) {
        if (discardFolder(folder.get())) {
            folder.reset(openFolder());
            if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0) {
                fail(error, "cannot open the undo folder", errno);
                return nullptr;
            }
            if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
                error = "another replacement is keeping its originals";
                return nullptr;
            }
        } else {
            removeKept(folder.get());
        }
    }
    FileDescriptor journal(::openat(folder.get(), journalTemporary,
                                    O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600));
    if (journal.get() < 0 || !posixio::writeAll(journal.get(), engine::encodeUndoHeader(run)) ||
        ::fsync(journal.get()) != 0 ||
        ::renameat(folder.get(), journalTemporary, folder.get(), journalName) != 0 ||
        ::fsync(folder.get()) != 0) {
        fail(error, "cannot write the undo journal", errno);
        ::unlinkat(folder.get(), journalTemporary, 0);
        return nullptr;
    }
    auto made = std::make_unique<PosixUndoJournal>(*this, std::move(folder), std::move(journal),
                                                   info.st_dev);
    m_open = made.get();
    return made;
}

PosixUndoJournal *PosixUndoStore::journalOf(const engine::UndoJournal &journal) const
{
    return m_open && m_open == &journal ? m_open : nullptr;
}

void PosixUndoStore::closed(const PosixUndoJournal &journal)
{
    if (m_open == &journal)
        m_open = nullptr;
}

bool PosixUndoStore::lastRun(engine::UndoRunInfo &run, std::vector<engine::UndoEntry> &entries,
                             std::string &error)
{
    entries.clear();
    error.clear();
    // Only a folder or journal that is not there means no run is kept.
    const FileDescriptor folder(posixio::openDirectory(m_folder));
    if (folder.get() < 0)
        return errno == ENOENT ? false : fail(error, "cannot open the undo folder", errno);
    const FileDescriptor journal(posixio::openForReadingAt(folder.get(), journalName, false));
    if (journal.get() < 0)
        return errno == ENOENT ? false : fail(error, "cannot open the undo journal", errno);
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = posixio::readSome(journal.get(), buffer, sizeof buffer);
        if (got < 0)
            return fail(error, "cannot read the undo journal", errno);
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    // The header is synced before the journal gets its name.
    if (!engine::decodeUndoJournal(text, run, entries)) {
        entries.clear();
        error = "the undo journal is damaged (" + m_folder + journalName + ")";
        return false;
    }
    return !entries.empty();
}

bool PosixUndoStore::finish(const std::vector<engine::UndoEntry> &keep, std::string &error)
{
    int failed = 0;
    for (const auto &[device, fd] : m_toSync)
        if (::syncfs(fd.get()) != 0)
            failed = errno;
    m_toSync.clear();
    if (failed != 0) {
        m_restoreFolder.reset();
        m_lastDirectory.reset();
        m_lastDirectoryPath.clear();
        return fail(error, "cannot make the restore durable", failed);
    }
    if (keep.empty()) {
        clear();
        return true;
    }
    m_restoreFolder.reset();
    m_lastDirectory.reset();
    m_lastDirectoryPath.clear();
    FileDescriptor folder(posixio::openDirectory(m_folder));
    // A run keeping its originals now owns the folder.
    if (folder.get() < 0 || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
        return true;
    if (!keepOnly(folder.get(), keep, error)) {
        // The whole journal stays: the next undo finds the rest back already.
        error.clear();
    }
    return true;
}

// Rewrites the journal with keep's entries only, then lets go of what the
// others kept. What fails leaves the journal as it was.
bool PosixUndoStore::keepOnly(int folder, const std::vector<engine::UndoEntry> &keep,
                              std::string &error)
{
    engine::UndoRunInfo run;
    std::vector<engine::UndoEntry> entries;
    if (!lastRun(run, entries, error))
        return false;
    std::string text = engine::encodeUndoHeader(run);
    std::set<std::string> kept;
    for (const engine::UndoEntry &entry : keep) {
        text += engine::encodeUndoEntry(entry);
        kept.insert(entry.keptName);
    }
    FileDescriptor journal(
        ::openat(folder, journalTemporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (journal.get() < 0 || !posixio::writeAll(journal.get(), text) ||
        ::fsync(journal.get()) != 0 ||
        ::renameat(folder, journalTemporary, folder, journalName) != 0 || ::fsync(folder) != 0) {
        fail(error, "cannot write the undo journal", errno);
        ::unlinkat(folder, journalTemporary, 0);
        return false;
    }
    for (const engine::UndoEntry &entry : entries)
        if (!kept.count(entry.keptName))
            ::unlinkat(folder, entry.keptName.c_str(), 0);
    return true;
}

void PosixUndoStore::clear()
{
    // What was renamed back reaches the disk, one sync per file system,
    // before the store lets go of anything.
    for (const auto &[device, fd] : m_toSync)
        ::syncfs(fd.get());
    m_toSync.clear();
    m_restoreFolder.reset();
    m_lastDirectory.reset();
    m_lastDirectoryPath.clear();
    FileDescriptor folder(posixio::openDirectory(m_folder));
    // A run keeping its originals now owns the folder.
    if (folder.get() < 0 || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    ::unlinkat(folder.get(), journalName, 0);
    ::fsync(folder.get());
    if (hasEntries(folder.get()) && !discardFolder(folder.get()))
        removeKept(folder.get());
}

// The folder, locked by the caller and without its journal, goes to the
// trash whole (one rename) and is freed aside; the next run makes a new
// one. False when it stays where it is.
bool PosixUndoStore::discardFolder(int folder)
{
    std::string path = m_folder, parentPath, name;
    path.pop_back();
    posixio::splitPath(path, parentPath, name);
    FileDescriptor parent(posixio::openDirectory(parentPath));
    struct stat there, locked;
    if (parent.get() < 0 ||
        ::fstatat(parent.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstat(folder, &locked) != 0 || there.st_ino != locked.st_ino ||
        there.st_dev != locked.st_dev)
        return false;
    // A name for a file a run linked but never replaced (it was cut short)
    // goes now: the file still shows it in its link count, and freeing it
    // costs nothing, the file holds the inode.
    dropLinksOfFilesInPlace(folder);
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::string trash = std::string(undotrash::prefix) + std::to_string(::getpid()) + "-" +
                              std::to_string(now.tv_sec) + "-" + std::to_string(now.tv_nsec);
    if (::renameat(parent.get(), name.c_str(), parent.get(), trash.c_str()) != 0)
        return false;
    if (!undotrash::freeAside(parent.get()))
        undotrash::removeAll(parent.get());
    return true;
}

engine::UndoStore::Restored PosixUndoStore::restore(const engine::UndoEntry &entry,
                                                    std::string &error)
{
    return examine(entry, error, true);
}

engine::UndoStore::Restored PosixUndoStore::check(const engine::UndoEntry &entry,
                                                  std::string &error)
{
    return examine(entry, error, false);
}

bool PosixUndoStore::readKept(const engine::UndoEntry &entry, std::string &bytes,
                              std::string &error)
{
    bytes.clear();
    // Kept names are the store's own numbers: never a path that leads out.
    if (entry.keptName.empty() || entry.keptName.find('/') != std::string::npos)
        return fail(error, "no original is kept for this file", ENOENT);
    const FileDescriptor kept(
        ::open((m_folder + entry.keptName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (kept.get() < 0)
        return fail(error, "cannot open the kept original", errno);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = posixio::readSome(kept.get(), buffer, sizeof buffer);
        if (got < 0) {
            const int code = errno;
            bytes.clear();
            return fail(error, "cannot read the kept original", code);
        }
        if (got == 0)
            return true;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

engine::UndoStore::Restored PosixUndoStore::examine(const engine::UndoEntry &entry,
                                                    std::string &error, bool restoring)
{
    if (m_restoreFolder.get() < 0)
        m_restoreFolder.reset(posixio::openDirectory(m_folder));
    const FileDescriptor &folder = m_restoreFolder;
    if (folder.get() < 0) {
        fail(error, "cannot open the undo folder", errno);
        return Restored::Failed;
    }
    std::string directoryPath, name;
    posixio::splitPath(entry.path, directoryPath, name);
    // Files come back in the order they went, mostly a directory at a time.
    // The journal's paths hold no link: one found in the way now was put
    // there since, maybe to lead the undo out of the tree, and is never
    // followed.
    if (directoryPath != m_lastDirectoryPath || m_lastDirectory.get() < 0) {
        m_lastDirectory.reset(posixio::openDirectoryWithoutLinks(directoryPath));
        m_lastDirectoryError = m_lastDirectory.get() < 0 ? errno : 0;
        m_lastDirectoryPath = directoryPath;
        if (m_lastDirectory.get() >= 0 && ::fstat(m_lastDirectory.get(), &m_lastDirectoryInfo) != 0)
            m_lastDirectoryInfo = {};
        // What a killed run or undo left there goes, as a listing removes it.
        if (restoring && m_lastDirectory.get() >= 0)
            posixio::removeAbandonedTemporaries(m_lastDirectory.get());
    }
    const FileDescriptor &directory = m_lastDirectory;
    if (directory.get() < 0) {
        if (m_lastDirectoryError == ENOENT)
            return Restored::ChangedSince;
        fail(error,
             m_lastDirectoryError == ELOOP || m_lastDirectoryError == ENOTDIR
                 ? "cannot reach it without following a link put in its path"
                 : "cannot open its directory",
             m_lastDirectoryError);
        return Restored::Failed;
    }
    if (entry.directoryInode != 0 &&
        (static_cast<std::uint64_t>(m_lastDirectoryInfo.st_dev) != entry.directoryDevice ||
         static_cast<std::uint64_t>(m_lastDirectoryInfo.st_ino) != entry.directoryInode)) {
        error = "its directory is not the one the replacement wrote in: another stands at its "
                "name";
        return Restored::Failed;
    }
    FileDescriptor current(posixio::openForReadingAt(directory.get(), name, false));
    if (current.get() < 0) {
        if (errno == ENOENT || errno == ELOOP)
            return Restored::ChangedSince;
        fail(error, "cannot open", errno);
        return Restored::Failed;
    }
    // Held like a run holds it, so no run of this program writes it meanwhile.
    if (restoring)
        ::flock(current.get(), LOCK_EX);
    struct stat now;
    if (::fstat(current.get(), &now) != 0 || !S_ISREG(now.st_mode)) {
        fail(error, "cannot read", errno);
        return Restored::Failed;
    }
    const engine::FileStamp stamp = stampOf(now);
    const bool sameInode =
        stamp.device == entry.original.device && stamp.inode == entry.original.inode;
    const bool originalTime = stamp.mtimeSeconds == entry.original.mtimeSeconds &&
                              stamp.mtimeNanoseconds == entry.original.mtimeNanoseconds;
    // The file holds its original bytes: a run cut short before it wrote
    // the file left it so, with its time; an undo cut short after it put the
    // bytes back and before the time, with another time, which goes back
    // now, and the file counts as restored.
    const auto holdsTheOriginal = [&]() {
        FileDescriptor kept(posixio::openForReadingAt(folder.get(), entry.keptName, false));
        return kept.get() >= 0 && stamp.size == entry.original.size &&
               sameBytes(current.get(), kept.get(), stamp.size);
    };
    const auto timesBack = [&]() {
        if (originalTime)
            return Restored::NeverReplaced;
        if (!restoring)
            return Restored::Done;
        const struct timespec times[2] = {
            {entry.atimeSeconds, entry.atimeNanoseconds},
            {entry.original.mtimeSeconds, entry.original.mtimeNanoseconds}};
        // As a restored copy's: where another owner's times cannot be set
        // by this user, the bytes are what counts.
        ::futimens(current.get(), times);
        if (::fsync(current.get()) != 0) {
            fail(error, "cannot make its times durable", errno);
            return Restored::Failed;
        }
        return Restored::Done;
    };

    if (entry.keptBy == engine::KeptBy::InPlace) {
        std::uint64_t hash = 0;
        if (!sameInode)
            return Restored::ChangedSince;
        if (stamp.size == entry.written.size && posixio::hashOf(current.get(), stamp.size, hash) &&
            hash == entry.writtenHash) {
            if (!restoring)
                return Restored::Done;
            current.reset(); // the rewrite takes the lock itself
            return restoreCopy(entry, folder.get(), directory.get(), name, error);
        }
        return holdsTheOriginal() ? timesBack() : Restored::ChangedSince;
    }
    if (entry.keptBy == engine::KeptBy::Link ? sameInode : stamp == entry.original)
        return Restored::NeverReplaced;
    if (stamp != entry.written) {
        // A copy an undo cut short put back holds the original's bytes in a
        // new inode.
        if (entry.keptBy == engine::KeptBy::Copy && holdsTheOriginal())
            return timesBack();
        return Restored::ChangedSince;
    }
    if (!restoring)
        return Restored::Done;
    if (entry.keptBy == engine::KeptBy::Copy) {
        current.reset();
        return restoreCopy(entry, folder.get(), directory.get(), name, error);
    }

    // The kept name is the original inode: its times as they were, then
    // back under its name in one exchange, which leaves the run's file under
    // the kept name: freeing it (most of an undo's time, in the kernel) is
    // left to the clearing of the store. A plain rename where the file
    // system cannot exchange.
    const struct timespec times[2] = {
        {entry.atimeSeconds, entry.atimeNanoseconds},
        {entry.original.mtimeSeconds, entry.original.mtimeNanoseconds}};
    ::utimensat(folder.get(), entry.keptName.c_str(), times, AT_SYMLINK_NOFOLLOW);
    if (::renameat2(folder.get(), entry.keptName.c_str(), directory.get(), name.c_str(),
                    RENAME_EXCHANGE) != 0 &&
        ((errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) ||
         ::renameat(folder.get(), entry.keptName.c_str(), directory.get(), name.c_str()) != 0)) {
        fail(error, "cannot restore", errno);
        return Restored::Failed;
    }
    syncLater(directory.get());
    return Restored::Done;
}

void PosixUndoStore::syncLater(int directory)
{
    struct stat info;
    if (::fstat(directory, &info) != 0)
        return;
    for (const auto &[device, fd] : m_toSync)
        if (device == info.st_dev)
            return;
    m_toSync.emplace_back(info.st_dev, FileDescriptor(::dup(directory)));
}

// The kept bytes go back through the rewrite every run uses: a new inode
// that carries the attributes the file has (those of the original, which
// the run carried over), or the same inode for a file with hard links.
engine::UndoStore::Restored PosixUndoStore::restoreCopy(const engine::UndoEntry &entry, int folder,
                                                        int directory, const std::string &name,
                                                        std::string &error)
{
    FileDescriptor kept(posixio::openForReadingAt(folder, entry.keptName, false));
    if (kept.get() < 0) {
        fail(error, "cannot read the kept original", errno);
        return Restored::Failed;
    }
    bool replaced = true;
    {
        // The file is opened in the directory the undo holds, not by its
        // path again, and nothing outside that directory is written.
        std::string directoryPath, fileName;
        posixio::splitPath(entry.path, directoryPath, fileName);
        PosixRewriteBatch batch{directoryPath};
        if (!batch.adoptDirectory(directoryPath, directory)) {
            fail(error, "cannot open its directory", errno);
            return Restored::Failed;
        }
        engine::RewriteBatch::Opened opened;
        std::unique_ptr<engine::FileRewrite> rewrite = batch.open(entry.path, opened, error);
        if (!rewrite || !rewrite->start(0, error))
            return Restored::Failed;
        std::unique_ptr<char[]> buffer(new char[1 << 16]);
        for (;;) {
            const ssize_t got = posixio::readSome(kept.get(), buffer.get(), 1 << 16);
            if (got < 0) {
                fail(error, "cannot read the kept original", errno);
                return Restored::Failed;
            }
            if (got == 0)
                break;
            if (!rewrite->write(std::string_view(buffer.get(), static_cast<std::size_t>(got)),
                                error))
                return Restored::Failed;
        }
        if (!batch.commit(std::move(rewrite), 0, error))
            return Restored::Failed;
        batch.flush([&](std::size_t, const std::string &reason) {
            replaced = false;
            error = reason;
        });
    }
    if (!replaced)
        return Restored::Failed;
    const struct timespec times[2] = {
        {entry.atimeSeconds, entry.atimeNanoseconds},
        {entry.original.mtimeSeconds, entry.original.mtimeNanoseconds}};
    // The times come after the rewrite's flush, so they get a flush of their
    // own: a file system that fails it (a power loss) may have lost them,
    // and the store keeps the file for the next undo, which sets them.
    // syncfs would not tell: it reports no error for metadata alone.
    FileDescriptor restored(posixio::openForReadingAt(directory, name, false));
    if (restored.get() < 0) {
        fail(error, "cannot open it to set its times", errno);
        return Restored::Failed;
    }
    ::futimens(restored.get(), times);
    if (::fsync(restored.get()) != 0) {
        fail(error, "cannot make its times durable", errno);
        return Restored::Failed;
    }
    return Restored::Done;
}

std::uint64_t PosixUndoStore::copyBudget()
{
    FileDescriptor folder(openFolder());
    struct statvfs space;
    if (folder.get() < 0 || ::fstatvfs(folder.get(), &space) != 0)
        return 0;
    const std::uint64_t free = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    const std::uint64_t share = free / 100 * budgetFreeShare;
    return share < budgetCeiling ? share : budgetCeiling;
}

bool PosixUndoStore::keepsByLink(const std::string &directory)
{
    FileDescriptor folder(openFolder());
    FileDescriptor files(posixio::openDirectory(directory));
    struct stat store, info;
    return folder.get() >= 0 && files.get() >= 0 && ::fstat(folder.get(), &store) == 0 &&
           ::fstat(files.get(), &info) == 0 && store.st_dev == info.st_dev;
}

std::uint64_t PosixUndoStore::copyCost(const std::string &path)
{
    struct stat store, info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    FileDescriptor folder(openFolder());
    const bool linkable = folder.get() >= 0 && ::fstat(folder.get(), &store) == 0 &&
                          store.st_dev == info.st_dev && info.st_nlink == 1;
    return linkable ? 0 : static_cast<std::uint64_t>(info.st_size);
}

} // namespace platform
