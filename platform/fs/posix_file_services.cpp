#include "platform/fs/posix_file_services.h"

#include "engine/files/wildcard.h"
#include "platform/fs/posix_held_directory.h"
#include "platform/fs/posix_io.h"
#include "platform/fs/posix_rewrite_batch.h"
#include "platform/fs/posix_undo_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sched.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using posixio::fail;
using posixio::FileDescriptor;

namespace {

constexpr std::size_t chunkSize = std::size_t{256} * 1024;

// Keeps fd only when it is a regular file open for reading; size is its size
// then. Failing, names why: the open's, the stat's or the file's type.
int checkedRegular(FileDescriptor fd, std::string &error, std::uint64_t &size)
{
    struct stat info;
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        fail(error, fd.get() < 0 ? "cannot open" : "cannot read", errno);
        return -1;
    }
    if (S_ISDIR(info.st_mode)) {
        fail(error, "cannot read", EISDIR);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return -1;
    }
    size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    return fd.release();
}

// Opens a file for reading whatever the length of its path, without
// blocking on a FIFO or a device, and only when it is a regular file; size
// is its size when opened.
int openRegularFile(const std::string &path, std::string &error, std::uint64_t &size)
{
    if (path.size() < PATH_MAX - 1) {
        // One open instead of two: a run opens every file of the tree.
        return checkedRegular(FileDescriptor(posixio::openForReadingAt(AT_FDCWD, path, true)),
                              error, size);
    }
    std::string directory, name;
    posixio::splitPath(path, directory, name);
    const FileDescriptor dir(posixio::openDirectory(directory));
    if (dir.get() < 0) {
        fail(error, "cannot open", errno);
        return -1;
    }
    return checkedRegular(
        FileDescriptor(posixio::openForReadingAt(dir.get(), name.empty() ? "." : name, true)),
        error, size);
}

// openRegularFile of path, relative to the held directory when there is one.
int openRegularFileIn(const engine::HeldDirectory *dir, const std::string &name,
                      const std::string &path, std::string &error, std::uint64_t &size)
{
    const auto *held = dynamic_cast<const PosixHeldDirectory *>(dir);
    if (!held)
        return openRegularFile(path, error, size);
    return checkedRegular(FileDescriptor(posixio::openForReadingAt(held->fd.get(), name, true)),
                          error, size);
}

// A read that stopped short exactly at the size the file had when opened
// met the end then: no further read needs to say so. Spares a system call
// per file, a tenth of a run's. A size of 0 says nothing (files of /proc).
bool endReached(std::uint64_t size, std::uint64_t total, std::size_t asked, std::size_t got)
{
    return size > 0 && total == size && got < asked;
}

// The whole content of an open regular file of the given size.
bool readWhole(FileDescriptor fd, std::uint64_t size, std::string &bytes, std::string &error)
{
    if (fd.get() < 0) {
        bytes.clear();
        return false;
    }

    // One byte past the expected size shows the end with the first read; a
    // file that grew meanwhile doubles the buffer, one that shrank ends early.
    // bytes is not cleared first: a caller that reuses it skips a memset.
    std::size_t capacity = size > 0 ? static_cast<std::size_t>(size) + 1 : 4096;
    std::size_t total = 0;
    bytes.resize(capacity);
    for (;;) {
        if (total == capacity) {
            capacity *= 2;
            bytes.resize(capacity);
        }
        const std::size_t asked = capacity - total;
        const ssize_t got = posixio::readSome(fd.get(), bytes.data() + total, asked);
        if (got < 0) {
            const int code = errno;
            bytes.clear();
            return fail(error, "cannot read", code);
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
        if (endReached(size, total, asked, static_cast<std::size_t>(got)))
            break;
    }
    bytes.resize(total);
    return true;
}

// The content of an open regular file of the given size, piece by piece.
bool readInChunks(FileDescriptor fd, std::uint64_t size,
                  const std::function<bool(std::string_view)> &sink, std::string &error)
{
    thread_local std::unique_ptr<char[]> buffer(new char[chunkSize]);
    if (fd.get() < 0)
        return false;
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = posixio::readSome(fd.get(), buffer.get(), chunkSize);
        if (got < 0)
            return fail(error, "cannot read", errno);
        if (got == 0 || !sink(std::string_view(buffer.get(), static_cast<std::size_t>(got))))
            return true;
        total += static_cast<std::uint64_t>(got);
        if (endReached(size, total, chunkSize, static_cast<std::size_t>(got)))
            return true;
    }
}

