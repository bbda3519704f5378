#pragma once

#include "engine/files/file_services.h"
#include "engine/undo/undo_journal.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace platform {

class PosixUndoStore;

// The file services on a POSIX file system. Paths are byte strings with "/"
// as separator; names starting with "." count as hidden. Holds no state but
// its undo store (made on first use, from the environment then), so one
// instance may serve the whole process and its runs' worker threads;
// readChunks reuses one buffer per thread, so a sink must not call
// readChunks itself. A class that changes readFile or readChunks changes
// readFileIn and readChunksIn too, which open relative to a held directory.
//
// A rewrite goes through a hidden temporary file ".orvane-<pid>-XXXXXXXX"
// beside the target, created exclusively, so no listing shows it and no file
// of the user's is ever taken for it; a listing, a run over picked files and
// an undo remove those whose process is gone. Paths of any length work:
// directories are opened piece by piece.
//
// A walk down a tree reaches the directories near the root by their paths,
// whose lookups cost little there; deeper down (setWalkHoldDepth) it holds
// each directory by its descriptor and opens the next from it
// (holdForWalk); the listings of a path it holds go through the
// descriptor, so that no level costs the kernel a lookup of every level
// above it. Such a path answers for its directory only while nothing on the
// way to it has moved: inotify tells of a directory held that moved, and
// from then on the paths below it are looked up again, with whatever they
// name now. The descriptors a walk keeps are bounded by a share of the
// process's limit; deeper down, paths serve as before.
// What a rewrite keeps: posix_rewrite.h; how it stays durable: posix_rewrite_batch.h.
class PosixFileServices : public engine::FileServices
{
public:
    // workers: how many threads a run reads and scans files on; 0 takes the
    // ORVANE_WORKERS environment variable when it holds a count, else one
    // per processor this process may run on.
    explicit PosixFileServices(unsigned workers = 0);
    ~PosixFileServices() override;

    // From how many names in a directory's path a walk holds it rather than
    // reach it by its path: where a lookup of the path starts to cost more
    // than the watch that keeps a held directory's path true. Set before
    // any walk; 0 holds every directory from the walk's top.
    static constexpr std::size_t defaultWalkHoldDepth = 32;
    void setWalkHoldDepth(std::size_t names) { m_walkHoldDepth = names; }

    unsigned workers() const override { return m_workers; }
    bool listFiles(const std::string &dir, const std::string &pattern,
                   std::vector<std::string> &names, std::string &error) override;
    bool listSubdirectories(const std::string &dir, std::vector<std::string> &names,
                            std::string &error) override;
    bool listDirectoryLinks(const std::string &dir, std::vector<std::string> &names,
                            std::string &error) override;
    void listDirectory(const std::string &dir, DirectoryEntries &entries) override;
    bool isDirectory(const std::string &path) override;
    bool gone(const std::string &path) override;
    bool readFile(const std::string &path, std::string &bytes, std::string &error) override;
    bool readChunks(const std::string &path, const std::function<bool(std::string_view)> &sink,
                    std::string &error) override;
    std::shared_ptr<const engine::HeldDirectory> holdDirectory(const std::string &dir) override;
    std::shared_ptr<const engine::HeldDirectory> holdForWalk(const engine::HeldDirectory *parent,
                                                             const std::string &name,
                                                             const std::string &dir) override;
    bool readFileIn(const engine::HeldDirectory *dir, const std::string &name,
                    const std::string &path, std::string &bytes, std::string &error) override;
    bool readChunksIn(const engine::HeldDirectory *dir, const std::string &name,
                      const std::string &path, const std::function<bool(std::string_view)> &sink,
                      std::string &error) override;
    bool rewriteFile(const std::string &path, std::string_view bytes, std::string &error) override;
    bool writeFile(const std::string &path, std::string_view bytes, std::string &error) override;
    std::unique_ptr<engine::FileWriter> startWrite(const std::string &path) override;
    std::unique_ptr<engine::RewriteBatch> startRewrites(const std::string &top) override;
    engine::UndoStore *undoStore() override;
    std::vector<engine::FileRecovery> recoverCutShort() override;

    class Walks;

private:
    // Calls list with a descriptor of dir to read from its start: a walk's
    // when one holds dir, else dir opened by its path. 0 once list returns
    // true, else the errno of the failure.
    int listing(const std::string &dir, const std::function<bool(int fd)> &list);

    unsigned m_workers;
    std::size_t m_walkHoldDepth = defaultWalkHoldDepth;
    std::shared_ptr<Walks> m_walks;
    std::once_flag m_undoStoreMade;
    std::unique_ptr<PosixUndoStore> m_undoStore;
    // Set once the store is made: a batch started before it can be given
    // no journal of it.
    std::atomic<const PosixUndoStore *> m_madeStore{nullptr};
};

} // namespace platform
