/*
 * Keeps a record on disk for each file rewritten in place, so that a later start can settle what a
 * run cut short left behind. record writes the record under a hidden name, locks it with flock,
 * syncs it and renames it to a visible name. backupWhole then appends a line with the backup's
 * size and hash once that copy is on the disk. The Held destructor removes the record once m_done
 * is set. recoverGone takes each record whose lock it can get, decodes it and settles its file by
 * leaving it, removing the backup or copying the backup back; the records it cannot settle stay,
 * and their files' device and inode go into m_unsettled.
 */
#include "platform/fs/posix_in_place_records.h"

#include "engine/undo/undo_journal.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

using posixio::fail;
using posixio::FileDescriptor;

namespace {

// Version 2 tells the backup by its identity and, once whole, its hash;
// version 1 records are still read.
constexpr std::string_view magic = "orvane-in-place 2\n";
// Version 1 records have no backup-file line and end with the bare wholeLine; decode sets
// backupKnown only for version 2.
constexpr std::string_view magicOne = "orvane-in-place 1\n";

// What one record says.
struct Record
{
    // Path of the file rewritten in place; settle splits it into a directory and a name.
    std::string page;
    // Name of the backup within the page's directory; decode refuses an empty one or one holding
    // '/'.
    std::string backup;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // Modification time of the file before the rewrite, set back when the backup is copied in.
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    // Size and hash the file has once rewritten whole; settle compares them to tell a finished
    // rewrite.
    std::uint64_t newSize = 0;
    std::uint64_t newHash = 0;
    // Set only by decode, from the trailing line that backupWhole appends.
    bool backupWhole = false;
    // The backup copy the run made: what its record holds of it. Unknown in
    // a version 1 record.
    bool backupKnown = false;
    std::uint64_t backupDevice = 0;
    std::uint64_t backupInode = 0;
    std::uint64_t backupSize = 0;
    std::uint64_t backupHash = 0;
};

// Appended to a record once its backup is on the disk whole, with its size
// and hash (version 1: the bare line).
constexpr std::string_view wholeLine = "backup whole\n";
// Version 2 form: the backup's size follows, ended by a tab, then its hash, ended by a newline.
constexpr std::string_view wholePrefix = "backup whole\t";

// Writes every field except the trailing whole line, always as version 2; decode demands exactly
// this order, so the two must change together.
std::string encode(const Record &record)
{
    std::string out(magic);
    out += "page\t" + engine::escapeField(record.page) + "\n";
    out += "backup\t" + engine::escapeField(record.backup) + "\n";
    out += "backup-file\t" + std::to_string(record.backupDevice) + "\t" +
           std::to_string(record.backupInode) + "\n";
    out += "file\t" + std::to_string(record.device) + "\t" + std::to_string(record.inode) + "\t" +
           std::to_string(record.mtimeSeconds) + "\t" + std::to_string(record.mtimeNanoseconds) +
           "\n";
    out += "new\t" + std::to_string(record.newSize) + "\t" + std::to_string(record.newHash) + "\n";
    out += "end\n";
    return out;
}

// Parses a decimal at the front of text that must be followed by the separator after, then drops
// both. With text "12\t34\n" and after '\t', value becomes 12 and text is left as "34\n"; "12"
// alone fails because nothing follows the digits.
template <typename Number> bool number(std::string_view &text, Number &value, char after)
{
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (code != std::errc() || end == text.data() + text.size() || *end != after)
        return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
    return true;
}

// Reads a line "name\tvalue\n" and unescapes the value; on false, text may already be consumed
// past the name, and the callers give up.
bool field(std::string_view &text, std::string_view name, std::string &value)
{
    if (!text.starts_with(name) || text.size() <= name.size() || text[name.size()] != '\t')
        return false;
    text.remove_prefix(name.size() + 1);
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || !engine::unescapeField(text.substr(0, end), value))
        return false;
    text.remove_prefix(end + 1);
    return true;
}