enum class Wanted { Files, Directories, DirectoryLinks };

// One pass over the directory at fd; d_type spares a stat per entry on the
// file systems that fill it in, which is most of them. False, with errno
// set, when it could not be read to its end.
bool listEntriesAt(int fd, Wanted wanted, const std::string &pattern,
                   std::vector<std::string> &names)
{
    names.clear();
    const bool listed = posixio::forEachEntry(fd, [&](const char *name, unsigned char type) {
        if (name[0] == '.') {
            // What a killed run left behind: it never held anything reported as written.
            if (wanted == Wanted::Files && posixio::isAbandonedTemporary(name))
                ::unlinkat(fd, name, 0);
            return true;
        }
        bool take = false;
        if (wanted == Wanted::Files) {
            if (!engine::matchesPattern(name, pattern))
                return true;
            if (type == DT_REG) {
                take = true;
            } else if (type == DT_LNK || type == DT_UNKNOWN) {
                struct stat info;
                take = ::fstatat(fd, name, &info, 0) == 0 && S_ISREG(info.st_mode);
            }
        } else if (wanted == Wanted::DirectoryLinks) {
            struct stat info;
            take = (type == DT_LNK || type == DT_UNKNOWN) &&
                   ::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode) &&
                   ::fstatat(fd, name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        } else {
            if (type == DT_DIR) {
                take = true;
            } else if (type == DT_UNKNOWN) {
                struct stat info;
                take =
                    ::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
            }
        }
        if (take)
            names.emplace_back(name);
        return true;
    });
    if (!listed)
        return false;
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return engine::nameLess(a, b); });
    return true;
}

