#pragma once

#include "engine/jobs/forwarding_files.h"

#include <atomic>
#include <cstdint>

namespace cli {

// The file services a run is given, counting the files its listings find,
// for the progress line's "done of found". A tree's count grows as the walk
// lists its directories. Listings may come from worker threads.
class CountedFiles : public engine::jobs::ForwardingFiles
{
public:
    using ForwardingFiles::ForwardingFiles;

    std::int64_t found() const { return m_found.load(std::memory_order_relaxed); }

    bool listFiles(const std::string &dir, const std::string &pattern,
                   std::vector<std::string> &names, std::string &error) override
    {
        const bool listed = m_files.listFiles(dir, pattern, names, error);
        m_found.fetch_add(static_cast<std::int64_t>(names.size()), std::memory_order_relaxed);
        return listed;
    }

    // What the base leaves to FileServices' defaults goes to the services
    // wrapped, so that a run here is the run it would be there.
    bool listDirectoryLinks(const std::string &dir, std::vector<std::string> &names,
                            std::string &error) override
    {
        return m_files.listDirectoryLinks(dir, names, error);
    }
    void listDirectory(const std::string &dir, DirectoryEntries &entries) override
    {
        m_files.listDirectory(dir, entries);
    }
    std::unique_ptr<engine::FileWriter> startWrite(const std::string &path) override
    {
        return m_files.startWrite(path);
    }
    unsigned workers() const override { return m_files.workers(); }
    engine::UndoStore *undoStore() override { return m_files.undoStore(); }

private:
    std::atomic<std::int64_t> m_found{0};
};

} // namespace cli