bool prefix(std::string_view &text, std::string_view start)
{
    if (!text.starts_with(start))
        return false;
    text.remove_prefix(start.size());
    return true;
}

// Accepts only a record whose lines come in encode's order; on any other text it returns false,
// and recoverGone then removes the record without telling.
bool decode(std::string_view text, Record &record)
{
    record.backupKnown = prefix(text, magic);
    if (!record.backupKnown && !prefix(text, magicOne))
        return false;
    if (!field(text, "page", record.page) || record.page.empty() ||
        !field(text, "backup", record.backup) || record.backup.empty() ||
        record.backup.find('/') != std::string::npos)
        return false;
    // Only version 2 carries the backup's identity.
    if (record.backupKnown &&
        !(prefix(text, "backup-file\t") && number(text, record.backupDevice, '\t') &&
          number(text, record.backupInode, '\n')))
        return false;
    if (!(prefix(text, "file\t") && number(text, record.device, '\t') &&
          number(text, record.inode, '\t') && number(text, record.mtimeSeconds, '\t') &&
          number(text, record.mtimeNanoseconds, '\n') && prefix(text, "new\t") &&
          number(text, record.newSize, '\t') && number(text, record.newHash, '\n') &&
          prefix(text, "end\n")))
        return false;
    // A line cut short by a power loss was never synced, so the file was
    // never written.
    if (text.empty() || !text.ends_with('\n'))
        return true;
    // Version 1 counts the backup as whole only on the exact bare line; anything else after end
    // leaves it not whole.
    if (!record.backupKnown)
        return record.backupWhole = text == wholeLine;
    // Version 2 needs the line with size and hash and nothing after it; a malformed tail makes the
    // whole record fail to decode.
    return record.backupWhole = prefix(text, wholePrefix) &&
                                number(text, record.backupSize, '\t') &&
                                number(text, record.backupHash, '\n') && text.empty();
}

// What became of one record: settled (the record can go) or not, and what
// to tell.
struct Settled
{
    // Whether the record may be removed.
    bool done = true;
    // Whether a message is held for the caller.
    bool told = false;
    engine::FileRecovery recovery;
};

// Marks the outcome as told; failed becomes the recovery's flag, and done decides whether the
// record goes.
Settled tell(const Record &record, std::string what, bool failed, bool done)
{
    return {done, true, {record.page, std::move(what), failed}};
}

bool sameFile(const struct stat &info, std::uint64_t device, std::uint64_t inode)
{
    return static_cast<std::uint64_t>(info.st_dev) == device &&
           static_cast<std::uint64_t>(info.st_ino) == inode;
}

