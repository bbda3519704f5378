/*
 * Keeps, for one run, what an undo needs to bring back each file it replaces: the original under a
 * numbered name in the undo folder, held by a hard link or a copy, plus an encoded journal entry
 * describing it. keepReplaced links or copies the original and queues its entry in m_waiting,
 * which write() later appends while tracking m_end, the end of the last whole line. keepInPlace
 * copies, queues and writes at once, then syncs the copy, journal and folder. entryFor caches the
 * last directory's identity and real path across calls. The destructor tells the store this
 * journal is closed.
 */
#include "platform/fs/posix_undo_journal.h"

#include "platform/fs/posix_undo_store.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using posixio::fail;
using posixio::FileDescriptor;

// The stamp is device, inode, size and modification time to the nanosecond.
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

// The journal outlives the working directory: its paths are absolute. They
// are the directories' real paths, with no link in them, so that an undo
// can reach each directory without following one, and the directory's
// identity goes with them for the undo to check.
engine::UndoEntry PosixUndoJournal::entryFor(int directory, const std::string &directoryPath,
                                             const std::string &name, const struct stat &original)
{
    engine::UndoEntry entry;
    struct stat info;
    if (::fstat(directory, &info) == 0) {
        entry.directoryDevice = static_cast<std::uint64_t>(info.st_dev);
        entry.directoryInode = static_cast<std::uint64_t>(info.st_ino);
    }
    // Files come a directory at a time: its path is looked up once.
    if (entry.directoryInode == 0 || info.st_dev != m_lastDirectory.first ||
        info.st_ino != m_lastDirectory.second || directoryPath != m_lastDirectoryGiven) {
        m_lastDirectoryGiven = directoryPath;
        // An unknown directory identity is stored as inode 0.
        m_lastDirectory = {info.st_dev, entry.directoryInode != 0 ? info.st_ino : 0};
        if (posixio::realPathOf(directory, m_lastDirectoryReal)) {
            // The trailing slash lets the name be appended directly, e.g. "/srv/data" and "a.txt"
            // give "/srv/data/a.txt".
            if (!m_lastDirectoryReal.ends_with('/'))
                m_lastDirectoryReal += '/';
        } else {
            // Where no real path can be found, the path given is used as it stands.
            m_lastDirectoryReal = directoryPath;
        }
    }
    entry.path = m_lastDirectoryReal + name;
    entry.original = stampOf(original);
    // Only the permission bits, setuid, setgid and sticky bits are kept, not the file type.
    entry.mode = original.st_mode & 07777;
    entry.owner = original.st_uid;
    entry.group = original.st_gid;
    entry.atimeSeconds = original.st_atim.tv_sec;
    entry.atimeNanoseconds = original.st_atim.tv_nsec;
    return entry;
}

PosixUndoJournal::PosixUndoJournal(PosixUndoStore &store, FileDescriptor folder,
                                   FileDescriptor journal, dev_t device)
    : m_store(store)
    , m_folder(std::move(folder))
    , m_journal(std::move(journal))
    , m_device(device)
{
    struct stat info;
    // A journal that cannot be sized starts at -1, so write() refuses every entry.
    m_end = ::fstat(m_journal.get(), &info) == 0 ? info.st_size : -1;
}

PosixUndoJournal::~PosixUndoJournal()
{
    m_store.closed(*this);
}

std::string PosixUndoJournal::nextName()
{
    // Pre-increment makes the first kept name "1", then "2" and so on; link and copy share the
    // counter, so no name repeats within a run.
    return std::to_string(++m_count);
}

bool PosixUndoJournal::copyInto(int file, const struct stat &original, std::string &keptName,
                                FileDescriptor &copy, std::string &error)
{
    keptName = nextName();
    copy.reset(
        ::openat(m_folder.get(), keptName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (copy.get() < 0 ||
        !posixio::copyPrefix(file, copy.get(), static_cast<std::uint64_t>(original.st_size))) {
        // errno is saved first because reset and unlinkat can change it.
        const int code = errno;
        copy.reset();
        ::unlinkat(m_folder.get(), keptName.c_str(), 0);
        return fail(error, "cannot keep the original for undo", code);
    }
    return true;
}

bool PosixUndoJournal::keepReplaced(int directory, const std::string &directoryPath,
                                    const std::string &name, int file, const struct stat &original,
                                    const struct stat &written, std::string &error)
{
    engine::UndoEntry entry = entryFor(directory, directoryPath, name, original);
    entry.written = stampOf(written);
    entry.keptName = nextName();
    entry.keptBy = engine::KeptBy::Link;
    // A hard link keeps the original inode itself under the kept name, using no extra space.
    if (::linkat(directory, name.c_str(), m_folder.get(), entry.keptName.c_str(), 0) == 0) {
        struct stat linked;
        // If the name no longer leads to the inode that was examined, the link holds some other
        // file and is removed.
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
        if (!copyInto(file, original, entry.keptName, copy, error))
            return false;
    }
    // The entry is only queued here; it reaches the journal with the next write().
    m_waiting += engine::encodeUndoEntry(entry);
    return true;
}

bool PosixUndoJournal::write(std::string &error)
{
    if (m_end < 0) {
        m_waiting.clear();
        error = "cannot keep the original for undo: the undo journal could not be written";
        return false;
    }
    if (!posixio::writeAll(m_journal.get(), m_waiting)) {
        const int code = errno;
        // A torn line would end where the next one starts: cut it off.
        if (::ftruncate(m_journal.get(), m_end) != 0)
            m_end = -1;
        m_waiting.clear();
        return fail(error, "cannot keep the original for undo", code);
    }
    // For example, m_end 120 and 80 waiting bytes move the end to 200.
    m_end += static_cast<off_t>(m_waiting.size());
    m_waiting.clear();
    return true;
}

bool PosixUndoJournal::keepInPlace(int directory, const std::string &directoryPath,
                                   const std::string &name, int file, const struct stat &original,
                                   int temp, std::string &error)
{
    engine::UndoEntry entry = entryFor(directory, directoryPath, name, original);
    entry.keptBy = engine::KeptBy::InPlace;
    // The file keeps its own inode, so the written stamp starts as the original; only its size
    // changes, and the hash identifies the new content.
    entry.written = entry.original;
    struct stat written;
    if (::fstat(temp, &written) != 0 ||
        !posixio::hashOf(temp, static_cast<std::uint64_t>(written.st_size), entry.writtenHash))
        return fail(error, "cannot keep the original for undo", errno);
    entry.written.size = static_cast<std::uint64_t>(written.st_size);
    FileDescriptor copy;
    if (!copyInto(file, original, entry.keptName, copy, error))
        return false;
    m_waiting += engine::encodeUndoEntry(entry);
    // The copy is synced before its entry is written and synced, then the folder, so its name is
    // durable too.
    if (::fsync(copy.get()) != 0 || !write(error) || ::fsync(m_journal.get()) != 0 ||
        ::fsync(m_folder.get()) != 0)
        return fail(error, "cannot keep the original for undo", errno);
    return true;
}

} // namespace platform
