#include "cli/dry_run_files.h"

#include "engine/replace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

bool fail(std::string &error, const char *what, int code)
{
    error = std::string(what) + ": " + std::strerror(code);
    return false;
}

// The checks the POSIX file services make before they rewrite, in their
// order and with their reasons: a link is followed, the file must be a
// regular file its owner may write, and its directory must take the
// temporary file.
bool wouldRewrite(const std::string &path, std::string &error)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return fail(error, "cannot open", errno);
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return false;
    }
    if ((info.st_mode & S_IWUSR) == 0) {
        error = "file is read-only";
        return false;
    }
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return fail(error, "cannot write", errno);
    char *real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return fail(error, "cannot open", errno);
    std::string directory(real);
    std::free(real);
    directory.erase(directory.find_last_of('/') + 1);
    if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return fail(error, "cannot create temporary file", errno);
    return true;
}

} // namespace

DryRunFiles::DryRunFiles(engine::FileServices &files, std::string oldText, std::string newText)
    : ForwardingFiles(files)
    , m_oldText(std::move(oldText))
    , m_newText(std::move(newText))
{
}

bool DryRunFiles::readFile(const std::string &path, std::string &bytes, std::string &error)
{
    if (!m_files.readFile(path, bytes, error))
        return false;
    m_lastPath = path;
    m_lastBytes = bytes;
    return true;
}

bool DryRunFiles::rewriteFile(const std::string &path, std::string_view, std::string &error)
{
    if (!wouldRewrite(path, error))
        return false;
    std::int64_t hits = 0;
    if (path == m_lastPath) {
        m_scratch.clear();
        hits = engine::replaceLinesWhenChanged(m_lastBytes, m_oldText, m_newText, m_scratch).hits;
    }
    m_changes.push_back({path, hits});
    return true;
}

bool DryRunFiles::writeFile(const std::string &, std::string_view, std::string &error)
{
    error = "not written in a dry run";
    return false;
}

} // namespace cli
