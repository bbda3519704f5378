/*
 * Stands in for the wrapped file services during a dry replacement run. Plain rewrites and writes
 * are refused, while startRewrites wraps the real batch, so files are still opened and read for
 * real. Each opened file becomes a Rewrite that keeps every byte it reads: start repeats the
 * checks a real rewrite would make, and write drops its bytes. When the run commits a file, Batch
 * counts the occurrences in the kept bytes with the engine's own replacement and appends the path
 * and count to the owner's changes, so the list follows the order of commits.
 */
#include "cli/dry_run_files.h"

#include "engine/replace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

// Sets error to what, a colon and the system's text for code, and returns false so a caller can
// return the call directly.
bool fail(std::string &error, const char *what, int code)
{
    error = std::string(what) + ": " + std::strerror(code);
    return false;
}

// The checks the POSIX file services make when a rewrite starts, with their
// reasons: the file (a link's target) must be one its owner may write, and
// its directory must take a temporary file.
bool wouldStart(const std::string &path, std::string &error)
{
    struct stat info;
    // stat follows links, so the mode checked here is that of the link's target.
    if (::stat(path.c_str(), &info) != 0)
        return fail(error, "cannot open", errno);
    // The owner's write bit is tested apart from access rights, so a file marked read-only is
    // refused even for a user, such as root, whom the access check alone would let write.
    if ((info.st_mode & S_IWUSR) == 0) {
        error = "file is read-only";
        return false;
    }
    // AT_EACCESS makes the check with the effective user and group ids rather than the real ones.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return fail(error, "cannot write", errno);
    // realpath resolves links, so the directory found is the target's, where a temporary file
    // would be made; its result is allocated with malloc, hence the free below.
    char *real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return fail(error, "cannot open", errno);
    std::string directory(real);
    std::free(real);
    // Keeps everything through the last slash: /a/b/f.txt gives /a/b/. A resolved path is
    // absolute, so a slash is always found.
    directory.erase(directory.find_last_of('/') + 1);
    // Creating a file in a directory needs both write and search permission on it.
    if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return fail(error, "cannot create temporary file", errno);
    return true;
}

} // namespace

// A file opened for real, for reading only: what it reads is kept, so that
// its occurrences can be counted when the run would commit it.
class DryRunFiles::Rewrite : public engine::FileRewrite
{
public:
    Rewrite(std::unique_ptr<engine::FileRewrite> file, std::string path)
        : m_file(std::move(file))
        , m_path(std::move(path))
    {
    }
    // Each read is passed through and what it got is appended, so bytes holds everything the run
    // has read so far.
    bool read(char *buffer, std::size_t size, std::size_t &got, std::string &error) override
    {
        if (!m_file->read(buffer, size, got, error))
            return false;
        bytes.append(buffer, got);
        return true;
    }
    // The size is ignored; only the permission checks of a real start are made, so the same
    // refusals show with the same reasons.
    bool start(std::uint64_t, std::string &error) override { return wouldStart(m_path, error); }
    // The bytes are dropped but reported as written, so the run goes on as it would for a real
    // rewrite.
    bool write(std::string_view, std::string &) override { return true; }

    const std::string &path() const { return m_path; }
    std::string bytes;

private:
    std::unique_ptr<engine::FileRewrite> m_file;
    std::string m_path;
};

class DryRunFiles::Batch : public engine::RewriteBatch
{
public:
    Batch(DryRunFiles &owner, std::unique_ptr<engine::RewriteBatch> batch)
        : m_owner(owner)
        , m_batch(std::move(batch))
    {
    }
    std::unique_ptr<engine::FileRewrite> open(const std::string &path, Opened &opened,
                                              std::string &error) override
    {
        // Opening is left to the real batch, so its failures and what it sets in opened come
        // through unchanged; only a file it did open is wrapped.
        std::unique_ptr<engine::FileRewrite> file = m_batch->open(path, opened, error);
        if (!file)
            return nullptr;
        return std::make_unique<Rewrite>(std::move(file), path);
    }
    // Reruns the replacement over the kept bytes into a scratch string that is thrown away,
    // keeping only the hit count; the index and error are unused and the commit always succeeds.
    bool commit(std::unique_ptr<engine::FileRewrite> rewrite, std::size_t, std::string &) override
    {
        // Only this batch's own rewrites come back to it.
        const auto &file = static_cast<const Rewrite &>(*rewrite);
        std::string scratch;
        const std::int64_t hits = engine::replaceLinesWhenChanged(file.bytes, m_owner.m_oldText,
                                                                  m_owner.m_newText, scratch)
                                      .hits;
        m_owner.m_changes.push_back({file.path(), hits});
        return true;
    }
    // Nothing was written, so nothing is flushed and the callback is never called.
    void flush(const std::function<void(std::size_t, const std::string &)> &) override {}

private:
    DryRunFiles &m_owner;
    std::unique_ptr<engine::RewriteBatch> m_batch;
};

DryRunFiles::DryRunFiles(engine::FileServices &files, std::string oldText, std::string newText)
    : ForwardingFiles(files)
    , m_oldText(std::move(oldText))
    , m_newText(std::move(newText))
{
}

// Any whole-file write outside a batch fails with this reason, so nothing reaches the disk.
bool DryRunFiles::rewriteFile(const std::string &, std::string_view, std::string &error)
{
    error = "not written in a dry run";
    return false;
}

bool DryRunFiles::writeFile(const std::string &, std::string_view, std::string &error)
{
    error = "not written in a dry run";
    return false;
}

// Each batch the run starts is the wrapped services' batch for top, wrapped so that its opens and
// commits pass through Batch.
std::unique_ptr<engine::RewriteBatch> DryRunFiles::startRewrites(const std::string &top)
{
    return std::make_unique<Batch>(*this, m_files.startRewrites(top));
}

} // namespace cli
