#include "platform/fs/posix_confined_directories.h"

#include "platform/fs/posix_io.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using posixio::fail;
using posixio::FileDescriptor;

PosixConfinedDirectories::PosixConfinedDirectories(std::string top)
    : m_top(std::move(top))
    , m_scoped(!m_top.empty())
{
}

std::shared_ptr<PosixHeldDirectory> PosixConfinedDirectories::open(const std::string &path,
                                                                   std::string &error)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_held.find(path);
    if (found != m_held.end())
        return found->second;
    std::shared_ptr<PosixHeldDirectory> opened = PosixHeldDirectory::open(path);
    struct stat info;
    if (!opened || ::fstat(opened->fd.get(), &info) != 0) {
        fail(error, "cannot open", errno);
        return nullptr;
    }
    opened->device = info.st_dev;
    opened->inode = info.st_ino;
    opened->inside = !m_scoped || inside(*opened);
    // A run over a directory lists it, which removes what a killed run
    // left there; picked files are not listed.
    if (!m_scoped)
        posixio::removeAbandonedTemporaries(opened->fd.get());
    // Files come directory by directory: a few recent ones are enough.
    if (m_held.size() >= 16)
        m_held.clear();
    m_held.emplace(path, opened);
    return opened;
}

std::shared_ptr<PosixHeldDirectory>
PosixConfinedDirectories::openHeld(const std::shared_ptr<const engine::HeldDirectory> &walked,
                                   const std::string &path, std::string &error)
{
    const auto *held = dynamic_cast<const PosixHeldDirectory *>(walked.get());
    if (!held)
        return nullptr;
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_walked.find(walked.get());
    if (found != m_walked.end())
        return found->second.own;
    // A copy of the descriptor: what the batch notes of the directory is
    // its own, whatever else reads through the one walked.
    auto own = std::make_shared<PosixHeldDirectory>();
    own->fd.reset(::fcntl(held->fd.get(), F_DUPFD_CLOEXEC, 0));
    struct stat info;
    if (own->fd.get() < 0 || ::fstat(own->fd.get(), &info) != 0) {
        fail(error, "cannot open", errno);
        return nullptr;
    }
    own->path = path;
    own->device = info.st_dev;
    own->inode = info.st_ino;
    own->inside = !m_scoped || inside(*own);
    if (!m_scoped)
        posixio::removeAbandonedTemporaries(own->fd.get());
    if (m_walked.size() >= 16)
        m_walked.clear();
    m_walked.emplace(walked.get(), Walked{walked, own});
    return own;
}

bool PosixConfinedDirectories::adopt(const std::string &path, int fd)
{
    auto held = std::make_shared<PosixHeldDirectory>();
    held->fd.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    struct stat info;
    if (held->fd.get() < 0 || ::fstat(held->fd.get(), &info) != 0)
        return false;
    held->path = path;
    held->device = info.st_dev;
    held->inode = info.st_ino;
    held->inside = !m_scoped || inside(*held);
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_held[path] = std::move(held);
    return true;
}

// Walks up from directory through ".." until the top or the root, so that
// neither a link nor a path of any length can mislead it.
bool PosixConfinedDirectories::inside(const PosixHeldDirectory &directory)
{
    if (!m_topKnown) {
        FileDescriptor top(posixio::openDirectory(m_top));
        struct stat info;
        if (top.get() < 0 || ::fstat(top.get(), &info) != 0)
            return false;
        m_topIdentity = {info.st_dev, info.st_ino};
        m_insideTop.insert(m_topIdentity);
        m_topKnown = true;
    }
    Identity current{directory.device, directory.inode};
    std::vector<Identity> visited;
    FileDescriptor up;
    int fd = directory.fd.get();
    for (int depth = 0; depth < 100000; ++depth) {
        if (m_insideTop.count(current)) {
            m_insideTop.insert(visited.begin(), visited.end());
            return true;
        }
        visited.push_back(current);
        FileDescriptor parent(::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat info;
        if (parent.get() < 0 || ::fstat(parent.get(), &info) != 0)
            return false;
        const Identity next{info.st_dev, info.st_ino};
        if (next == current)
            return false; // the root
        current = next;
        up = std::move(parent);
        fd = up.get();
    }
    return false;
}

} // namespace platform
