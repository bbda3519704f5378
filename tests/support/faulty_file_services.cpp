/*
 * Decorates real file services so a test can make chosen operations fail on exact paths. failOn
 * records faults, and each forwarded call first runs the optional before hook, then checks the
 * fault list through faulted. A match returns false with the fault's reason and never reaches the
 * real services. isDirectory and gone only run the hook and are never faulted. Rewrite batches are
 * wrapped too: opening a file counts as a Read, and committing it counts as a Rewrite on the path
 * remembered at open. The undo store and recovery pass straight through.
 */
#include "tests/support/faulty_file_services.h"

#include <map>

namespace testsupport {

void FaultyFileServices::failOn(Operation operation, const std::string &path,
                                const std::string &reason)
{
    // Faults only accumulate. With duplicates for the same operation and path, the one added first
    // supplies the reason.
    m_faults.push_back({operation, path, reason});
}

bool FaultyFileServices::faulted(const char *name, Operation operation, const std::string &path,
                                 std::string &error)
{
    // The hook runs before the fault check, so a test sees failing calls too and can change the
    // tree just before a real call.
    if (before)
        before(name, path);
    // A linear search where the first match wins. Paths are compared as exact strings, so "a/b"
    // and "a/b/" are different faults.
    for (const Fault &fault : m_faults) {
        if (fault.operation == operation && fault.path == path) {
            error = fault.reason;
            return true;
        }
    }
    return false;
}

bool FaultyFileServices::listFiles(const std::string &dir, const std::string &pattern,
                                   std::vector<std::string> &names, std::string &error)
{
    if (faulted("listFiles", Operation::List, dir, error)) {
        // Cleared on failure so the caller gets no names left over from before the call.
        names.clear();
        return false;
    }
    return m_real.listFiles(dir, pattern, names, error);
}

bool FaultyFileServices::listSubdirectories(const std::string &dir, std::vector<std::string> &names,
                                            std::string &error)
{
    if (faulted("listSubdirectories", Operation::ListSubdirectories, dir, error)) {
        names.clear();
        return false;
    }
    return m_real.listSubdirectories(dir, names, error);
}

bool FaultyFileServices::listDirectoryLinks(const std::string &dir, std::vector<std::string> &names,
                                            std::string &error)
{
    // Directory links share the ListSubdirectories fault, so one failOn refuses both listings of
    // that directory.
    if (faulted("listDirectoryLinks", Operation::ListSubdirectories, dir, error)) {
        names.clear();
        return false;
    }
    return m_real.listDirectoryLinks(dir, names, error);
}

bool FaultyFileServices::isDirectory(const std::string &path)
{
    // Never faulted: only the hook sees this call.
    if (before)
        before("isDirectory", path);
    return m_real.isDirectory(path);
}

bool FaultyFileServices::gone(const std::string &path)
{
    if (before)
        before("gone", path);
    return m_real.gone(path);
}

bool FaultyFileServices::readFile(const std::string &path, std::string &bytes, std::string &error)
{
    if (faulted("readFile", Operation::Read, path, error)) {
        bytes.clear();
        return false;
    }
    return m_real.readFile(path, bytes, error);
}

bool FaultyFileServices::readChunks(const std::string &path,
                                    const std::function<bool(std::string_view)> &sink,
                                    std::string &error)
{
    // On a fault the sink is never called.
    if (faulted("readChunks", Operation::Read, path, error))
        return false;
    return m_real.readChunks(path, sink, error);
}

bool FaultyFileServices::rewriteFile(const std::string &path, std::string_view bytes,
                                     std::string &error)
{
    if (faulted("rewriteFile", Operation::Rewrite, path, error))
        return false;
    return m_real.rewriteFile(path, bytes, error);
}

bool FaultyFileServices::writeFile(const std::string &path, std::string_view bytes,
                                   std::string &error)
{
    if (faulted("writeFile", Operation::Write, path, error))
        return false;
    return m_real.writeFile(path, bytes, error);
}

// Passes a run's rewrites to the real batch, failing the chosen ones: an
// open as a read, a commit as a rewrite.
class FaultyFileServices::Batch : public engine::RewriteBatch
{
public:
    // The owner is held by reference and must outlive the batch.
    Batch(FaultyFileServices &owner, std::unique_ptr<engine::RewriteBatch> real)
        : m_owner(owner)
        , m_real(std::move(real))
    {
    }

    std::unique_ptr<engine::FileRewrite> open(const std::string &path, Opened &opened,
                                              std::string &error) override
    {
        // A plain open goes through openIn with no directory, so both are faulted the same way
        // under the "readFile" name.
        return openIn(nullptr, std::string(), path, opened, error);
    }

    // In the directory held, as the real batch opens it: faulted by path.
    std::unique_ptr<engine::FileRewrite>
    openIn(const std::shared_ptr<const engine::HeldDirectory> &dir, const std::string &name,
           const std::string &path, Opened &opened, std::string &error) override
    {
        // Checked before the real batch is touched, so a faulted file is never opened and the
        // caller sees Opened::Failed.
        if (m_owner.faulted("readFile", Operation::Read, path, error)) {
            opened = Opened::Failed;
            return nullptr;
        }
        std::unique_ptr<engine::FileRewrite> rewrite =
            dir ? m_real->openIn(dir, name, path, opened, error)
                : m_real->open(path, opened, error);
        // The path is keyed by the rewrite's address, because commit receives only the rewrite and
        // needs the path to look up a Rewrite fault.
        if (rewrite)
            m_paths[rewrite.get()] = path;
        return rewrite;
    }

    bool commit(std::unique_ptr<engine::FileRewrite> rewrite, std::size_t tag,
                std::string &error) override
    {
        // A rewrite with no entry yields an empty path here, which matches only a fault on an
        // empty path. The entry is erased before the check, so a refused commit leaves no mapping
        // behind.
        const std::string path = m_paths[rewrite.get()];
        m_paths.erase(rewrite.get());
        // On a refused commit the rewrite is destroyed when this function returns, without
        // reaching the real batch.
        if (m_owner.faulted("rewriteFile", Operation::Rewrite, path, error))
            return false;
        return m_real->commit(std::move(rewrite), tag, error);
    }

    void flush(const std::function<void(std::size_t, const std::string &)> &failed) override
    {
        m_real->flush(failed);
    }
    bool flushIsFree() const override { return m_real->flushIsFree(); }

private:
    FaultyFileServices &m_owner;
    // Private here but still callable through the RewriteBatch interface; it is passed straight to
    // the real batch.
    bool keepOriginals(engine::UndoJournal &journal) override
    {
        return m_real->keepOriginals(journal);
    }
    std::vector<engine::FileRecovery> recovered() override { return m_real->recovered(); }

    std::unique_ptr<engine::RewriteBatch> m_real;
    std::map<const engine::FileRewrite *, std::string> m_paths;
};

std::unique_ptr<engine::RewriteBatch> FaultyFileServices::startRewrites(const std::string &top)
{
    // Each run's real batch is wrapped so its opens and commits go through this object's hook and
    // faults.
    return std::make_unique<Batch>(*this, m_real.startRewrites(top));
}

engine::UndoStore *FaultyFileServices::undoStore()
{
    return m_real.undoStore();
}

std::vector<engine::FileRecovery> FaultyFileServices::recoverCutShort()
{
    return m_real.recoverCutShort();
}

} // namespace testsupport
