#include "platform/posix_file_services.h"

#include "engine/wildcard.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::size_t chunkSize = 256 * 1024;

bool fail(std::string &error, const char *what, int code)
{
    error = what;
    error += ": ";
    error += std::strerror(code);
    return false;
}

// Closes on every path out of a function; the result of a close that
// matters (after writing) is checked by hand before release.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};

int openForReading(const std::string &path)
{
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

enum class Wanted { Files, Directories };

// One pass over the directory; d_type spares a stat per entry on the file
// systems that fill it in, which is most of them.
bool listEntries(const std::string &dir, Wanted wanted, const std::string &pattern,
                 std::vector<std::string> &names, std::string &error)
{
    names.clear();
    std::unique_ptr<DIR, DirCloser> stream(::opendir(dir.c_str()));
    if (!stream)
        return fail(error, "cannot list", errno);
    const int fd = ::dirfd(stream.get());
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(stream.get());
        if (!entry) {
            if (errno != 0) {
                const int code = errno;
                names.clear();
                return fail(error, "cannot list", code);
            }
            break;
        }
        const char *name = entry->d_name;
        if (name[0] == '.')
            continue;
        bool take = false;
        if (wanted == Wanted::Files) {
            if (!engine::matchesPattern(name, pattern))
                continue;
            if (entry->d_type == DT_REG) {
                take = true;
            } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                struct stat info;
                take = ::fstatat(fd, name, &info, 0) == 0 && S_ISREG(info.st_mode);
            }
        } else {
            if (entry->d_type == DT_DIR) {
                take = true;
            } else if (entry->d_type == DT_UNKNOWN) {
                struct stat info;
                take =
                    ::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
            }
        }
        if (take)
            names.emplace_back(name);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return engine::nameLess(a, b); });
    return true;
}

// Creates a fresh file beside the target under a hidden random name,
// exclusively, so an existing file is never opened. The kernel applies the
// umask (and a default ACL) to mode, as for any new file of the process.
int createTemporary(const std::string &dir, mode_t mode, std::string &tempPath)
{
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random(std::random_device{}() ^
                                        (static_cast<std::uint64_t>(::getpid()) << 32));
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = dir;
        tempPath += ".orvane-";
        for (int i = 0; i < 8; ++i)
            tempPath += letters[pick(random)];
        int fd;
        do
            fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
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
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string directoryOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Writes bytes to a temporary file and renames it over target. With an
// original, the temporary takes its permissions and, where the process may,
// its owner; without one it is a new file of the process. No fsync: the
// rename alone keeps the target all-old or all-new, and a sync per file makes
// runs over many small files an order of magnitude slower.
bool replaceWith(const std::string &target, const struct stat *original, std::string_view bytes,
                 std::string &error)
{
    std::string tempPath;
    FileDescriptor temp(createTemporary(directoryOf(target), original ? 0600 : 0666, tempPath));
    if (temp.get() < 0)
        return fail(error, "cannot create temporary file", errno);

    const auto abandon = [&](const char *what, int code) {
        ::close(temp.release());
        ::unlink(tempPath.c_str());
        return fail(error, what, code);
    };

    if (!writeAll(temp.get(), bytes))
        return abandon("cannot write", errno);
    if (original) {
        if ((original->st_uid != ::geteuid() || original->st_gid != ::getegid()) &&
            ::fchown(temp.get(), original->st_uid, original->st_gid) != 0)
            (void)!::fchown(temp.get(), static_cast<uid_t>(-1), original->st_gid);
        // After fchown, which may clear set-id bits.
        if (::fchmod(temp.get(), original->st_mode & 07777) != 0)
            return abandon("cannot set permissions", errno);
    }
    if (::close(temp.release()) != 0) {
        const int code = errno;
        ::unlink(tempPath.c_str());
        return fail(error, "cannot write", code);
    }
    if (::rename(tempPath.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(tempPath.c_str());
        return fail(error, "cannot replace", code);
    }
    return true;
}

// A file whose owner may not write it stays as it is, even for root; for
// anyone else the file's own write permission counts too, since renaming
// over it needs only the directory's.
bool refuseReadOnly(const std::string &path, const struct stat &info, std::string &error)
{
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return true;
    }
    if ((info.st_mode & S_IWUSR) == 0) {
        error = "file is read-only";
        return true;
    }
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        fail(error, "cannot write", errno);
        return true;
    }
    return false;
}

