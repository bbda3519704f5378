/*
 * Swaps XDG_STATE_HOME to a fresh directory for one object's lifetime. The constructor creates the
 * directory under base and saves any earlier value. The destructor restores or unsets the variable
 * and deletes the tree. made reports whether the directory was created.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace testsupport {

// Points XDG_STATE_HOME at a fresh directory below base for the test's life.
class StateHome
{
public:
    explicit StateHome(const std::string &base)
    {
        std::string pattern = base + "/orvane-state-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
        const char *old = std::getenv("XDG_STATE_HOME");
        // The separate flag tells an unset variable from one set to empty, so the destructor
        // restores exactly.
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        ::setenv("XDG_STATE_HOME", m_path.c_str(), 1);
    }
    ~StateHome()
    {
        if (m_hadOld)
            ::setenv("XDG_STATE_HOME", m_old.c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    bool made() const { return !m_path.empty(); }
    // The undo path below the state home, ending in a slash.
    std::string store() const { return m_path + "/orvane/undo/"; }

private:
    std::string m_path;
    std::string m_old;
    bool m_hadOld = false;
};

} // namespace testsupport
