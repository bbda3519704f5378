/*
 * Opens a directory by its path into a shared PosixHeldDirectory that owns the descriptor; a
 * failed open gives null.
 */
#include "platform/fs/posix_held_directory.h"

#include <utility>

namespace platform {

std::shared_ptr<PosixHeldDirectory> PosixHeldDirectory::open(const std::string &path)
{
    posixio::FileDescriptor fd(posixio::openDirectory(path));
    if (fd.get() < 0)
        return nullptr;
    auto held = std::make_shared<PosixHeldDirectory>();
    held->fd = std::move(fd);
    held->path = path;
    return held;
}

} // namespace platform
