#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

// The few POSIX building blocks of the file services: descriptors that close
// themselves, paths of any length opened relative to directories, and the
// hidden temporary files of a rewrite.
namespace platform::posixio {

// Closes on every path out of a function; the result of a close that
// matters (after writing) is checked by hand before release.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor &&other) noexcept
        : m_fd(other.release())
    {
    }
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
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
    void reset(int fd = -1);

private:
    int m_fd;
};

// Sets error to "what: reason of code" and returns false.
bool fail(std::string &error, const char *what, int code);

// Raises the process's soft limit of open descriptors to wanted, or to the
// hard limit below it; never lowers it. A deep walk holds a descriptor a
// level and a batch one a waiting file: at a desktop's usual 1,024, a tree
// past some 500 levels would be walked by path again.
void raiseDescriptorLimit(std::uint64_t wanted);

// Opens a directory for listing and for the *at calls. Paths longer than
// the system's limit are opened piece by piece, so no length limit applies.
int openDirectory(const std::string &path);

// Opens a directory without following a link anywhere in its path (a
// link there fails with ELOOP, or ENOTDIR where it is met as a file):
// for a path recorded with none, where a link found now was put there since.
int openDirectoryWithoutLinks(const std::string &path);

// Calls visit with each entry of the directory at dirFd but "." and ".."
// (its name and its d_type, DT_UNKNOWN where the file system gives none),
// until visit returns false. Reads the directory straight from the kernel:
// a DIR stream would cost a system call and a buffer per directory, which
// shows in a run over thousands of small directories. False, with errno
// set, when the directory could not be read to its end.
bool forEachEntry(int dirFd,
                  const std::function<bool(const char *name, unsigned char type)> &visit);

// Splits a path into its directory (ending in "/", or "./" for a bare name)
// and its last name.
void splitPath(const std::string &path, std::string &directory, std::string &name);

// Opens name in the directory at dirFd for reading without following a
// final link and without blocking on a FIFO or device; fails with ENOENT
// style codes like openat.
int openForReadingAt(int dirFd, const std::string &name, bool followLink);

ssize_t readSome(int fd, char *buffer, std::size_t size);
bool writeAll(int fd, std::string_view bytes);

// Copies count bytes from the start of from to the current end of to,
// sharing extents where the file system can.
bool copyPrefix(int from, int to, std::uint64_t count);

// Creates a fresh file in dirFd under a hidden name that carries the
// process's id, exclusively, so an existing file is never opened.
int createTemporary(int dirFd, mode_t mode, std::string &name);

// True for a temporary left by a process that no longer runs; such a file
// holds nothing that was ever reported as written.
bool isAbandonedTemporary(std::string_view name);
// Removes every such temporary in the directory at dirFd.
void removeAbandonedTemporaries(int dirFd);

// The program's folder in the user's state: $XDG_STATE_HOME, or
// ~/.local/state, then "orvane/" (ending in "/").
std::string stateFolder();
// Makes folder (ending in "/") and its missing parents, for the user alone.
bool makeFolders(const std::string &folder);

// The content hash (engine::ContentHash) of the first size bytes of fd,
// read without moving its offset; false when they cannot all be read.
bool hashOf(int fd, std::uint64_t size, std::uint64_t &hash);

// The absolute path of what fd refers to; false when it cannot be told.
bool realPathOf(int fd, std::string &path);

} // namespace platform::posixio
