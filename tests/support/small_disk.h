#pragma once

#include <string>

namespace testsupport {

// A 1 MB tmpfs mounted on a directory for the life of the object: a real
// file system that runs out of room. Mounting needs root; when it cannot be
// had, unavailable() says why, for the test to skip with.
class SmallDisk
{
public:
    explicit SmallDisk(const std::string &mountPoint);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    const std::string &unavailable() const { return m_unavailable; }

private:
    std::string m_mountPoint;
    std::string m_unavailable;
};

} // namespace testsupport