unsigned defaultWorkers()
{
    if (const char *setting = std::getenv("ORVANE_WORKERS")) {
        char *end = nullptr;
        const unsigned long count = std::strtoul(setting, &end, 10);
        if (end != setting && *end == '\0' && count >= 1 && count <= 256)
            return static_cast<unsigned>(count);
    }
    // The processors of this process, not of the machine: a run confined to
    // one (taskset) then starts no thread at all.
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

// A directory a walk reaches by its path, where a lookup of the whole path
// costs less than holding it: a watch and its table entry cost more than a
// few dozen names looked up again. Nothing is held for it, and what the
// walk opens below it is decided by the depth again (holdForWalk).
class WalkByPath : public engine::HeldDirectory
{
};

// How many names the kernel looks up for dir.
std::size_t namesIn(const std::string &dir)
{
    return static_cast<std::size_t>(std::count(dir.begin(), dir.end(), '/'));
}

// A directory a walk holds (holdForWalk): registered under its path while
// that path still names it.
class WalkDirectory : public PosixHeldDirectory
{
public:
    ~WalkDirectory() override;

    std::shared_ptr<PosixFileServices::Walks> walks;
    // Its own inotify watch, and for a walk's top those of the directories
    // on its path: a move of any of them ends the registration.
    std::vector<int> watches;
    // A listing reads the descriptor from its start, one at a time.
    std::mutex listingMutex;
    bool read = false; // by a listing, which moved its offset
};

// The directories walks hold, by path, for the calls given a path; the
// inotify instance that tells which of them moved.
class PosixFileServices::Walks : public std::enable_shared_from_this<Walks>
{
public:
    Walks()
    {
        // Half the process's descriptors at most, the rest being for what
        // runs open meanwhile; a walk deeper than that goes on by path.
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            m_budget = static_cast<std::size_t>(limit.rlim_cur / 2);
    }

    enum class Use { Listing, Reading };
    // The directory a walk holds at dir, while dir still names it. A
    // listing sees for itself that one was removed: it reads as nothing
    // then. Reading, the files a listing named are those of the directory
    // it listed, wherever that moved since (holdDirectory): a move need not
    // be taken in first.
    std::shared_ptr<WalkDirectory> find(const std::string &dir, Use use)
    {
        // Outlives the lock: the last of a directory releases it under the lock.
        std::shared_ptr<WalkDirectory> held;
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_byPath.empty())
            return nullptr;
        const bool alive = use == Use::Reading;
        if (use == Use::Listing)
            drain();
        const auto found = m_byPath.find(dir);
        if (found == m_byPath.end())
            return nullptr;
        held = found->second.lock();
        // Removed while held, it is told of only once let go: the path may
        // name a directory made since.
        struct stat info;
        if (held && alive && (::fstat(held->fd.get(), &info) != 0 || info.st_nlink == 0)) {
            m_byPath.erase(found);
            return nullptr;
        }
        return held;
    }

    // parent is null or one of the directories this holds; dir is opened
    // by its path when parent is null.
    std::shared_ptr<WalkDirectory> hold(const engine::HeldDirectory *parent,
                                        const std::string &name, const std::string &dir)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_held >= m_budget || !started())
            return nullptr;
        // Not drained here: had parent moved, the listing that comes next
        // drains its move and forgets dir with it.
        FileDescriptor fd;
        if (!parent) {
            fd.reset(posixio::openDirectory(dir));
        } else {
            // Only below a directory whose path still names it, so that
            // dir names what is opened.
            const auto *above = dynamic_cast<const WalkDirectory *>(parent);
            if (!above || !registered(*above) || !dir.starts_with(above->path) || name.empty())
                return nullptr;
            int opened;
            do
                opened = ::openat(above->fd.get(), name.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            while (opened < 0 && errno == EINTR);
            fd.reset(opened);
        }
        if (fd.get() < 0)
            return nullptr;

        auto held = std::make_shared<WalkDirectory>();
        held->fd = std::move(fd);
        held->path = dir;
        const auto watch = [&](const std::string &at) {
            const int wd = ::inotify_add_watch(m_inotify.get(), at.c_str(),
                                               IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR);
            if (wd < 0)
                return false;
            held->watches.push_back(wd);
            m_watches[wd].push_back(held.get());
            return true;
        };
        // Its own watch by its descriptor: its path is what must not be
        // looked up. A top's path is looked up once for each directory on it.
        bool watched = watch("/proc/self/fd/" + std::to_string(held->fd.get()));
        if (watched && !parent) {
            std::string trimmed = dir;
            while (trimmed.size() > 1 && trimmed.back() == '/')
                trimmed.pop_back();
            for (std::size_t slash = trimmed.rfind('/');
                 watched && slash != std::string::npos && slash > 0;
                 slash = trimmed.rfind('/', slash - 1))
                watched = watch(trimmed.substr(0, slash));
            if (watched && trimmed[0] == '/' && trimmed.size() > 1)
                watched = watch("/");
        }
        if (!watched) {
            unwatch(*held);
            return nullptr;
        }
        held->walks = shared_from_this();
        // The key is the path the directory keeps: a deep walk holds
        // thousands of long paths, each once. Erased first, so that the key
        // is never the path of one gone.
        m_byPath.erase(held->path);
        m_byPath.emplace(held->path, held);
        ++m_held;
        return held;
    }

    void release(WalkDirectory &held)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_byPath.find(held.path);
        // Another walk's directory may have taken the path meanwhile.
        if (found != m_byPath.end() && found->second.expired())
            m_byPath.erase(found);
        unwatch(held);
        --m_held;
    }

