/*
 * Mounts a 1 MB tmpfs at the given directory when running as root and records why not otherwise.
 * The destructor unmounts only if the mount succeeded.
 */
#include "tests/support/small_disk.h"

#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

SmallDisk::SmallDisk(const std::string &mountPoint)
{
    if (::geteuid() != 0)
        m_unavailable = "needs root to mount a small tmpfs";
    else if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
        m_unavailable = "cannot mount a tmpfs here";
    else
        m_mountPoint = mountPoint;
}

SmallDisk::~SmallDisk()
{
    if (!m_mountPoint.empty())
        ::umount(m_mountPoint.c_str());
}

} // namespace testsupport
