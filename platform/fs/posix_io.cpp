/*
 * Small POSIX helpers that the file services build on. FileDescriptor owns a descriptor.
 * Directories are opened by paths of any length, either following links or refusing them.
 * Directories are listed with raw getdents64, and reads, writes and copies retry on EINTR.
 * createTemporary makes hidden temporaries whose names carry the process id, so that
 * isAbandonedTemporary and removeAbandonedTemporaries can later find and delete those left by dead
 * processes; all three rely on the same prefix and letter count. The rest locates and makes the
 * state folder, hashes a file's content and recovers a descriptor's path.
 */
#include "platform/fs/posix_io.h"

#include "engine/undo/undo_journal.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::posixio {

void FileDescriptor::reset(int fd)
{
    // The close result is ignored here; a close whose result matters is checked before release().
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

void raiseDescriptorLimit(std::uint64_t wanted)
{
    struct rlimit limit;
    // Nothing to do when the limit cannot be read, is unlimited, already reaches wanted, or the
    // soft limit already equals the hard one.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= wanted || limit.rlim_cur >= limit.rlim_max)
        return;
    // For example, soft 1024, hard 524288 and wanted 4096 give 4096; with hard 2048 instead, the
    // soft limit becomes 2048.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted
                         ? static_cast<rlim_t>(wanted)
                         : limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

bool fail(std::string &error, const char *what, int code)
{
    error = what;
    error += ": ";
    // strerror_r: runs report failures from several threads at once.
    char buffer[256];
    error += ::strerror_r(code, buffer, sizeof buffer);
    return false;
}

int openDirectory(const std::string &path)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // A short path takes one open; an empty path opens the current directory.
    if (path.size() < PATH_MAX - 1) {
        int fd;
        do
            fd = ::open(path.empty() ? "." : path.c_str(), flags);
        while (fd < 0 && errno == EINTR);
        return fd;
    }
    // Each piece ends at a separator and stays below the limit.
    std::size_t start = 0;
    // Walks from the root for an absolute path, else from the current directory, each step
    // relative to the last.
    FileDescriptor current(::open(path[0] == '/' ? "/" : ".", flags));
    if (path[0] == '/')
        start = 1;
    while (current.get() >= 0 && start < path.size()) {
        std::size_t end = path.size();
        if (end - start >= PATH_MAX - 1) {
            // The piece is cut at the last '/' within PATH_MAX-2 characters of start. With
            // PATH_MAX 4096 and start 1, a slash is searched at or before index 4095. A single
            // name longer than that fails with ENAMETOOLONG.
            end = path.rfind('/', start + PATH_MAX - 2);
            if (end == std::string::npos || end <= start) {
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        const std::string piece = path.substr(start, end - start);
        int next;
        do
            next = ::openat(current.get(), piece.c_str(), flags);
        while (next < 0 && errno == EINTR);
        if (next < 0)
            return -1;
        current.reset(next);
        // Skips the separator that ended the piece.
        start = end + 1;
    }
    return current.release();
}

int openDirectoryWithoutLinks(const std::string &path)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (path.size() < PATH_MAX - 1) {
        open_how how{};
        how.flags = flags;
        // RESOLVE_NO_SYMLINKS refuses a link in every component, the last included;
        // RESOLVE_NO_MAGICLINKS also refuses /proc-style descriptor links.
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd;
        do
            fd = ::syscall(SYS_openat2, AT_FDCWD, path.empty() ? "." : path.c_str(), &how,
                           sizeof how);
        while (fd < 0 && errno == EINTR);
        // Older kernels, or a sandbox that forbids the call: piece by piece.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG))
            return static_cast<int>(fd);
    }
    FileDescriptor current(::open(!path.empty() && path[0] == '/' ? "/" : ".", flags));
    for (std::size_t start = 0; current.get() >= 0 && start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string piece = path.substr(start, end - start);
        start = end + 1;
        // Empty pieces (from doubled, leading or trailing slashes) and "." are skipped. ".." is
        // opened like any other name.
        if (piece.empty() || piece == ".")
            continue;
        int next;
        do
            next = ::openat(current.get(), piece.c_str(), flags | O_NOFOLLOW);
        while (next < 0 && errno == EINTR);
        if (next < 0)
            return -1;
        current.reset(next);
    }
    return current.release();
}

void splitPath(const std::string &path, std::string &directory, std::string &name)
{
    // "a/b/c" gives "a/b/" and "c"; "/x" gives "/" and "x"; "name" gives "./" and "name".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        directory = "./";
        name = path;
    } else {
        directory.assign(path, 0, slash + 1);
        name.assign(path, slash + 1, std::string::npos);
    }
}

bool forEachEntry(int dirFd, const std::function<bool(const char *name, unsigned char type)> &visit)
{
    // Mirrors the kernel's linux_dirent64 record: inode, offset, record length, type, then the
    // NUL-terminated name.
    struct Entry
    {
        ino64_t inode;
        off64_t offset;
        unsigned short length;
        unsigned char type;
        char name[1];
    };
    // Aligned to 8 bytes so the 64-bit fields of each record can be read in place.
    alignas(8) char buffer[1 << 15];
    for (;;) {
        const ssize_t got = ::getdents64(dirFd, buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        for (ssize_t at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const Entry *>(buffer + at);
            // The record length includes the name and its padding, so it leads to the next record.
            at += entry->length;
            const char *name = entry->name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            if (!visit(name, entry->type))
                return true;
        }
    }
}

int openForReadingAt(int dirFd, const std::string &name, bool followLink)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    int fd;
    do
        fd = ::openat(dirFd, name.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t readSome(int fd, char *buffer, std::size_t size)
{
    ssize_t got;
    do
        got = ::read(fd, buffer, size);
    while (got < 0 && errno == EINTR);
    return got;
}

bool writeAll(int fd, std::string_view bytes)
{
    const char *data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write of zero bytes with data left is reported as a full disk, so the loop cannot spin
        // forever.
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

bool copyPrefix(int from, int to, std::uint64_t count)
{
    // The source offset is passed explicitly so from's own file offset is untouched, while to is
    // written at and advances its own offset.
    loff_t in = 0;
    std::uint64_t left = count;
    while (left > 0) {
        const ssize_t copied = ::copy_file_range(from, &in, to, nullptr, left, 0);
        if (copied > 0) {
            left -= static_cast<std::uint64_t>(copied);
            continue;
        }
        if (copied < 0 && errno == EINTR)
            continue;
        // Zero before count bytes means the source ended early.
        if (copied == 0) {
            // The file shrank under us; what was read is no longer there.
            errno = EIO;
            return false;
        }
        // Only errors meaning the kernel cannot copy between these two files fall back to the
        // buffered copy; any other error is final.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        // Through memory where the kernel cannot copy between these files.
        std::unique_ptr<char[]> buffer(new char[1 << 16]);
        // Resumes at in and left, so bytes already copied by copy_file_range are not copied twice.
        while (left > 0) {
            const std::size_t want = left < (1u << 16) ? static_cast<std::size_t>(left) : 1u << 16;
            ssize_t got;
            do
                got = ::pread(from, buffer.get(), want, in);
            while (got < 0 && errno == EINTR);
            if (got <= 0) {
                if (got == 0)
                    errno = EIO;
                return false;
            }
            if (!writeAll(to, std::string_view(buffer.get(), static_cast<std::size_t>(got))))
                return false;
            in += got;
            left -= static_cast<std::uint64_t>(got);
        }
    }
    return true;
}

namespace {

constexpr std::string_view temporaryPrefix = ".orvane-";
constexpr std::size_t randomLetters = 8;

} // namespace

int createTemporary(int dirFd, mode_t mode, std::string &name)
{
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One generator per thread, seeded from random_device mixed with the pid shifted into the high
    // bits.
    thread_local std::mt19937_64 random(std::random_device{}() ^
                                        (static_cast<std::uint64_t>(::getpid()) << 32));
    // sizeof counts the trailing NUL, so indexes 0 to 61 cover the 62 letters.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A name is the prefix, the pid, '-' and 8 letters; pid 4321 gives the prefix then "4321-"
        // and eight random letters.
        name = temporaryPrefix;
        name += std::to_string(::getpid());
        name += '-';
        for (std::size_t i = 0; i < randomLetters; ++i)
            name += letters[pick(random)];
        int fd;
        do
            fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        while (fd < 0 && errno == EINTR);
        // Only a name clash is retried (up to 100 times); any other error returns at once.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

void removeAbandonedTemporaries(int dirFd)
{
    // A separate descriptor is listed so that reading the directory does not move dirFd's own
    // position.
    const FileDescriptor listing(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing.get() < 0)
        return;
    forEachEntry(listing.get(), [dirFd](const char *name, unsigned char) {
        if (name[0] == '.' && isAbandonedTemporary(name))
            ::unlinkat(dirFd, name, 0);
        return true;
    });
}

bool isAbandonedTemporary(std::string_view name)
{
    if (!name.starts_with(temporaryPrefix))
        return false;
    name.remove_prefix(temporaryPrefix.size());
    const std::size_t dash = name.find('-');
    // The pid must be 1 to 9 digits, so it fits in a long, and exactly 8 letters must follow the
    // dash.
    if (dash == 0 || dash == std::string_view::npos || dash > 9 ||
        name.size() - dash - 1 != randomLetters)
        return false;
    long pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
        pid = pid * 10 + (name[i] - '0');
    }
    for (char c : name.substr(dash + 1))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    // A process of another user that still runs answers EPERM: not abandoned.
    return pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
           errno == ESRCH;
}

std::string stateFolder()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    std::string base;
    // Only an absolute XDG_STATE_HOME is used. With HOME unset or relative, the base is
    // /tmp/.local/state.
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char *home = std::getenv("HOME");
        base = std::string(home && home[0] == '/' ? home : "/tmp") + "/.local/state";
    }
    // XDG_STATE_HOME=/s gives "/s/orvane/".
    if (base.back() != '/')
        base += '/';
    return base + "orvane/";
}

bool makeFolders(const std::string &folder)
{
    // Makes every prefix that ends at a slash, skipping the root. "/a/b/" makes /a and then /a/b,
    // each with mode 0700; folders that already exist keep their mode. Without a trailing slash,
    // the last name is not made.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1))
        if (::mkdir(folder.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    return true;
}

bool hashOf(int fd, std::uint64_t size, std::uint64_t &hash)
{
    engine::ContentHash content;
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    // pread leaves fd's offset alone. A file shorter than size reads 0 bytes and fails.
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

bool realPathOf(int fd, std::string &path)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string buffer(PATH_MAX, '\0');
    const ssize_t got = ::readlink(link.c_str(), buffer.data(), buffer.size());
    // A result that fills the whole buffer may be cut short, and one that is not absolute is not a
    // usable path, so both are rejected.
    if (got > 0 && static_cast<std::size_t>(got) < buffer.size() && buffer[0] == '/') {
        buffer.resize(static_cast<std::size_t>(got));
        path = std::move(buffer);
        return true;
    }
    return false;
}

} // namespace platform::posixio
