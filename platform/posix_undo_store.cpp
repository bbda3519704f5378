/*
 * Keeps the originals of files a run replaces in a locked undo folder with a journal, and puts
 * them back on undo. startJournal takes the folder's lock, empties the folder and writes the
 * journal header, then hands the locked folder to a PosixUndoJournal. That journal keeps each
 * original as a hard link, a copy, or a copy plus a hash of the bytes written in place, and holds
 * entries until write appends them. lastRun decodes the last journal; check and restore compare
 * each entry's file now with its recorded stamps, and restore moves or rewrites the kept original
 * back. clear syncs what restores touched, then empties the folder unless a run holds its lock.
 */
#include "platform/posix_undo_store.h"

#include "platform/posix_rewrite_batch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

using posixio::fail;
using posixio::FileDescriptor;

namespace {

// The journal is written under journalTemporary and renamed to journalName only once it is whole
// and synced, so journalName never names a half-written header.
constexpr char journalName[] = "journal";
constexpr char journalTemporary[] = "journal.new";

// Device, inode, size and modification time to the nanosecond; examine compares these stamps to
// tell the original, the file the run wrote and a later edit apart.
engine::FileStamp stampOf(const struct stat &info)
{
    engine::FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.mtimeSeconds = info.st_mtim.tv_sec;
    stamp.mtimeNanoseconds = info.st_mtim.tv_nsec;
    return stamp;
}

// The journal outlives the working directory: its paths are absolute.
engine::UndoEntry entryFor(int directory, const std::string &directoryPath,
                           const std::string &name, const struct stat &original)
{
    engine::UndoEntry entry;
    // An absolute directoryPath is used as given. Otherwise the open directory's real path plus
    // '/' is used, and if that cannot be found the relative directoryPath stays; the name is
    // appended in every case.
    if (directoryPath.starts_with('/') || !posixio::realPathOf(directory, entry.path))
        entry.path = directoryPath;
    else
        entry.path += '/';
    entry.path += name;
    entry.original = stampOf(original);
    // 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the file type bits
    // of st_mode.
    entry.mode = original.st_mode & 07777;
    entry.owner = original.st_uid;
    entry.group = original.st_gid;
    entry.atimeSeconds = original.st_atim.tv_sec;
    entry.atimeNanoseconds = original.st_atim.tv_nsec;
    return entry;
}

// Creates every prefix of folder that ends just before a '/', left to right, each with mode 0700;
// starting the search at 1 skips the root's slash. For "/a/b/" that is mkdir "/a" then "/a/b". An
// existing level is accepted, and any other error stops with false. A last level without a
// trailing slash is not created, which the constructor rules out for m_folder.
bool makeFolders(const std::string &folder)
{
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Every name in the folder but the journal, which goes first elsewhere.
void removeKept(int folder)
{
    // The folder is reopened as "." so that fdopendir can take over a descriptor of its own.
    // closedir closes that descriptor, while the caller's descriptor, and the flock on its open
    // file description, stays.
    FileDescriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *stream = listing.get() >= 0 ? ::fdopendir(listing.get()) : nullptr;
    if (!stream)
        return;
    // From here the DIR stream owns the descriptor, so FileDescriptor must not close it as well.
    listing.release();
    while (const dirent *entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        // unlinkat without AT_REMOVEDIR removes only non-directories, and each failure is ignored;
        // this also removes a journal.new left by a failed start.
        if (name != "." && name != "..")
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(stream);
}

// Hashes exactly size bytes from offset 0 in 64 KiB preads, which leave the file offset untouched;
// for size 100000 that is 65536 then 34464 bytes. EINTR retries, while an error or an end of file
// before size returns false. A size of 0 hashes nothing and succeeds.
bool hashOf(int fd, std::uint64_t size, std::uint64_t &hash)
{
    engine::ContentHash content;
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    for (off_t at = 0; static_cast<std::uint64_t>(at) < size;) {
        const ssize_t got = ::pread(fd, buffer.get(), 1 << 16, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        content.update(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
        at += got;
    }
    hash = content.value();
    return true;
}

// Compares the first size bytes of a and b chunk by chunk at equal offsets. Each chunk read from b
// must be as long as a's, so a b shorter than size, a read error or any differing byte gives
// false.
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

// A trailing '/' is added so that names can be appended directly and makeFolders reaches the last
// level; an empty folder becomes "/".
PosixUndoStore::PosixUndoStore(std::string folder)
    : m_folder(std::move(folder))
{
    if (m_folder.empty() || m_folder.back() != '/')
        m_folder += '/';
}

std::string PosixUndoStore::defaultFolder()
{
    // XDG_STATE_HOME counts only when it is absolute. Otherwise the base is HOME/.local/state,
    // with /tmp used for a missing or relative HOME; HOME=/home/u gives "/home/u/.local/state/"
    // followed by the undo subfolder.
    const char *state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char *home = std::getenv("HOME");
        base = std::string(home && home[0] == '/' ? home : "/tmp") + "/.local/state";
    }
    // A variable that already ends in '/' keeps a single slash.
    if (base.back() != '/')
        base += '/';
    return base + "orvane/undo/";
}

int PosixUndoStore::openFolder()
{
    int fd = posixio::openDirectory(m_folder);
    // Only a missing folder is created, and the open is then retried once; any other error returns
    // the negative descriptor.
    if (fd < 0 && errno == ENOENT && makeFolders(m_folder))
        fd = posixio::openDirectory(m_folder);
    return fd;
}

// The order matters: lock, delete the old journal and sync, delete every kept original, then
// publish the new journal by write, fsync, rename and fsync. On any failure the caller gets
// nullptr and an error, and the lock ends when folder closes.
std::unique_ptr<engine::UndoJournal> PosixUndoStore::startJournal(const engine::UndoRunInfo &run,
                                                                  std::string &error)
{
    FileDescriptor folder(openFolder());
    struct stat info;
    if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0) {
        fail(error, "cannot open the undo folder", errno);
        return nullptr;
    }
    // The non-blocking exclusive lock makes a second start fail at once instead of waiting. It
    // belongs to the folder's open file description, which moves into the returned journal, so the
    // folder stays locked while that journal lives and clear will not empty it meanwhile.
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "another replacement is keeping its originals"
                                     : "cannot lock the undo folder";
        return nullptr;
    }
    // The old journal goes first: no moment shows it without what it names.
    ::unlinkat(folder.get(), journalName, 0);
    ::fsync(folder.get());
    removeKept(folder.get());
    // O_APPEND makes every later write to the journal land after the header and the earlier
    // entries.
    FileDescriptor journal(::openat(folder.get(), journalTemporary,
                                    O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600));
    // The header is synced before the rename and the folder after it, so the name journal only
    // ever points to a complete header on disk.
    if (journal.get() < 0 || !posixio::writeAll(journal.get(), engine::encodeUndoHeader(run)) ||
        ::fsync(journal.get()) != 0 ||
        ::renameat(folder.get(), journalTemporary, folder.get(), journalName) != 0 ||
        ::fsync(folder.get()) != 0) {
        fail(error, "cannot write the undo journal", errno);
        ::unlinkat(folder.get(), journalTemporary, 0);
        return nullptr;
    }
    return std::make_unique<PosixUndoJournal>(std::move(folder), std::move(journal), info.st_dev);
}

// Reads the last journal without taking the lock and without creating the folder. Returns false
// when there is no journal, when it does not decode (entries are then emptied), or when it names
// no files.
bool PosixUndoStore::lastRun(engine::UndoRunInfo &run, std::vector<engine::UndoEntry> &entries)
{
    entries.clear();
    FileDescriptor folder(posixio::openDirectory(m_folder));
    FileDescriptor journal(folder.get() < 0 ? -1
                                            : posixio::openForReadingAt(folder.get(), journalName,
                                                                        false));
    if (journal.get() < 0)
        return false;
    std::string text;
    char buffer[1 << 16];
    // Reads to end of file; a read error ends the loop early, and the decoder then judges what was
    // read.
    for (ssize_t got; (got = posixio::readSome(journal.get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    if (!engine::decodeUndoJournal(text, run, entries)) {
        entries.clear();
        return false;
    }
    return !entries.empty();
}

// Syncs first, then forgets the cached descriptors, then deletes the journal before the kept
// originals, so no journal is left naming deleted files.
void PosixUndoStore::clear()
{
    // What was renamed back reaches the disk, one sync per file system,
    // before the store lets go of anything.
    for (const auto &[device, fd] : m_toSync)
        ::syncfs(fd.get());
    m_toSync.clear();
    // Dropping these makes the next check or restore reopen the folder and the directories.
    m_restoreFolder.reset();
    m_lastDirectory.reset();
    m_lastDirectoryPath.clear();
    FileDescriptor folder(posixio::openDirectory(m_folder));
    // A run keeping its originals now owns the folder.
    if (folder.get() < 0 || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    ::unlinkat(folder.get(), journalName, 0);
    ::fsync(folder.get());
    removeKept(folder.get());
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

// check and restore share this; with restoring false it stops at the verdict and changes nothing.
// NeverReplaced means the original is still in place, ChangedSince means the file is neither the
// original nor what the run wrote, Done means it is what the run wrote (and, when restoring, it
// has been put back), and Failed marks errors.
engine::UndoStore::Restored PosixUndoStore::examine(const engine::UndoEntry &entry,
                                                    std::string &error, bool restoring)
{
    // The undo folder is opened once and kept in m_restoreFolder until clear.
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
    if (directoryPath != m_lastDirectoryPath || m_lastDirectory.get() < 0) {
        // Consecutive entries in one directory reuse one descriptor; a failed open leaves -1
        // cached, so the next entry tries again.
        m_lastDirectory.reset(posixio::openDirectory(directoryPath));
        m_lastDirectoryPath = directoryPath;
    }
    const FileDescriptor &directory = m_lastDirectory;
    FileDescriptor current(directory.get() < 0
                               ? -1
                               : posixio::openForReadingAt(directory.get(), name, false));
    // A name that is gone, or ELOOP, means the file changed since; any other open error is a
    // failure.
    if (current.get() < 0)
        return errno == ENOENT || errno == ELOOP ? Restored::ChangedSince : Restored::Failed;
    // Held like a run holds it, so no run of this program writes it meanwhile.
    if (restoring)
        ::flock(current.get(), LOCK_EX);
    struct stat now;
    // Anything but a regular file is reported as a failure rather than as a change.
    if (::fstat(current.get(), &now) != 0 || !S_ISREG(now.st_mode)) {
        fail(error, "cannot read", errno);
        return Restored::Failed;
    }
    const engine::FileStamp stamp = stampOf(now);
    // sameInode ignores size and times; for a Link entry it alone shows that the original still
    // sits under the name.
    const bool sameInode = stamp.device == entry.original.device &&
                           stamp.inode == entry.original.inode;

    // An in-place entry shares its inode with the original, so stamps cannot tell the two apart
    // and the content decides. Matching the written size and hash means the file holds what the
    // run wrote. Matching the kept copy byte for byte means it was never overwritten. Anything
    // else, including another inode, is a change.
    if (entry.keptBy == engine::KeptBy::InPlace) {
        std::uint64_t hash = 0;
        if (!sameInode)
            return Restored::ChangedSince;
        if (stamp.size == entry.written.size && hashOf(current.get(), stamp.size, hash) &&
            hash == entry.writtenHash) {
            if (!restoring)
                return Restored::Done;
            current.reset(); // the rewrite takes the lock itself
            return restoreCopy(entry, folder.get(), directory.get(), name, error);
        }
        FileDescriptor kept(posixio::openForReadingAt(folder.get(), entry.keptName, false));
        if (kept.get() >= 0 && stamp.size == entry.original.size &&
            sameBytes(current.get(), kept.get(), stamp.size))
            return Restored::NeverReplaced;
        return Restored::ChangedSince;
    }
    // A Link entry keeps the original inode, so seeing that inode means the file was never
    // replaced; a Copy entry needs the whole stamp equal to the original's. Otherwise the file
    // must match the written stamp exactly: written inode 57 with size 52 that now shows size 60,
    // or another mtime, gives ChangedSince.
    if (entry.keptBy == engine::KeptBy::Link ? sameInode : stamp == entry.original)
        return Restored::NeverReplaced;
    if (stamp != entry.written)
        return Restored::ChangedSince;
    if (!restoring)
        return Restored::Done;
    if (entry.keptBy == engine::KeptBy::Copy) {
        current.reset();
        return restoreCopy(entry, folder.get(), directory.get(), name, error);
    }

    // The kept name is the original inode: its times as they were, then
    // back under its name in one rename.
    const struct timespec times[2] = {{entry.atimeSeconds, entry.atimeNanoseconds},
                                      {entry.original.mtimeSeconds,
                                       entry.original.mtimeNanoseconds}};
    ::utimensat(folder.get(), entry.keptName.c_str(), times, AT_SYMLINK_NOFOLLOW);
    // renameat puts the original inode in place of what the run wrote in one step, so the name is
    // never missing.
    if (::renameat(folder.get(), entry.keptName.c_str(), directory.get(), name.c_str()) != 0) {
        fail(error, "cannot restore", errno);
        return Restored::Failed;
    }
    // Only the directory's file system is noted here; the sync waits for clear and happens once
    // per device.
    syncLater(directory.get());
    return Restored::Done;
}

// Keeps one duplicated descriptor per device so that clear can syncfs each file system once; the
// dup survives m_lastDirectory moving on to another directory. A directory that cannot be stat'ed
// is not noted.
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
engine::UndoStore::Restored PosixUndoStore::restoreCopy(const engine::UndoEntry &entry,
                                                        int folder, int directory,
                                                        const std::string &name,
                                                        std::string &error)
{
    // The kept copy is read from its start, through a fresh descriptor, to end of file, and fed to
    // the same rewrite path a run uses for entry.path.
    FileDescriptor kept(posixio::openForReadingAt(folder, entry.keptName, false));
    if (kept.get() < 0) {
        fail(error, "cannot read the kept original", errno);
        return Restored::Failed;
    }
    bool replaced = true;
    {
        // The inner block destroys the batch and the rewrite before the times are set below.
        PosixRewriteBatch batch{std::string()};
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
        // commit hands over the rewrite, and flush then reports each file it could not replace
        // through the callback, which turns the result into Failed with that reason.
        if (!batch.commit(std::move(rewrite), 0, error))
            return Restored::Failed;
        batch.flush([&](std::size_t, const std::string &reason) {
            replaced = false;
            error = reason;
        });
    }
    if (!replaced)
        return Restored::Failed;
    // atime and mtime go back to the original's; a failure of utimensat still counts as Done.
    const struct timespec times[2] = {{entry.atimeSeconds, entry.atimeNanoseconds},
                                      {entry.original.mtimeSeconds,
                                       entry.original.mtimeNanoseconds}};
    ::utimensat(directory, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return Restored::Done;
}

// Bytes the run may spend on copies: budgetFreeShare percent of the space free to unprivileged
// users on the undo folder's file system, capped at budgetCeiling, or 0 when the folder cannot be
// opened or measured. With 200,000,000 bytes free and a share of 5 this is 2,000,000 × 5 =
// 10,000,000. Dividing by 100 first keeps the product from overflowing.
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

// A hard link needs the undo folder and the files on one file system, so equal st_dev decides; any
// open or stat failure answers false.
bool PosixUndoStore::keepsByLink(const std::string &directory)
{
    FileDescriptor folder(openFolder());
    FileDescriptor files(posixio::openDirectory(directory));
    struct stat store, info;
    return folder.get() >= 0 && files.get() >= 0 && ::fstat(folder.get(), &store) == 0 &&
           ::fstat(files.get(), &info) == 0 && store.st_dev == info.st_dev;
}

// 0 for a path that is missing or is not a regular file after links are followed. It is also 0
// when the file can be hard-linked, meaning the same device as the undo folder and a single link.
// Otherwise the cost is the file's size, so a file with several hard links counts in full.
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

PosixUndoJournal::PosixUndoJournal(FileDescriptor folder, FileDescriptor journal, dev_t device)
    : m_folder(std::move(folder))
    , m_journal(std::move(journal))
    , m_device(device)
{
}

// Kept names are the decimal count "1", "2" and so on; they cannot clash because startJournal
// emptied the folder, and a number taken but left unused is not handed out again.
std::string PosixUndoJournal::nextName()
{
    return std::to_string(++m_count);
}

// O_EXCL refuses to overwrite an existing name, and only original.st_size bytes are copied. On
// failure errno is saved before the reset and unlink can change it, the partial copy is deleted
// and copy is left empty.
bool PosixUndoJournal::copyInto(int file, const struct stat &original, std::string &keptName,
                                FileDescriptor &copy, std::string &error)
{
    keptName = nextName();
    copy.reset(::openat(m_folder.get(), keptName.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (copy.get() < 0 ||
        !posixio::copyPrefix(file, copy.get(), static_cast<std::uint64_t>(original.st_size))) {
        const int code = errno;
        copy.reset();
        ::unlinkat(m_folder.get(), keptName.c_str(), 0);
        return fail(error, "cannot keep the original for undo", code);
    }
    return true;
}

// Keeps the original while its name still points to it: a hard link in the undo folder when the
// system allows one, otherwise a copy. The entry records the written stamp that examine will later
// demand, and it waits in m_waiting until write.
bool PosixUndoJournal::keepReplaced(int directory, const std::string &directoryPath,
                                    const std::string &name, int file,
                                    const struct stat &original, const struct stat &written,
                                    std::string &error)
{
    engine::UndoEntry entry = entryFor(directory, directoryPath, name, original);
    entry.written = stampOf(written);
    entry.keptName = nextName();
    entry.keptBy = engine::KeptBy::Link;
    // The link is checked against original after it is made; if the name already led to another
    // inode, the link is removed and the call fails.
    if (::linkat(directory, name.c_str(), m_folder.get(), entry.keptName.c_str(), 0) == 0) {
        struct stat linked;
        if (::fstatat(m_folder.get(), entry.keptName.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0 ||
            linked.st_ino != original.st_ino || linked.st_dev != original.st_dev) {
            ::unlinkat(m_folder.get(), entry.keptName.c_str(), 0);
            error = "changed during the run";
            return false;
        }
    } else {
        // Another file system, or a link the system refuses (another
        // owner's file under protected hard links): a copy.
        FileDescriptor copy;
        entry.keptBy = engine::KeptBy::Copy;
        // copyInto takes a fresh name, so the number taken for the link is skipped: if link "3" is
        // refused, the copy is kept as "4".
        if (!copyInto(file, original, entry.keptName, copy, error))
            return false;
    }
    m_waiting += engine::encodeUndoEntry(entry);
    return true;
}

// Appends all waiting entries; on failure they stay in m_waiting, so a later write tries them all
// again. Nothing is synced here.
bool PosixUndoJournal::write(std::string &error)
{
    if (!posixio::writeAll(m_journal.get(), m_waiting))
        return fail(error, "cannot write the undo journal", errno);
    m_waiting.clear();
    return true;
}

// The file is to be overwritten in its own inode with temp's bytes, so afterwards its original
// exists only in the copy. The written stamp is the original's with temp's size, and the hash of
// temp's whole content is what examine later compares.
bool PosixUndoJournal::keepInPlace(int directory, const std::string &directoryPath, const std::string &name,
                                   int file, const struct stat &original, int temp,
                                   std::string &error)
{
    engine::UndoEntry entry = entryFor(directory, directoryPath, name, original);
    entry.keptBy = engine::KeptBy::InPlace;
    entry.written = entry.original;
    struct stat written;
    if (::fstat(temp, &written) != 0 ||
        !hashOf(temp, static_cast<std::uint64_t>(written.st_size), entry.writtenHash))
        return fail(error, "cannot keep the original for undo", errno);
    entry.written.size = static_cast<std::uint64_t>(written.st_size);
    FileDescriptor copy;
    if (!copyInto(file, original, entry.keptName, copy, error))
        return false;
    m_waiting += engine::encodeUndoEntry(entry);
    // The copy, every waiting entry and the folder reach the disk before this returns, since once
    // the file is overwritten in place the kept copy is the only one of the original bytes.
    if (::fsync(copy.get()) != 0 || !write(error) || ::fsync(m_journal.get()) != 0 ||
        ::fsync(m_folder.get()) != 0)
        return fail(error, "cannot keep the original for undo", errno);
    return true;
}

} // namespace platform