private:
    // The inotify instance, made by the first walk; false when there is none.
    bool started()
    {
        if (m_inotify.get() < 0 && !m_failed) {
            m_inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
            m_failed = m_inotify.get() < 0;
        }
        return !m_failed;
    }

    bool registered(const WalkDirectory &held) const
    {
        const auto found = m_byPath.find(held.path);
        return found != m_byPath.end() && found->second.lock().get() == &held;
    }

    void unwatch(const WalkDirectory &held)
    {
        for (const int wd : held.watches) {
            const auto found = m_watches.find(wd);
            if (found == m_watches.end())
                continue;
            std::vector<const WalkDirectory *> &users = found->second;
            const auto user = std::find(users.begin(), users.end(), &held);
            if (user != users.end())
                users.erase(user);
            if (users.empty()) {
                // Forgotten first: the IN_IGNORED this brings is then no news.
                m_watches.erase(found);
                ::inotify_rm_watch(m_inotify.get(), wd);
            }
        }
    }

    // Takes in what inotify tells: a directory that moved or went away no
    // longer answers for its path, nor does anything held below it.
    void drain()
    {
        alignas(struct inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_inotify.get(), buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    m_byPath.clear();
                    continue;
                }
                const auto found = m_watches.find(event->wd);
                if (found == m_watches.end())
                    continue;
                for (const WalkDirectory *user : found->second) {
                    const std::string_view path = user->path;
                    for (auto below = m_byPath.lower_bound(path);
                         below != m_byPath.end() && below->first.starts_with(path);)
                        below = m_byPath.erase(below);
                }
            }
        }
    }

    std::mutex m_mutex;
    FileDescriptor m_inotify;
    bool m_failed = false;
    std::size_t m_budget = 1024;
    std::size_t m_held = 0;
    // Keyed by the path each directory keeps, which outlives its entry.
    std::map<std::string_view, std::weak_ptr<WalkDirectory>> m_byPath;
    // Each watch with the directories held it watches for.
    std::unordered_map<int, std::vector<const WalkDirectory *>> m_watches;
};

WalkDirectory::~WalkDirectory()
{
    if (walks)
        walks->release(*this);
}

PosixFileServices::PosixFileServices(unsigned workers)
    : m_workers(workers > 0 ? workers : defaultWorkers())
    , m_walks(std::make_shared<Walks>())
{
}

int PosixFileServices::listing(const std::string &dir, const std::function<bool(int fd)> &list)
{
    if (const std::shared_ptr<WalkDirectory> held = m_walks->find(dir, Walks::Use::Listing)) {
        const std::lock_guard<std::mutex> lock(held->listingMutex);
        const bool atStart = !held->read || ::lseek(held->fd.get(), 0, SEEK_SET) == 0;
        held->read = true;
        if (atStart && list(held->fd.get()))
            return 0;
        // Removed just now, it reads as nothing: the path tells what is
        // there now.
    }
    const FileDescriptor opened(posixio::openDirectory(dir));
    if (opened.get() < 0)
        return errno;
    return list(opened.get()) ? 0 : errno;
}

bool PosixFileServices::listFiles(const std::string &dir, const std::string &pattern,
                                  std::vector<std::string> &names, std::string &error)
{
    const int code =
        listing(dir, [&](int fd) { return listEntriesAt(fd, Wanted::Files, pattern, names); });
    if (code == 0)
        return true;
    names.clear();
    return fail(error, "cannot list", code);
}

bool PosixFileServices::listSubdirectories(const std::string &dir, std::vector<std::string> &names,
                                           std::string &error)
{
    const int code = listing(
        dir, [&](int fd) { return listEntriesAt(fd, Wanted::Directories, std::string(), names); });
    if (code == 0)
        return true;
    names.clear();
    return fail(error, "cannot list", code);
}

bool PosixFileServices::listDirectoryLinks(const std::string &dir, std::vector<std::string> &names,
                                           std::string &error)
{
    const int code = listing(dir, [&](int fd) {
        return listEntriesAt(fd, Wanted::DirectoryLinks, std::string(), names);
    });
    if (code == 0)
        return true;
    names.clear();
    return fail(error, "cannot list", code);
}

void PosixFileServices::listDirectory(const std::string &dir, DirectoryEntries &entries)
{
    // Each name sorted into the lists listEntriesAt would take it into.
    const int code = listing(dir, [&](int fd) {
        entries.files.clear();
        entries.subdirectories.clear();
        entries.directoryLinks.clear();
        return posixio::forEachEntry(fd, [&](const char *name, unsigned char type) {
            if (name[0] == '.') {
                if (posixio::isAbandonedTemporary(name))
                    ::unlinkat(fd, name, 0);
                return true;
            }
            if (type == DT_REG) {
                entries.files.emplace_back(name);
            } else if (type == DT_DIR) {
                entries.subdirectories.emplace_back(name);
            } else if (type == DT_LNK || type == DT_UNKNOWN) {
                struct stat followed;
                const bool reached = ::fstatat(fd, name, &followed, 0) == 0;
                if (reached && S_ISREG(followed.st_mode)) {
                    entries.files.emplace_back(name);
                } else {
                    struct stat own;
                    const bool seen = ::fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0;
                    if (seen && type == DT_UNKNOWN && S_ISDIR(own.st_mode))
                        entries.subdirectories.emplace_back(name);
                    else if (seen && S_ISLNK(own.st_mode) && reached && S_ISDIR(followed.st_mode))
                        entries.directoryLinks.emplace_back(name);
                }
            }
            return true;
        });
    });
    const bool listed = code == 0;
    if (!listed) {
        fail(entries.filesError, "cannot list", code);
        entries.subdirectoriesError = entries.filesError;
        entries.files.clear();
        entries.subdirectories.clear();
        entries.directoryLinks.clear();
    }
    for (std::vector<std::string> *names :
         {&entries.files, &entries.subdirectories, &entries.directoryLinks})
        std::sort(names->begin(), names->end(), [](const std::string &a, const std::string &b) {
            return engine::nameLess(a, b);
        });
    entries.filesListed = entries.subdirectoriesListed = entries.linksKnown = listed;
}

