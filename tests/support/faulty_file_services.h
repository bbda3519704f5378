#pragma once

#include "engine/files/file_services.h"

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Wraps real file services and makes chosen calls fail, so a test can show
// what a run does with an unreadable file or a refused rewrite without
// relying on permissions (the tests may run as root).
class FaultyFileServices : public engine::FileServices
{
public:
    enum class Operation {
        Read, // readFile and readChunks
        List, // listFiles
        ListSubdirectories,
        Rewrite, // rewriteFile, and the commit of a run's rewrite
        Write,   // writeFile
    };

    explicit FaultyFileServices(engine::FileServices &real)
        : m_real(real)
    {
    }

    // From now on, operation on exactly path fails with reason and does not
    // reach the real services.
    void failOn(Operation operation, const std::string &path, const std::string &reason);

    // Called before every call, failing or not, with the method's name
    // ("listFiles", "listSubdirectories", "listDirectoryLinks", "isDirectory", "readFile",
    // "readChunks", "rewriteFile", "writeFile"; a run's rewrite calls it
    // "readFile" when it opens a file and "rewriteFile" when it commits it)
    // and its path: lets a test
    // change the tree at a chosen moment, or record the calls.
    std::function<void(const char *operation, const std::string &path)> before;

    // How many threads a run may read on through these services. One unless
    // a test asks for more, which is safe only without a before hook and
    // with every fault added before the run.
    unsigned runWorkers = 1;
    unsigned workers() const override { return runWorkers; }

    bool listFiles(const std::string &dir, const std::string &pattern,
                   std::vector<std::string> &names, std::string &error) override;
    bool listSubdirectories(const std::string &dir, std::vector<std::string> &names,
                            std::string &error) override;
    bool listDirectoryLinks(const std::string &dir, std::vector<std::string> &names,
                            std::string &error) override;
    bool isDirectory(const std::string &path) override;
    bool gone(const std::string &path) override;
    // Passed on as it is: the walk below a directory held goes through the
    // calls above, by the same paths.
    std::shared_ptr<const engine::HeldDirectory> holdForWalk(const engine::HeldDirectory *parent,
                                                             const std::string &name,
                                                             const std::string &dir) override
    {
        return m_real.holdForWalk(parent, name, dir);
    }
    // Passed on as well: what is read in it is read by path through
    // readFile and readChunks, where the faults are; a rewrite opens its
    // file in it through the real batch, faulted by path as open is.
    std::shared_ptr<const engine::HeldDirectory> holdDirectory(const std::string &dir) override
    {
        return m_real.holdDirectory(dir);
    }
    bool readFile(const std::string &path, std::string &bytes, std::string &error) override;
    bool readChunks(const std::string &path, const std::function<bool(std::string_view)> &sink,
                    std::string &error) override;
    bool rewriteFile(const std::string &path, std::string_view bytes, std::string &error) override;
    bool writeFile(const std::string &path, std::string_view bytes, std::string &error) override;
    std::unique_ptr<engine::RewriteBatch> startRewrites(const std::string &top) override;
    engine::UndoStore *undoStore() override;
    std::vector<engine::FileRecovery> recoverCutShort() override;

private:
    class Batch;

    struct Fault
    {
        Operation operation;
        std::string path;
        std::string reason;
    };

    // True when the call is to fail; error then holds the reason.
    bool faulted(const char *name, Operation operation, const std::string &path,
                 std::string &error);

    engine::FileServices &m_real;
    std::vector<Fault> m_faults;
};

} // namespace testsupport
