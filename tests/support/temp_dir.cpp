/*
 * Creates a unique test directory under TMPDIR or /tmp, with helpers to write, read, create and
 * list paths relative to it. Each helper throws a runtime_error naming the full path when it
 * fails. Relative paths are appended directly to the stored path, which ends in a slash. The
 * destructor deletes the whole tree, retrying after granting the owner full rights on its
 * directories.
 */
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <stdlib.h>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(const std::string &what, const std::string &path)
{
    throw std::runtime_error(what + " " + path);
}

} // namespace

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp.
    std::string pattern = base && *base ? base : "/tmp";
    if (pattern.back() != '/')
        pattern += '/';
    pattern += "orvane-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        refuse(std::string("cannot create temporary directory (") + std::strerror(errno) + ")",
               pattern);
    // The trailing slash lets the helpers join relPath by plain concatenation.
    m_path = pattern + '/';
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // remove_all signals failure by returning -1 as well as through the error code; either one
    // sends cleanup on to the retry.
    if (fs::remove_all(m_path, ignored) != static_cast<std::uintmax_t>(-1) && !ignored)
        return;
    // A test may have left a directory without write permission (only an
    // obstacle when not running as root): open everything up and try again.
    for (auto it = fs::recursive_directory_iterator(m_path, ignored);
         !ignored && it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Symlinks to directories are skipped, so no permissions change outside the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

std::string TempDir::write(const std::string &relPath, const std::string &bytes) const
{
    const std::string full = m_path + relPath;
    std::error_code error;
    // Missing parents are created here; a failure shows up as the stream failing below.
    fs::create_directories(fs::path(full).parent_path(), error);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, so a failure while flushing the last bytes is caught too.
    if (!out)
        refuse("cannot write", full);
    return full;
}

std::string TempDir::read(const std::string &relPath) const
{
    const std::string full = m_path + relPath;
    std::ifstream in(full, std::ios::binary);
    if (!in)
        refuse("cannot read", full);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TempDir::mkdir(const std::string &relPath) const
{
    std::string full = m_path + relPath;
    std::error_code error;
    fs::create_directories(full, error);
    if (error)
        refuse("cannot create directory", full);
    if (full.back() != '/')
        full += '/';
    return full;
}

std::vector<std::string> TempDir::allNames(const std::string &relDir) const
{
    std::vector<std::string> names;
    std::error_code error;
    // Lists only the directory's direct entries, hidden ones included. The names are sorted so
    // results do not depend on the file system's listing order.
    for (fs::directory_iterator it(m_path + relDir, error), end; !error && it != end;
         it.increment(error))
        names.push_back(it->path().filename().string());
    if (error)
        refuse("cannot list", m_path + relDir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace testsupport