bool PosixFileServices::isDirectory(const std::string &path)
{
    struct stat info;
    if (path.size() < PATH_MAX - 1)
        return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    FileDescriptor fd(posixio::openDirectory(path));
    return fd.get() >= 0;
}

bool PosixFileServices::gone(const std::string &path)
{
    std::string trimmed = path, parentPath, name;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    posixio::splitPath(trimmed, parentPath, name);
    const FileDescriptor parent(posixio::openDirectory(parentPath));
    if (parent.get() < 0)
        return errno == ENOENT || errno == ENOTDIR;
    struct stat info;
    return ::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
           errno == ENOENT;
}

bool PosixFileServices::readFile(const std::string &path, std::string &bytes, std::string &error)
{
    return PosixFileServices::readFileIn(nullptr, std::string(), path, bytes, error);
}

bool PosixFileServices::readFileIn(const engine::HeldDirectory *dir, const std::string &name,
                                   const std::string &path, std::string &bytes, std::string &error)
{
    std::uint64_t size = 0;
    FileDescriptor fd(openRegularFileIn(dir, name, path, error, size));
    return readWhole(std::move(fd), size, bytes, error);
}

bool PosixFileServices::readChunks(const std::string &path,
                                   const std::function<bool(std::string_view)> &sink,
                                   std::string &error)
{
    return PosixFileServices::readChunksIn(nullptr, std::string(), path, sink, error);
}

bool PosixFileServices::readChunksIn(const engine::HeldDirectory *dir, const std::string &name,
                                     const std::string &path,
                                     const std::function<bool(std::string_view)> &sink,
                                     std::string &error)
{
    std::uint64_t size = 0;
    FileDescriptor fd(openRegularFileIn(dir, name, path, error, size));
    return readInChunks(std::move(fd), size, sink, error);
}

std::shared_ptr<const engine::HeldDirectory>
PosixFileServices::holdDirectory(const std::string &dir)
{
    if (std::shared_ptr<WalkDirectory> held = m_walks->find(dir, Walks::Use::Reading))
        return held;
    return PosixHeldDirectory::open(dir);
}

std::shared_ptr<const engine::HeldDirectory>
PosixFileServices::holdForWalk(const engine::HeldDirectory *parent, const std::string &name,
                               const std::string &dir)
{
    static const auto byPath = std::make_shared<const WalkByPath>();
    if (!parent || dynamic_cast<const WalkByPath *>(parent)) {
        if (namesIn(dir) < m_walkHoldDepth)
            return byPath;
        // The first held on the way down: opened by its path, like a top.
        return m_walks->hold(nullptr, std::string(), dir);
    }
    return m_walks->hold(parent, name, dir);
}

