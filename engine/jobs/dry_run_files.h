#pragma once

#include "engine/jobs/forwarding_files.h"
#include "engine/jobs/replace_job.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine::jobs {

// The file system as a replacement run sees it, with every rewrite noted
// instead of done: the run itself decides what would change, so a dry run
// can never disagree with a real one about which files and how many
// occurrences. Files are opened (and locked) for reading as in a real run,
// but no temporary file is made. A rewrite the file services would refuse
// before making anything (a read-only file, a directory that takes no new
// file) fails here too, as the rewrite itself tells it; a failure that only
// the writing or the final rename would meet cannot show.
class DryRunFiles : public ForwardingFiles
{
public:
    // onChange hears each file a real run would rewrite as the run reaches
    // it.
    DryRunFiles(FileServices &files, std::string oldText,
                std::function<void(const FileChange &)> onChange = {});

    // The files a real run would rewrite, in the order it would.
    const std::vector<FileChange> &changes() const { return m_changes; }

    bool rewriteFile(const std::string &path, std::string_view bytes, std::string &error) override;
    bool writeFile(const std::string &path, std::string_view bytes, std::string &error) override;
    std::unique_ptr<RewriteBatch> startRewrites(const std::string &top) override;

private:
    class Batch;
    class Rewrite;

    std::string m_oldText;
    std::function<void(const FileChange &)> m_onChange;
    std::vector<FileChange> m_changes;
};

} // namespace engine::jobs