// Removes the backup the record names, but only the copy its run made: what
// another user put at that name is theirs. False when nothing was removed.
bool removeBackup(int directory, const Record &record)
{
    struct stat there;
    // A version 1 record stores no identity, so whatever stands at the name is unlinked.
    if (record.backupKnown &&
        (::fstatat(directory, record.backup.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
         !sameFile(there, record.backupDevice, record.backupInode)))
        return false;
    return ::unlinkat(directory, record.backup.c_str(), 0) == 0;
}

// Finds from the file's state now how far the cut-short rewrite got. The checks run in order: the
// file's identity, then the lock so a live run is left alone, then the hash of the new content,
// then whether the backup was whole.
Settled settle(const Record &record)
{
    std::string directoryPath, name;
    posixio::splitPath(record.page, directoryPath, name);
    const FileDescriptor directory(posixio::openDirectory(directoryPath));
    if (directory.get() < 0) {
        // Directory gone: the default Settled is done and tells nothing.
        if (errno == ENOENT || errno == ENOTDIR)
            return {}; // gone, backup and all
        std::string error;
        fail(error, "cannot open its directory", errno);
        return tell(record, error, true, false);
    }
    // O_NONBLOCK keeps the open from blocking if a FIFO now stands at the name; with O_NOFOLLOW a
    // symbolic link there fails and is reported below as "cannot open".
    FileDescriptor page(
        ::openat(directory.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (page.get() < 0 && errno == ENOENT)
        return tell(record,
                    "was removed since a run cut short rewrote it; its backup " + record.backup +
                        " is left beside it",
                    false, true);
    if (page.get() < 0 || ::fstat(page.get(), &info) != 0) {
        std::string error;
        fail(error, "cannot open", errno);
        return tell(record, error, true, false);
    }
    // Another file stands at the path, so the backup no longer belongs to it; the backup is left
    // and the record dropped.
    if (!sameFile(info, record.device, record.inode))
        return tell(record,
                    "was replaced since a run cut short rewrote it; its backup " + record.backup +
                        " is left beside it",
                    false, true);
    // Non-blocking, so a start never waits on a live run; the record is kept and its file goes
    // into m_unsettled.
    if (::flock(page.get(), LOCK_EX | LOCK_NB) != 0)
        return {false, false, {}}; // a live run has it: settled later
    std::uint64_t hash = 0;
    // A size and hash equal to the new content mean the rewrite completed, so only the backup is
    // left to drop.
    if (static_cast<std::uint64_t>(info.st_size) == record.newSize &&
        posixio::hashOf(page.get(), record.newSize, hash) && hash == record.newHash) {
        if (!removeBackup(directory.get(), record))
            return {}; // the run had finished but for forgetting its record
        ::fsync(directory.get());
        return tell(record,
                    "was rewritten whole by a run that was cut short; its backup was removed",
                    false, true);
    }
    if (!record.backupWhole) {
        // Cut short before it wrote a byte of the file.
        if (!removeBackup(directory.get(), record))
            return {};
        ::fsync(directory.get());
        return tell(record, "was about to be rewritten by a run that was cut short; left as it was",
                    false, true);
    }
    // Whoever may write the directory may have put anything at the
    // backup's name: only the copy the run made, unchanged, is put back.
    // What is refused stays recorded, the file unsettled: no run writes
    // over it, and the next start settles it if the backup is put back.
    const FileDescriptor backup(posixio::openForReadingAt(directory.get(), record.backup, false));
    struct stat kept;
    // ELOOP, from a symbolic link at the backup's name, falls through to be refused below. Other
    // errors are told as failures and settle the record only when the backup is gone (ENOENT),
    // since nothing can be put back then.
    if (backup.get() < 0 && errno != ELOOP) {
        const bool gone = errno == ENOENT;
        std::string error;
        fail(error, ("its backup " + record.backup + " cannot be read").c_str(), errno);
        return tell(record, "was cut short while being rewritten and " + error + "; left as it is",
                    true, gone);
    }
    // Each branch refuses the copy; for a version 1 record only the type checks apply, since its
    // identity and hash are unknown.
    const char *refused = nullptr;
    std::uint64_t keptHash = 0;
    if (backup.get() < 0)
        refused = "it is a symbolic link";
    else if (::fstat(backup.get(), &kept) != 0 || !S_ISREG(kept.st_mode))
        refused = "it is not a regular file";
    else if (record.backupKnown && !sameFile(kept, record.backupDevice, record.backupInode))
        refused = "another file stands at its name";
    else if (record.backupKnown && (static_cast<std::uint64_t>(kept.st_size) != record.backupSize ||
                                    !posixio::hashOf(backup.get(), record.backupSize, keptHash) ||
                                    keptHash != record.backupHash))
        refused = "its content changed";
    if (refused)
        return tell(record,
                    "was cut short while being rewritten and its backup " + record.backup +
                        " is not the copy that run made (" + refused + "); left as it is",
                    true, false);
    // Access time left as it is; modification time set back to the one recorded before the
    // rewrite.
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {record.mtimeSeconds, record.mtimeNanoseconds}};
    // Copies the backup over the file from offset zero, then truncates to the backup's size in
    // case the new content was longer. The time is set after the writes so the copy does not
    // change it, and the file is synced before the backup goes.
    if (::lseek(page.get(), 0, SEEK_SET) != 0 ||
        !posixio::copyPrefix(backup.get(), page.get(), static_cast<std::uint64_t>(kept.st_size)) ||
        ::ftruncate(page.get(), kept.st_size) != 0 || ::futimens(page.get(), times) != 0 ||
        ::fsync(page.get()) != 0) {
        std::string error;
        fail(error, "cannot be put back", errno);
        return tell(record,
                    "was cut short while being rewritten and " + error +
                        "; its old content is in " + record.backup,
                    true, false);
    }
    // The file is synced by now, so the backup can go; whether the removal succeeds does not
    // change the outcome.
    removeBackup(directory.get(), record);
    ::fsync(directory.get());
    return tell(record, "was cut short while being rewritten; put back from its backup", false,
                true);
}

} // namespace

// The unlink happens while m_record still holds the lock, because members close only after this
// body, so recoverGone never finds the record present and unlocked.
PosixInPlaceRecords::Held::~Held()
{
    if (m_done && m_record.get() >= 0)
        ::unlinkat(m_folder.get(), m_name.c_str(), 0);
}

// A '/' is added at the end, so paths built on the folder name it as a directory.
PosixInPlaceRecords::PosixInPlaceRecords(std::string folder)
    : m_folder(std::move(folder))
{
    if (m_folder.empty() || m_folder.back() != '/')
        m_folder += '/';
}

std::string PosixInPlaceRecords::defaultFolder()
{
    return posixio::stateFolder() + "in-place/";
}

// Makes the folder only when make is set and it is missing; any other failure gives a negative
// descriptor with errno set.
int PosixInPlaceRecords::openFolder(bool make)
{
    int fd = posixio::openDirectory(m_folder);
    if (fd < 0 && errno == ENOENT && make && posixio::makeFolders(m_folder))
        fd = posixio::openDirectory(m_folder);
    return fd;
}

// A relative directoryPath is replaced by the path realPathOf finds for the open directory; if
// that fails, the path is kept as given.
bool PosixInPlaceRecords::record(int directory, const std::string &directoryPath,
                                 const std::string &name, const struct stat &file,
                                 const std::string &backupName, const struct stat &backup,
                                 std::uint64_t newSize, std::uint64_t newHash, Held &held,
                                 std::string &error)
{
    Record record;
    if (directoryPath.starts_with('/') || !posixio::realPathOf(directory, record.page))
        record.page = directoryPath;
    else
        record.page += '/';
    record.page += name;
    record.backup = backupName;
    record.backupDevice = static_cast<std::uint64_t>(backup.st_dev);
    record.backupInode = static_cast<std::uint64_t>(backup.st_ino);
    record.device = static_cast<std::uint64_t>(file.st_dev);
    record.inode = static_cast<std::uint64_t>(file.st_ino);
    record.mtimeSeconds = file.st_mtim.tv_sec;
    record.mtimeNanoseconds = file.st_mtim.tv_nsec;
    record.newSize = newSize;
    record.newHash = newHash;

    // The name is the pid, a count within the process, and the clock's seconds and nanoseconds run
    // together. For example, pid 4123, the third record, 100 s and 5 ns give "4123-3-1005"; the
    // pid and the count keep the names of live processes apart.
    static std::atomic<std::uint64_t> count{0};
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    held.m_name = std::to_string(::getpid()) + "-" + std::to_string(++count) + "-" +
                  std::to_string(now.tv_sec) + std::to_string(now.tv_nsec);
    // Written first under a hidden name; recoverGone removes a hidden record left behind, since
    // its run never reached the rename.
    const std::string temporary = "." + held.m_name;
    held.m_folder.reset(openFolder(true));
    if (held.m_folder.get() < 0)
        return fail(error, "cannot record the backup", errno);
    const int folder = held.m_folder.get();
    // Locked before it has its name, so no one ever sees it unheld.
    held.m_record.reset(::openat(folder, temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
    // Lock, write, sync the record, rename, then sync the folder, so that the visible name
    // survives a power loss.
    if (held.m_record.get() < 0 || ::flock(held.m_record.get(), LOCK_EX) != 0 ||
        !posixio::writeAll(held.m_record.get(), encode(record)) ||
        ::fsync(held.m_record.get()) != 0 ||
        ::renameat(folder, temporary.c_str(), folder, held.m_name.c_str()) != 0 ||
        ::fsync(folder) != 0) {
        // errno is saved before closing and unlinking, which may change it. Both names are
        // unlinked, since the rename may have happened before the folder sync failed; closing
        // first drops the lock.
        const int code = errno;
        held.m_record.reset();
        ::unlinkat(folder, temporary.c_str(), 0);
        ::unlinkat(folder, held.m_name.c_str(), 0);
        return fail(error, "cannot record the backup", code);
    }
    return true;
}

// Hashes the backup over its current size and appends the line to the record, which was opened
// with O_APPEND. The line is synced before onBackupWhole runs, so by then a later decode finds the
// backup whole.
bool PosixInPlaceRecords::backupWhole(Held &held, int backup, std::string &error)
{
    struct stat info;
    std::uint64_t hash = 0;
    if (::fstat(backup, &info) != 0 ||
        !posixio::hashOf(backup, static_cast<std::uint64_t>(info.st_size), hash))
        return fail(error, "cannot read the backup copy", errno);
    const std::string line = std::string(wholePrefix) + std::to_string(info.st_size) + "\t" +
                             std::to_string(hash) + "\n";
    if (!posixio::writeAll(held.m_record.get(), line) || ::fsync(held.m_record.get()) != 0)
        return fail(error, "cannot record the backup", errno);
    if (onBackupWhole)
        onBackupWhole();
    return true;
}

// Clears m_unsettled and fills it again from the records that stay; a missing folder or a failed
// listing gives nothing to tell.
std::vector<engine::FileRecovery> PosixInPlaceRecords::recoverGone()
{
    std::vector<engine::FileRecovery> told;
    m_unsettled.clear();
    const FileDescriptor folder(openFolder(false));
    if (folder.get() < 0)
        return told;
    std::vector<std::string> names;
    // The folder is listed through a descriptor of its own; folder itself serves the opens by
    // name.
    const FileDescriptor listing(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing.get() < 0 ||
        !posixio::forEachEntry(listing.get(), [&names](const char *name, unsigned char) {
            names.emplace_back(name);
            return true;
        }))
        return told;
    bool removed = false;
    for (const std::string &name : names) {
        FileDescriptor held(
            ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened, there;
        // Getting the lock means no process holds the record. The inode check then makes sure the
        // name still points at the file that was locked, not one removed or replaced after the
        // open.
        if (held.get() < 0 || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0 ||
            ::fstat(held.get(), &opened) != 0 ||
            ::fstatat(folder.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
            opened.st_ino != there.st_ino)
            continue; // a live run's, or gone meanwhile
        if (name.starts_with('.')) {
            // Never renamed into place: its run wrote nothing in the file.
            removed |= ::unlinkat(folder.get(), name.c_str(), 0) == 0;
            continue;
        }
        // Reads the whole record in 4096-byte pieces; a read error ends the text where it stands.
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = posixio::readSome(held.get(), buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        Record record;
        Settled settled;
        // A record that decode rejects keeps the default Settled: it is removed and nothing is
        // told.
        if (decode(text, record))
            settled = settle(record);
        if (settled.told)
            told.push_back(std::move(settled.recovery));
        // A settled record is unlinked. One that is not stays in the folder, and its file's device
        // and inode go into m_unsettled.
        if (settled.done) {
            removed |= ::unlinkat(folder.get(), name.c_str(), 0) == 0;
        } else {
            m_unsettled.emplace(static_cast<dev_t>(record.device),
                                static_cast<ino_t>(record.inode));
        }
    }
    // The folder is synced once, after all the removals.
    if (removed)
        ::fsync(folder.get());
    return told;
}

} // namespace platform