namespace {

// A file written piece by piece. An existing one is opened (and locked) at
// the start and rewritten through a batch of its own, keeping what it had; a
// new one grows as a temporary beside it and takes its name at the commit,
// with the umask (and a default ACL) of a new file of the process.
class PosixFileWriter : public engine::FileWriter
{
public:
    PosixFileWriter(const std::string &path, bool mayCreate)
    {
        if (mayCreate) {
            std::string directory;
            posixio::splitPath(path, directory, m_name);
            m_dir.reset(posixio::openDirectory(directory));
            if (m_dir.get() < 0) {
                fail(m_error, "cannot create temporary file", errno);
                return;
            }
            struct stat info;
            // Exists, possibly as a link (a dangling one fails to open and is
            // left alone rather than replaced by a file).
            if (::fstatat(m_dir.get(), m_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    fail(m_error, "cannot open", errno);
                else
                    createTemporary();
                return;
            }
        }
        m_batch = std::make_unique<PosixRewriteBatch>(std::string());
        engine::RewriteBatch::Opened opened;
        m_rewrite = m_batch->open(path, opened, m_error);
        if (m_rewrite && !m_rewrite->start(0, m_error))
            m_rewrite.reset();
        else if (!m_rewrite && m_error.empty())
            m_error = "cannot open";
    }

    ~PosixFileWriter() override { dropTemporary(); }

    bool write(std::string_view bytes, std::string &error) override
    {
        if (m_error.empty()) {
            if (m_rewrite)
                m_rewrite->write(bytes, m_error);
            else if (!posixio::writeAll(m_temp.get(), bytes))
                fail(m_error, "cannot write", errno);
        }
        return succeeded(error);
    }

    bool commit(std::string &error) override
    {
        if (!m_error.empty())
            return succeeded(error);
        if (m_rewrite) {
            if (m_batch->commit(std::move(m_rewrite), 0, m_error))
                m_batch->flush(
                    [this](std::size_t, const std::string &reason) { m_error = reason; });
            return succeeded(error);
        }
        if (::fsync(m_temp.get()) != 0 || ::close(m_temp.release()) != 0) {
            fail(m_error, "cannot write", errno);
            dropTemporary();
        } else if (::renameat(m_dir.get(), m_tempName.c_str(), m_dir.get(), m_name.c_str()) != 0) {
            fail(m_error, "cannot replace", errno);
            dropTemporary();
        } else {
            m_tempName.clear();
            ::fsync(m_dir.get());
        }
        return succeeded(error);
    }

private:
    void createTemporary()
    {
        m_temp.reset(posixio::createTemporary(m_dir.get(), 0666, m_tempName));
        if (m_temp.get() < 0) {
            m_tempName.clear();
            fail(m_error, "cannot create temporary file", errno);
        }
    }

    bool succeeded(std::string &error)
    {
        if (m_error.empty())
            return true;
        error = m_error;
        return false;
    }

    void dropTemporary()
    {
        m_temp.reset();
        if (!m_tempName.empty())
            ::unlinkat(m_dir.get(), m_tempName.c_str(), 0);
        m_tempName.clear();
    }

    std::string m_error;
    std::unique_ptr<PosixRewriteBatch> m_batch;
    std::unique_ptr<engine::FileRewrite> m_rewrite;
    FileDescriptor m_dir;
    FileDescriptor m_temp;
    std::string m_name;
    std::string m_tempName;
};

bool writeWhole(engine::FileWriter &writer, std::string_view bytes, std::string &error)
{
    return writer.write(bytes, error) && writer.commit(error);
}

} // namespace

bool PosixFileServices::rewriteFile(const std::string &path, std::string_view bytes,
                                    std::string &error)
{
    PosixFileWriter writer(path, false);
    return writeWhole(writer, bytes, error);
}

bool PosixFileServices::writeFile(const std::string &path, std::string_view bytes,
                                  std::string &error)
{
    PosixFileWriter writer(path, true);
    return writeWhole(writer, bytes, error);
}

PosixFileServices::~PosixFileServices() = default;

std::unique_ptr<engine::FileWriter> PosixFileServices::startWrite(const std::string &path)
{
    return std::make_unique<PosixFileWriter>(path, true);
}

std::unique_ptr<engine::RewriteBatch> PosixFileServices::startRewrites(const std::string &top)
{
    return std::make_unique<PosixRewriteBatch>(top, PosixInPlaceRecords::defaultFolder(),
                                               m_madeStore.load());
}

std::vector<engine::FileRecovery> PosixFileServices::recoverCutShort()
{
    return PosixInPlaceRecords().recoverGone();
}

engine::UndoStore *PosixFileServices::undoStore()
{
    std::call_once(m_undoStoreMade, [this] {
        m_undoStore = std::make_unique<PosixUndoStore>(PosixUndoStore::defaultFolder());
        m_madeStore = m_undoStore.get();
    });
    return m_undoStore.get();
}

} // namespace platform