// The real path of an existing file, so that a link stays a link and its
// target gets the new content.
bool resolve(const std::string &path, std::string &real, std::string &error)
{
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    if (!resolved)
        return fail(error, "cannot open", errno);
    real = resolved.get();
    return true;
}

} // namespace

bool PosixFileServices::listFiles(const std::string &dir, const std::string &pattern,
                                  std::vector<std::string> &names, std::string &error)
{
    return listEntries(dir, Wanted::Files, pattern, names, error);
}

bool PosixFileServices::listSubdirectories(const std::string &dir, std::vector<std::string> &names,
                                           std::string &error)
{
    return listEntries(dir, Wanted::Directories, std::string(), names, error);
}

bool PosixFileServices::isDirectory(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PosixFileServices::readFile(const std::string &path, std::string &bytes, std::string &error)
{
    FileDescriptor fd(openForReading(path));
    struct stat info;
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        const int code = errno;
        bytes.clear();
        return fail(error, fd.get() < 0 ? "cannot open" : "cannot read", code);
    }

    // One byte past the expected size shows the end with the first read; a
    // file that grew meanwhile doubles the buffer, one that shrank ends early.
    // bytes is not cleared first: a caller that reuses it skips a memset.
    std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
    std::size_t total = 0;
    bytes.resize(capacity);
    for (;;) {
        if (total == capacity) {
            capacity *= 2;
            bytes.resize(capacity);
        }
        const ssize_t got = readSome(fd.get(), bytes.data() + total, capacity - total);
        if (got < 0) {
            const int code = errno;
            bytes.clear();
            return fail(error, "cannot read", code);
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    bytes.resize(total);
    return true;
}

bool PosixFileServices::readChunks(const std::string &path,
                                   const std::function<bool(std::string_view)> &sink,
                                   std::string &error)
{
    thread_local std::unique_ptr<char[]> buffer(new char[chunkSize]);
    FileDescriptor fd(openForReading(path));
    if (fd.get() < 0)
        return fail(error, "cannot open", errno);
    for (;;) {
        const ssize_t got = readSome(fd.get(), buffer.get(), chunkSize);
        if (got < 0)
            return fail(error, "cannot read", errno);
        if (got == 0 || !sink(std::string_view(buffer.get(), static_cast<std::size_t>(got))))
            return true;
    }
}

bool PosixFileServices::rewriteFile(const std::string &path, std::string_view bytes,
                                    std::string &error)
{
    // Only a link needs resolving: its target is rewritten and the link kept.
    // Plain files, the usual case, are spared the look-up of every component.
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return fail(error, "cannot open", errno);
    std::string real = path;
    if (S_ISLNK(info.st_mode)) {
        if (!resolve(path, real, error))
            return false;
        if (::stat(real.c_str(), &info) != 0)
            return fail(error, "cannot open", errno);
    }
    if (refuseReadOnly(real, info, error))
        return false;
    return replaceWith(real, &info, bytes, error);
}

bool PosixFileServices::writeFile(const std::string &path, std::string_view bytes,
                                  std::string &error)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return fail(error, "cannot open", errno);
        return replaceWith(path, nullptr, bytes, error);
    }
    // Exists, possibly as a link (a dangling one fails to resolve and is
    // left alone rather than replaced by a file).
    return rewriteFile(path, bytes, error);
}

} // namespace platform
